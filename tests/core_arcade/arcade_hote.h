// The host as the ArcadeConsole module finds it on the supported build, written from the
// test's own reading of the host: the three call sites with their stock targets and the
// bytes around them, and the host routines the module calls, which are the test's own
// functions planted once the module has checked their first bytes. Route records and
// their lists lie in the host's space, so their addresses fit the host's 4-byte fields.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "core/frame/frame.h"
#include "core/lobby/arcade_console.h"
#include "testsupport/fake_host.h"
#include "testsupport/fake_stages.h"

namespace vesk::test::arcade {

inline constexpr uint32_t kRouteGet = 0x428EC0, kRouteSite = 0x400E76;
inline constexpr uint32_t kDispo = 0x41AC60, kDispoSite = 0x400F3D;
inline constexpr uint32_t kSurvie = 0x401A50, kSurvieSite = 0x40BA0E;
inline constexpr uint32_t kCourseEntry = 0x42B020;
inline constexpr uint32_t kRouteTable = 0xDD9B88, kStartPositions = 0xD05268;
inline constexpr uint32_t kMode = 0xF8A930, kCourse = 0xF8A8B8, kCourses = 0xCD251C;
inline constexpr uint32_t kAssets = 0xDDACF0;

inline const std::vector<uint8_t> kRouteGetStock = {0x55, 0x8B, 0xEC, 0x8B, 0x41, 0x6C, 0x8B, 0x49, 0x70};
inline const std::vector<uint8_t> kApresRoute = {0x8B, 0xD8, 0x8B, 0x4B, 0x04, 0x8B, 0x43, 0x08};
inline const std::vector<uint8_t> kDispoStock = {0x55, 0x8B, 0xEC, 0x68, 0x80, 0x00, 0x00, 0x00};
inline const std::vector<uint8_t> kSurvieStock = {0x55, 0x8B, 0xEC, 0x6A, 0xFF};
inline const std::vector<uint8_t> kCourseEntryStock = {0x55, 0x8B, 0xEC, 0x8B, 0x41, 0x4C, 0x8B, 0x49, 0x50};

// Free host space for the test's records: route records, their lists, course records.
inline constexpr uint32_t kRecords = 0x1F00000;   // 32 bytes per route id
inline constexpr uint32_t kListes = 0x1F10000;    // 0x400 bytes per route id
inline constexpr uint32_t kEntrees = 0x1F40000;   // 8 bytes per route entry
inline constexpr uint32_t kObjets = 0x1F50000;    // the route table, start positions, courses
inline constexpr uint32_t kVecteur = 0x1F50100;   // the 16 course records
inline constexpr uint32_t kNoLink = 0x1F51000;
inline constexpr uint32_t kObjetRoutes = kObjets, kObjetPositions = kObjets + 0x10, kObjetCourses = kObjets + 0x20;

inline uint32_t Adresse(uint32_t offset) { return static_cast<uint32_t>(HostAt(offset)); }

inline void EcrireAppel(uint32_t site, uint32_t cible) {
  const int32_t rel = static_cast<int32_t>(cible - (site + 5));
  WriteHostCode(site, {0xE8});
  std::memcpy(Host(site + 1), &rel, sizeof rel);
}
inline void EcrireAppelVers(uint32_t site, uintptr_t cible) {
  const auto rel = static_cast<int32_t>(static_cast<int64_t>(cible) - static_cast<int64_t>(HostAt(site + 5)));
  WriteHostCode(site, {0xE8});
  std::memcpy(Host(site + 1), &rel, sizeof rel);
}
inline uintptr_t CibleAppel(uint32_t site) {
  int32_t rel;
  std::memcpy(&rel, Host(site + 1), sizeof rel);
  return HostAt(site + 5) + rel;
}

// What the planted host routines answer and saw.
struct Vu {
  std::map<uint32_t, std::vector<uint32_t>> routes;  // route id -> its list
  std::map<uint32_t, uint32_t> dernier;              // route id -> its last field
  std::set<uint32_t> disponibles;                    // stages the host has available
  std::map<uint32_t, uint32_t> stages;               // route entry -> stage byte
  uint32_t reponseSurvie = 32;
  uintptr_t ecx = 0;
  uint32_t argument = 0;
  int appelsRoute = 0;
};
inline Vu g_vu;

// The route record of id from the test's table, or 0 when it holds none.
inline uint32_t RouteHoteDe(uint32_t id) {
  const auto it = g_vu.routes.find(id);
  if (it == g_vu.routes.end()) return 0;
  const uint32_t liste = kListes + 0x400 * id;
  const auto octets = static_cast<uint32_t>(it->second.size() * 4);
  if (!it->second.empty()) std::memcpy(Host(liste), it->second.data(), octets);
  const uint32_t record[5] = {id, Adresse(liste), Adresse(liste) + octets, Adresse(liste) + octets + 8,
                              g_vu.dernier.count(id) != 0 ? g_vu.dernier[id] : 0x5A5A};
  std::memcpy(Host(kRecords + 32 * id), record, sizeof record);
  return Adresse(kRecords + 32 * id);
}

inline uint32_t RouteGet(uintptr_t objet, uint32_t id) {
  ++g_vu.appelsRoute;
  g_vu.ecx = objet;
  g_vu.argument = id;
  return RouteHoteDe(id);
}
inline uint32_t Dispo(uintptr_t ecx, uint32_t stage) {
  g_vu.ecx = ecx;
  g_vu.argument = stage;
  return g_vu.disponibles.count(stage) != 0 ? 0xFFFFFF01u : 0xFFFFFF00u;  // AL: the upper bits are noise
}
inline uint32_t Survie(uintptr_t ecx, uint32_t valeur) {
  g_vu.ecx = ecx;
  g_vu.argument = valeur;
  return g_vu.reponseSurvie;
}
inline uint32_t CourseEntry(uintptr_t, uint32_t entree) {
  const auto it = g_vu.stages.find(entree);
  if (it == g_vu.stages.end()) return 0;
  const uint32_t record = kEntrees + 8 * (entree % 0x1000);
  Host(record + 4)[0] = static_cast<uint8_t>(it->second);
  return Adresse(record);
}

// The supported build with the three sites, their targets' first bytes and the bytes
// the module checks beside them.
inline void PoserHote() {
  WriteStockIdentity();
  WriteHostCode(kRouteGet, kRouteGetStock);
  WriteHostCode(kDispo, kDispoStock);
  WriteHostCode(kSurvie, kSurvieStock);
  WriteHostCode(kCourseEntry, kCourseEntryStock);
  EcrireAppel(kRouteSite, kRouteGet);
  WriteHost(kRouteSite + 5, kApresRoute);
  EcrireAppel(kDispoSite, kDispo);
  EcrireAppel(kSurvieSite, kSurvie);
  WriteHost(kSurvieSite + 5, {0x50, 0xB9});
}

// The host routines the module reaches, in place of the first bytes it checked.
inline void PlanterRoutines() {
  using stages::PlantHostFunction;
  PlantHostFunction(kRouteGet, reinterpret_cast<const void*>(&RouteGet));
  PlantHostFunction(kDispo, reinterpret_cast<const void*>(&Dispo));
  PlantHostFunction(kSurvie, reinterpret_cast<const void*>(&Survie));
  PlantHostFunction(kCourseEntry, reinterpret_cast<const void*>(&CourseEntry));
}

// The host's calls through the E8 at each site, natively.
inline uint32_t AppelerSite(uint32_t site, uintptr_t ecx, uint32_t argument) {
  return reinterpret_cast<uint32_t (*)(uintptr_t, uint32_t)>(CibleAppel(site))(ecx, argument);
}

// The stages plug-in's payload mark on resource id with this type.
inline void Marquer(uint32_t id, uint32_t type) {
  std::memcpy(Host(kNoLink), "NO_LINK", 8);
  const uint32_t entree[4] = {0, type, Adresse(kNoLink), 0xFFFFFFFF};
  std::memcpy(Host(kAssets + 16 * id), entree, sizeof entree);
}
inline void Effacer(uint32_t id) { std::memset(Host(kAssets + 16 * id), 0, 16); }

// A log file of the frame's for this executable, read back whole.
inline std::string g_cheminJournal;
inline void OuvrirJournal() {
  char dossier[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, dossier);
  g_cheminJournal = std::string(dossier) + "arcade_" + std::to_string(GetCurrentProcessId()) + ".log";
  Frame_Preparer();
  Journal_Ouvrir(g_cheminJournal.c_str());
}
inline std::string LireJournal() {
  std::string texte;
  HANDLE f = CreateFileA(g_cheminJournal.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return texte;
  char tampon[4096];
  DWORD lus = 0;
  while (ReadFile(f, tampon, sizeof tampon, &lus, nullptr) && lus != 0) texte.append(tampon, lus);
  CloseHandle(f);
  return texte;
}

}  // namespace vesk::test::arcade
