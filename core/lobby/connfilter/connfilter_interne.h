// What the ConnFilter module's files share: the host's sites and records, the module's
// state and its guarded host access.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/frame/lieux_hote.h"
#include "core/lobby/connfilter/connfilter_regles.h"

namespace connfilter {

inline constexpr char kModule[] = "ConnFilter";

// Host offsets.
inline constexpr uint32_t GameMenuSetEntry = 0x7D8180;
inline constexpr uint32_t GameRoomPageVtbl = 0xC0FFBC;
inline constexpr uint32_t GameKickObjectPtr = 0x20924B0;
inline constexpr uint32_t GameKickTable = 0xF10D30;
inline constexpr uint32_t kKickEntry = 0x78;
inline constexpr uint32_t GameMemberKickCall = 0x8C2050;
inline constexpr uint32_t GameKickButtonReturn = 0x8BFC15;
inline constexpr uint32_t GameReceiveCall = 0x8C3DA1;
inline constexpr uint32_t GameReceive = 0x8C0870;
inline constexpr uint32_t GameSessionSend = 0x8C5A20;
inline constexpr uint32_t GameSessionRemove = 0x8C66B0;
inline constexpr uint32_t GameMemberGetter = 0x8BF150;
inline constexpr uint32_t GameSessionVtbl = 0xC39BE0;
inline constexpr uint32_t GameConnFilterWord = 0xF818E0;
inline constexpr uint32_t kLobbyCurrent = 0xB0;

inline constexpr uint8_t kSessionSendBytes[] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x14, 0xA1};
inline constexpr uint8_t kSessionRemoveBytes[] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x14, 0x53, 0x56, 0x57, 0x8B, 0x3D};
inline constexpr uint8_t kMenuAddBytes[] = {0x55, 0x8B, 0xEC, 0x56, 0x57, 0x8B, 0xF9};
inline constexpr uint8_t kMenuSetBytes[] = {0x55, 0x8B, 0xEC, 0x8B, 0x41, 0x2C};

#if defined(__i386__)
inline constexpr uint32_t kDecalageAppel = 0;
#else
// Test build: a host routine starts with the x86-32 bytes the module checks, and the
// fake host's native stand-in follows them this far in.
inline constexpr uint32_t kDecalageAppel = 0x10;
#endif

struct Module {
  uintptr_t base = 0;
  ConnFilter_Etat etat{};
  volatile LONG pret = 0;
  volatile LONG passage = 0;  // the module's own sends through the host pass the send filter
  uint64_t retrait = 0;       // pending removal
  uint32_t compteRetrait = 0;
  uintptr_t dialogue = 0;  // kick dialog object
  uint32_t ticsDialogue = 0;
  uint32_t derniereValeur = 0;
  uintptr_t page = 0;
  uintptr_t session = 0;
  uint64_t salonSession = 0;
  bool chasserEssaye = false;
  uint32_t derniereLecture = 0;
  bool lectureFaite = false;
  void* matchmaking = nullptr;
  void* reseau = nullptr;
  void* utilisateur = nullptr;
  uintptr_t suiteEnvoi = 0;
  uintptr_t suiteLecture = 0;
  uint32_t suiteReception = 0;
  uint32_t suiteChasser = 0;
};
extern Module g_cf;

void Noter(const char* evenement, long a = 0, long b = 0, long c = 0);
uint32_t Maintenant();

bool Lire(uintptr_t adresse, void* destination, size_t n);
std::optional<uint32_t> LireU32(uintptr_t adresse);
bool OctetsHote(uint32_t offset, const uint8_t* octets, size_t n);
inline uintptr_t Hote(uint32_t offset) { return g_cf.base + offset; }
inline uint32_t AdresseHote(uint32_t offset) { return static_cast<uint32_t>(g_cf.base + offset); }

// The local player owns the lobby: both interfaces known, an owner, and it is us.
bool Proprietaire(uint64_t salon);

// The menu part, all or nothing: 1 when it is in place.
long PoserMenu();
// The kick stub written in its place: the place, or 0.
uintptr_t EcrireStubChasser();

}  // namespace connfilter
