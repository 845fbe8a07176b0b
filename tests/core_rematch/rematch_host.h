// The host as the Rematch module finds it on the supported build, written from the
// test's own reading of the host: the call instructions and code pointers it redirects
// with their stock targets and first bytes, the lobby words, the member list with its
// member records (laid as the Fiche tests lay them), and the host routines, which are
// the test's own functions planted at their targets once the module has checked their
// first bytes. Each routine records what it was called with.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "common/host/host_game.h"
#include "tests/core/vesktools_host.h"
#include "testsupport/fake_stages.h"

namespace vesk::test::rematch {

struct Appel {
  uint32_t site;
  uint32_t cible;
};
// The ten entries in the module's order; 0 in cible marks a code pointer (slot, value).
inline constexpr uint32_t kMenuSite = 0x69A647, kMenuFin = 0x699FA0;
inline constexpr uint32_t kDecisionSite = 0x521C0C, kDecision = 0x520FE0;
inline constexpr uint32_t kSortieSlot = 0x9C1034, kSortie = 0x417C80, kVersSalon = 0x417A00;
inline constexpr uint32_t kSautA1 = 0x418CBC, kSautA2 = 0x418CC3;
inline constexpr uint32_t kSautB1 = 0x5215E4, kSautB2 = 0x5215EB, kSautB3 = 0x5215F7;
inline constexpr uint32_t kSon = 0xD9790, kSon2 = 0xD9890, kSon3 = 0xF06C0;
inline constexpr uint32_t kEtatSlot = 0xBE2A30, kEtat = 0x1D1260;
inline constexpr uint32_t kRotationSite = 0x51E495, kRotation = 0x51E000;
inline constexpr uint32_t kLibelle = 0x69A320;
inline constexpr uint32_t kLibelleSites[] = {0x69B694, 0x69B7DC, 0x69CD05, 0x69E615, 0x69E707};
inline const Appel kAppels[] = {{kMenuSite, kMenuFin}, {kDecisionSite, kDecision}, {kSautA1, kSon},
                                {kSautA2, kSon2},      {kSautB1, kSon},            {kSautB2, kSon2},
                                {kSautB3, kSon3},      {kRotationSite, kRotation}};
inline const std::vector<uint8_t> kPrologue = {0x55, 0x8B, 0xEC, 0x6A, 0xFF};
inline const std::vector<uint8_t> kPrologueLibelle = {0x55, 0x8B, 0xEC, 0x8B, 0x55, 0x08};

// Lobby words.
inline constexpr uint32_t kGameState = 0xF818A0;
inline constexpr uint32_t kSousEtat = 0xF81764;
inline constexpr uint32_t kVerrou = 0x207EDD0;
inline constexpr uint32_t kReponses = 0xF7A218;  // Y1, A1, Y2, A2
inline constexpr uint32_t kSelectionMot = 0xF83D64, kSelectionOctet = 0xF8A924, kSelectionSource = 0xFCDBDE;
inline constexpr uint32_t kDrapeauxSortie = 0xF7D9F0, kObjetSortie = 0xF7A238;
inline constexpr uint32_t kMotEtat = 0xDD94D8, kMotSousEtat = 0xDD94D4, kMotRole = 0xF8F208, kZone = 0xF8FF74;

// Routines the module calls.
inline constexpr uint32_t kListe = 0xC8B90, kQuestionLocale = 0x5048C0, kJoueurs = 0x5066A0, kEstHote = 0x507F90;
inline constexpr uint32_t kOccupe = 0x529520, kObjetRematch = 0xCDEC0, kRematchA = 0x5290F0, kRematchB = 0x528720;

// Member records (the Fiche module's reading).
inline constexpr uint32_t kRecords = 0xF82A28, kRecordsValides = 0xF83BF4, kTailleRecord = 268;
inline constexpr uint32_t kEntrees = 0xD4, kTailleEntree = 28, kVide = 0xFFFFFFFF, kLocal = 3;
inline constexpr uint32_t kListePrete = 0xCC;

alignas(16) inline uint8_t g_liste[kEntrees + 16 * kTailleEntree];
alignas(16) inline uint8_t g_objetRematch[64];

// What the planted routines answer and saw.
struct Vu {
  uint32_t menuResultat = 0xFFFFFFFF;
  int menu = 0;
  int decision = 0;
  uintptr_t decisionRecord = 0;
  int sortie = 0;
  uintptr_t sortieObjet = 0;
  int versSalon = 0;
  uintptr_t versSalonObjet = 0;
  int son = 0;
  uintptr_t sonArgs[2] = {};
  int son2 = 0;
  int son3 = 0;
  int etat = 0;
  int rotation = 0;
  uintptr_t rotationRecord = 0;
  uint8_t rotationOctet = 0;
  int libelle = 0;
  uint8_t v = 2;
  uint8_t hote = 1;
  int32_t hoteArgument = 0;
  uint8_t occupe = 0;
  uintptr_t occupeObjet = 0;
  int objetRematch = 0;
  std::vector<std::pair<uint32_t, uintptr_t>> rematch;  // (routine, argument) in order
};
inline Vu g_vu;

inline uint32_t MenuFin(uintptr_t) { return ++g_vu.menu, g_vu.menuResultat; }
inline uint32_t Decision(uintptr_t r) { return ++g_vu.decision, g_vu.decisionRecord = r, 0x77; }
inline uint32_t Sortie(uintptr_t o) { return ++g_vu.sortie, g_vu.sortieObjet = o, 0x61; }
inline uint32_t VersSalon(uintptr_t o) { return ++g_vu.versSalon, g_vu.versSalonObjet = o, 0x62; }
inline uint32_t Son(uintptr_t a, uintptr_t b) { return ++g_vu.son, g_vu.sonArgs[0] = a, g_vu.sonArgs[1] = b, 0; }
inline uint32_t Son2(uintptr_t, uintptr_t) { return ++g_vu.son2, 0; }
inline uint32_t Son3(uintptr_t, uintptr_t) { return ++g_vu.son3, 0; }
inline uint32_t Etat(uintptr_t) { return ++g_vu.etat, 0x55; }
inline uint32_t Rotation(uintptr_t q) {
  ++g_vu.rotation;
  g_vu.rotationRecord = q;
  g_vu.rotationOctet = reinterpret_cast<const uint8_t*>(q)[0x40];
  return 0;
}
inline uint32_t Libelle(uintptr_t, uint32_t id) { return ++g_vu.libelle, id + 0x1000; }
inline uint32_t Liste() { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_liste)); }
inline uint32_t QuestionLocale() { return kLocal; }
inline uint32_t Joueurs(uintptr_t) { return 0xFFFFFF00u | g_vu.v; }  // a byte: the upper bits are noise
inline uint32_t EstHote(uintptr_t, int32_t a) { return g_vu.hoteArgument = a, 0xFFFFFF00u | g_vu.hote; }
inline uint32_t Occupe(uintptr_t o) { return g_vu.occupeObjet = o, g_vu.occupe; }
inline uint32_t ObjetRematch() {
  ++g_vu.objetRematch;
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_objetRematch));
}
inline uint32_t RematchA(uintptr_t o, int32_t n) { return g_vu.rematch.push_back({kRematchA, o}), g_vu.rematch.push_back({kRematchA, static_cast<uintptr_t>(n)}), 0; }
inline uint32_t RematchB(uintptr_t o, int32_t n) { return g_vu.rematch.push_back({kRematchB, o}), g_vu.rematch.push_back({kRematchB, static_cast<uintptr_t>(n)}), 0; }

inline void EcrireAppel(uint32_t site, uint32_t cible) {
  const int32_t rel = static_cast<int32_t>(cible - (site + 5));
  WriteHost(site, {0xE8});
  std::memcpy(Host(site + 1), &rel, sizeof rel);
}

inline uint32_t CibleAppel(uint32_t site) {
  int32_t rel;
  std::memcpy(&rel, Host(site + 1), sizeof rel);
  return site + 5 + rel;  // an offset from the host base
}

inline void EntreesMembres(const std::vector<uint32_t>& indices) {
  for (uint32_t i = 0; i < 16; ++i) {
    const uint32_t index = i < indices.size() ? indices[i] : kVide;
    std::memcpy(g_liste + kEntrees + i * kTailleEntree, &index, sizeof index);
  }
}

inline void RecordMembre(uint32_t slot, uint32_t index, uint8_t presence) {
  WriteHostU32(kRecords + slot * kTailleRecord + 4, index);
  Host(kRecords + slot * kTailleRecord + 266)[0] = presence;
}

// The local player and one other member who marks VeskTools' presence (or not).
inline void Membres(bool autreMarque) {
  Host(kRecordsValides)[0] = 0x01;
  EntreesMembres({kLocal, 6});
  for (uint32_t slot = 0; slot < 16; ++slot) RecordMembre(slot, kVide, 0);
  RecordMembre(0, kLocal, 0);
  RecordMembre(4, 6, autreMarque ? 0xA8 : 0x41);
}

// The supported build with every site as the module expects it, the lobby in a match's
// end, and the routines the module calls but does not check planted already.
inline void PoserHote() {
  WriteStockIdentity();
  for (const Appel& a : kAppels) {
    EcrireAppel(a.site, a.cible);
    WriteHost(a.cible, kPrologue);
  }
  for (const uint32_t site : kLibelleSites) EcrireAppel(site, kLibelle);
  WriteHost(kLibelle, kPrologueLibelle);
  WriteHostU32(kSortieSlot, kHostPreferredBase + kSortie);
  WriteHost(kVersSalon, kPrologue);
  WriteHostU32(kEtatSlot, kHostPreferredBase + kEtat);
  using stages::PlantHostFunction;
  PlantHostFunction(kListe, reinterpret_cast<const void*>(&Liste));
  PlantHostFunction(kQuestionLocale, reinterpret_cast<const void*>(&QuestionLocale));
  PlantHostFunction(kJoueurs, reinterpret_cast<const void*>(&Joueurs));
  PlantHostFunction(kEstHote, reinterpret_cast<const void*>(&EstHote));
  PlantHostFunction(kOccupe, reinterpret_cast<const void*>(&Occupe));
  PlantHostFunction(kObjetRematch, reinterpret_cast<const void*>(&ObjetRematch));
  PlantHostFunction(kRematchA, reinterpret_cast<const void*>(&RematchA));
  PlantHostFunction(kRematchB, reinterpret_cast<const void*>(&RematchB));
  Membres(true);
  WriteHostU32(kGameState, 3);
}

// The checked routines, replaced by the test's own once the module has installed.
inline void PlanterRoutines() {
  using stages::PlantHostFunction;
  PlantHostFunction(kMenuFin, reinterpret_cast<const void*>(&MenuFin));
  PlantHostFunction(kDecision, reinterpret_cast<const void*>(&Decision));
  PlantHostFunction(kSortie, reinterpret_cast<const void*>(&Sortie));
  PlantHostFunction(kVersSalon, reinterpret_cast<const void*>(&VersSalon));
  PlantHostFunction(kSon, reinterpret_cast<const void*>(&Son));
  PlantHostFunction(kSon2, reinterpret_cast<const void*>(&Son2));
  PlantHostFunction(kSon3, reinterpret_cast<const void*>(&Son3));
  PlantHostFunction(kEtat, reinterpret_cast<const void*>(&Etat));
  PlantHostFunction(kRotation, reinterpret_cast<const void*>(&Rotation));
  PlantHostFunction(kLibelle, reinterpret_cast<const void*>(&Libelle));
}

// Only Rematch on (Fiche and the title always start; Fiche finds no card slot here).
inline std::string Ini(const std::string& rematch) {
  std::string ini = "[VeskTools]\r\nLog=1\r\n";
  for (const char* cle : {"Skip", "Ultrawide", "Borderless", "Lobby", "JoinFix", "WiFiWired", "HighFps", "ReplayMenu",
                          "LobbyChat", "StageSlots", "IntroOutroSkip", "LobbyName", "AoTFix", "ConsoleRestart",
                          "ArcadeConsole", "ConnFilter", "ModOptions", "Gamepad"})
    ini += std::string(cle) + "=0\r\n";
  return ini + "Rematch=1\r\n[Rematch]\r\n" + rematch;
}

// The host's calls: through the E8 at a site, or the code pointer in a slot, natively.
inline uint32_t AppelerSite(uint32_t site, uintptr_t objet) {
  return reinterpret_cast<uint32_t (*)(uintptr_t)>(HostAt(CibleAppel(site)))(objet);
}
inline uint32_t AppelerSite2(uint32_t site, uintptr_t a, uintptr_t b) {
  return reinterpret_cast<uint32_t (*)(uintptr_t, uintptr_t)>(HostAt(CibleAppel(site)))(a, b);
}
inline uint32_t AppelerSlot(uint32_t slot, uintptr_t objet) {
  return reinterpret_cast<uint32_t (*)(uintptr_t)>(HostPointer(ReadHostU32(slot)))(objet);
}
inline void Tic() { reinterpret_cast<void (*)()>(HostPointer(ReadHostU32(game::GameTickSlot)))(); }

}  // namespace vesk::test::rematch
