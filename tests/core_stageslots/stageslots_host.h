// The host as the stage slots find it once Tarn-Maps has made its changes, laid from the
// test's own reading of the stock game, and what the end-to-end scenarios share.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/core/vesktools_host.h"
#include "testsupport/fake_stages.h"

namespace vesk::test::stageslots {

inline constexpr uint32_t kListeMaps = 0x1F00100;
inline constexpr uint32_t kStock[25] = {74, 39, 41, 34, 37, 36, 33, 1,  19, 24, 15, 8, 13,
                                        20, 11, 3,  10, 22, 6,  30, 29, 26, 38, 35, 27};
inline constexpr uint8_t kVariantes[25] = {1, 1, 2, 1, 1, 1, 3, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 4};

inline uint32_t Adresse(uint32_t offset) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Host(offset))); }

// FNV-1a, written here apart from the product's.
inline uint32_t Empreinte(const void* octets, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(octets)[i]) * 16777619u;
  return h;
}

// The stock tables and stage-select code, the variant digest given to the test build,
// then Tarn-Maps' 27 entries on its own list (the last two `fin`).
inline void PoserHote(uint32_t avantDernier = 43, uint32_t dernier = 44) {
  WriteStockIdentity();
  std::memcpy(Host(0xC107F0), kStock, sizeof kStock);
  std::memcpy(Host(0xC1076C), kVariantes, sizeof kVariantes);
  char texte[16];
  std::snprintf(texte, sizeof texte, "%08X", Empreinte(kVariantes, sizeof kVariantes));
  SetEnvironmentVariableA("VESK_TEST_STAGE_VARIANTS_DIGEST", texte);
  *Host(0x724CC9) = 25;
  WriteHost(0x72AA63, {0xE8, 0xF8, 0xD5, 0xFF, 0xFF});  // call GameStageFillTiles
  WriteHostU32(0x724C99, Adresse(0xC107F0));
  WriteHostU32(0x724CD5, Adresse(0xC1076C));
  stages::WriteDependencyChanges(27);
  std::memcpy(Host(kListeMaps), kStock, sizeof kStock);
  WriteHostU32(kListeMaps + 100, avantDernier);
  WriteHostU32(kListeMaps + 104, dernier);
  WriteHostU32(0x7280C9, Adresse(kListeMaps));
  *Host(0x72AA82) = 27;
  *Host(0x72AA7E) = 0xEF;
  // The stage-select code the handlers hook: the picture, name, preview, confirmation
  // and lock-test entries, the opening code and the cursor-return call.
  for (uint32_t entree : {0x724EE0u, 0x7250F0u}) WriteHost(entree, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08});
  WriteHost(0x728B60, {0x55, 0x8B, 0xEC, 0x56, 0x57});
  for (uint32_t entree : {0x729540u, 0x6892C0u}) WriteHost(entree, {0x55, 0x8B, 0xEC, 0x6A, 0xFF});
  WriteHost(0x72AC4C, {0x03, 0xF8, 0x89, 0x7D, 0xE4});
  WriteHost(0x727E00, {0xE8, 0xBB, 0x17, 0xF6, 0xFF});  // call GameStageMenuFn
}

struct Site {
  uint32_t offset;
  size_t n;
};
inline constexpr Site kSites[] = {{0x72AA82, 1}, {0x72AA7E, 1}, {0x7280C3, 1}, {0x724CC9, 1},
                                  {0x72AA63, 5}, {0x724C99, 4}, {0x7280C9, 4}, {0x724CD5, 4}};

inline std::vector<std::vector<uint8_t>> Sites() {
  std::vector<std::vector<uint8_t>> octets;
  for (const Site& s : kSites) octets.push_back(ReadHost(s.offset, s.n));
  return octets;
}

// Only the stage slots and the frame run: the other modules would change host bytes
// of their own.
inline const char kIni[] = "[VeskTools]\r\nLog=1\r\nGamepad=0\r\nWiFiWired=0\r\nLobby=0\r\nReplayMenu=0\r\nLobbyChat=0\r\nLobbyName=0\r\n";

inline HMODULE ChargerPair() {
  HMODULE pair = LoadLibraryW(WindowsPath(STAGES_PEER).c_str());
  return pair;
}

inline size_t Compte(const std::string& texte, const std::string& motif) {
  size_t n = 0;
  for (size_t at = texte.find(motif); at != std::string::npos; at = texte.find(motif, at + 1)) ++n;
  return n;
}

}  // namespace vesk::test::stageslots
