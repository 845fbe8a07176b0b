// What the Lobby module's files share: the host's places, the module state and the
// guarded access to host memory.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/frame/garde_erreur.h"
#include "core/frame/lecture_hote.h"
#include "core/frame/lieux_hote.h"
#include "core/lobby/invitations/lobby_clones.h"
#include "core/lobby/invitations/lobby_regles.h"

namespace lobby {

inline constexpr char kModule[] = "Lobby";

// Host places, as offsets from the image base; code pointers in host slots hold the
// address of an offset.
inline constexpr uint32_t GameLobbyCodeProbe = 0x708ED0;
inline constexpr uint8_t kGameLobbyCodeProbeBytes[16] = {0x55, 0x8B, 0xEC, 0x56, 0x57, 0x8B, 0x7D, 0x08,
                                                         0x8D, 0x47, 0xB2, 0x8B, 0xF1, 0x83, 0xF8, 0x1A};
inline constexpr uint32_t GameInviteSendSlot = 0xC0F9E0;
inline constexpr uint32_t kStockInviteSend = 0x702020;
inline constexpr uint32_t GameInviteRecvSlot = 0xC26558;
inline constexpr uint32_t kStockInviteRecv = 0x840BF0;
inline constexpr uint32_t GameJoinEntry = 0x8C2B90;
inline constexpr uint32_t GameRoomCreateEntry = 0x8C2980;
inline constexpr uint32_t GameLobbyCreateEntry = 0x8C7870;
inline constexpr uint8_t kJoinEntryBytes[6] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x08};
inline constexpr uint8_t kRoomCreateEntryBytes[6] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x24};
inline constexpr uint8_t kLobbyCreateEntryBytes[6] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x08};

// The host's menu table of ten code pointers; entries +0x04, +0x20 and +0x24 hold the
// routines of clones A, B and C. The routine of +0x04 takes its resource from object+0x60.
inline constexpr uint32_t GameLobbyMenuTable = 0xC0FA54;
inline constexpr uint32_t kTailleTableMenu = 40;
inline constexpr uint32_t kEntreeMenuA = 0x04;
inline constexpr uint32_t kEntreeMenuB = 0x20;
inline constexpr uint32_t kEntreeMenuC = 0x24;
inline constexpr uint32_t kObjetRessourceMenu = 0x60;

// The FNV-1a digest of the supported build's 352-byte menu resource. Only the game gives
// it: unrecorded, it never matches, and the host keeps its own menu.
inline constexpr std::optional<uint32_t> kEmpreinteRessourceMenu = std::nullopt;

// GameLobbyPtr points to GameLobbyObject.
inline constexpr uint32_t kLobbyCapacite = 0xA0;  // u32
inline constexpr uint32_t kLobbyA4 = 0xA4;        // u32, 0 on an accepted invitation
inline constexpr uint32_t kLobbyAJoindre = 0xA8;  // u64, the lobby id to join
inline constexpr uint32_t kLobbyActuel = 0xB0;    // u64, the current lobby id

// The network session object: through GameNetObjectPtr, else the static one.
inline constexpr uint32_t GameNetObjectPtr = 0xF83C50;
inline constexpr uint32_t GameNetObjectStatic = 0xF83C08;
inline constexpr uint32_t kReseauMotEtat = 0x20;
inline constexpr uint32_t kReseauEntreeAccepter = 19;

inline constexpr uint32_t GameInviteReset = 0x840B90;      // thiscall on the network object
inline constexpr uint32_t GameInviteResetTail = 0x504080;  // cdecl, one argument
inline constexpr uint32_t GameNativeSession = 0x206EB8D;
inline constexpr uint32_t GameNativeLock = 0x1087A08;
inline constexpr uint32_t GameNativeClosed = 0xFCDB8F;
inline constexpr uint32_t GameNativeOpen = 0x107ED55;

// The invite send slot's object and its stock routine's arguments.
inline constexpr uint32_t kBoutonEtat = 0x4844;
inline constexpr uintptr_t kBoutonInviter = 0xAC;
inline constexpr int32_t kBoutonEtatAttendu = -1;
// The invite receive slot's object.
inline constexpr uint32_t kReceptionDrapeau = 0x20;
inline constexpr uint32_t kReceptionMarque = 0x22;

// The Steam distance filter that reaches the whole world.
inline constexpr int kDistanceMonde = 3;

// Module state, for the life of the process. The flags change by atomic exchanges; the
// other words are plain values on the host's threads.
struct EtatLobby {
  uintptr_t base = 0;
  volatile LONG versionAcceptee = 0;
  volatile LONG invitation = 0;
  uint32_t debutInvitation = 0;
  uint64_t lobbyInvite = 0;
  DemandeEnAttente attente;
  SuiviMode mode;
  volatile LONG typeSalon = kTypeAucun;
  uint32_t derniereFenetre = 0;
  uint32_t dernierJournalNatif = 0;
  DerniereInvitation derniereRecue;
  bool f12 = false;
  volatile LONG filtreHote = 0;
  volatile LONG mondialeJournalisee = 0;
  uint32_t suiteEnvoi = 0;
  uint32_t suiteReception = 0;
  uintptr_t suiteFiltre = 0;
  uintptr_t suiteListe = 0;
  ClonesMenu clones;
  bool copieMenuPrete = false;
  alignas(4) uint8_t copieMenu[kTailleCopieMenu] = {};
};
extern EtatLobby g_lobby;

void Noter(const char* evenement, long a = 0, long b = 0, long c = 0);
uint32_t Maintenant();

// Host memory read (the frame's Hote_Lire) and written with WriteProcessMemory on the
// own process: a failed or short access counts as absent.
bool Ecrire(uintptr_t adresse, const void* source, size_t n);
std::optional<uint8_t> LireU8(uintptr_t adresse);
std::optional<uint32_t> LireU32(uintptr_t adresse);
std::optional<uint64_t> LireU64(uintptr_t adresse);

// A pointer the host holds, taken only in 0x10001 .. 0x7FFEFFFF.
bool Plausible(uint32_t pointeur);
std::optional<uintptr_t> PointeurA(uint32_t offset);
uintptr_t ObjetReseau();
// ISteamMatchmaking from the host's import slot; null while it cannot be had.
void* Matchmaking();
SteamLobby SteamDuLobby(void* matchmaking);

// Installation steps of the worker, one file each.
bool PoserRappels();
void PoserRechercheMondiale();

}  // namespace lobby
