// The Lobby module: Steam invitations and join requests land in the right lobby with
// the right capacity, the host's invite button opens Steam's overlay dialog when the
// host cannot, the room type chosen on the room creation page reaches the lobby Steam
// creates, lobby searches cover the whole world, and a host state that keeps the
// native lobby path closed is unlocked. The host's online menu gets a third entry
// through clones of its menu routines.
#pragma once

#include <cstdint>
#include <span>

#include "common/host/host_call.h"
#include "core/frame/frame.h"
#include "core/lobby/invitations/lobby_clones.h"
#include "core/lobby/invitations/lobby_stub.h"

VESK_EXPORT void Lobby_Demarrer();

// What the module reads of time (ms) and of the F12 key; GetTickCount and
// GetAsyncKeyState unless a test gives its own.
struct SourcesLobby {
  uint32_t (*maintenant)();
  bool (*f12Enfoncee)();
};
void Lobby_Sources(const SourcesLobby& sources);

// An entry hook's handler: given the saved registers, with the routine's return
// address at +32 and its first stack argument at +36 (which it may rewrite).
using GestionnaireEntree = void(VESK_CDECL*)(uintptr_t registres);

// Hooks the host routine at `offset` when its first six bytes are `attendus`: 1 when
// installed, 0 on a mismatch or any failure (the routine then stays as it was).
int Lobby_PoserEntree(uint32_t offset, std::span<const uint8_t, kOctetsEntree> attendus,
                      GestionnaireEntree gestionnaire);

// The three entry handlers: the join routine, the room creation routine and the lobby
// creation routine.
void VESK_CDECL Lobby_Jonction(uintptr_t registres);
void VESK_CDECL Lobby_CreationSalon(uintptr_t registres);
void VESK_CDECL Lobby_TypeSalon(uintptr_t registres);

// In the host's invite send and receive slots, in front of the stock routines.
uint32_t VESK_THISCALL Lobby_BoutonInviter(uintptr_t objet, uintptr_t a, uintptr_t b, uintptr_t c);
uint32_t VESK_THISCALL Lobby_RecevoirInvitation(uintptr_t objet, uintptr_t a, uintptr_t b);

// Steam callbacks 333 and 505, with their payload.
void Lobby_Rappel(int id, const uint8_t* payload);
// Takes a lobby as the one the host joins, with its capacity.
void Lobby_AccepterInvitation(uint64_t lobby);

// In ISteamMatchmaking's method table: AddRequestLobbyListDistanceFilter and RequestLobbyList.
void VESK_THISCALL Lobby_FiltreDistance(void* interface, int filtre);
uint64_t VESK_THISCALL Lobby_ListeSalons(void* interface);

// Once a frame, from the frame's tick.
void Lobby_Tic();

// The clone of one host menu routine, in its own block made executable: its address,
// or 0 when the routine cannot be read or the block cannot be had or made executable.
uintptr_t Lobby_ConstruireClone(const ModeleClone& modele);
ClonesMenu Lobby_ConstruireClones();

// Puts clones B and C and Lobby_MenuNatif into the host's menu table: 1 when done; 0,
// with no entry changed, when a clone is missing, an entry does not hold its stock
// routine or the table's protection cannot be changed.
int Lobby_PoserMenu(const ClonesMenu& clones);

// In the menu table in place of the host routine that builds the online menu (thiscall,
// one argument p): on the supported build's resource, clone A builds the three-entry
// menu from the private copy; otherwise the host's routine builds its own. Returns the
// result of the routine that ran.
uint32_t VESK_THISCALL Lobby_MenuNatif(uintptr_t objet, uintptr_t p);

#ifdef VESK_TEST_SEAMS
// In place of the unrecorded digest of the menu resource (null: unrecorded again).
void Lobby_EmpreinteMenuPourTests(const uint32_t* empreinte);
#endif
