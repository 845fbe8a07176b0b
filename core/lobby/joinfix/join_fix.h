// The JoinFix module: removes three obstacles to joining a lobby. The key fix repairs
// the two binary session values the host publishes as lobby text ("cryptSeed",
// "sigKey"), which may hold zero bytes, so that joiners receive them whole; the
// invitation retry asks Steam again for the data of a lobby the player was invited to;
// the copy-link key puts a Steam join link of the current lobby on the clipboard.
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/host/host_call.h"
#include "core/frame/frame.h"

VESK_EXPORT void JoinFix_Demarrer();

// The host's Steam application number, in the join link. Only the real game gives it:
// unknown, it is 0, and the running Steam is asked for it (ISteamUtils' GetAppID); when
// neither gives one, the copy-link key copies nothing.
inline constexpr uint32_t kApplicationSteam = 0;

// What the module reads of time (ms), of a key and of the window in front, and how it
// beeps; the system's unless a test gives its own.
struct SourcesJoinFix {
  uint32_t (*maintenant)();
  bool (*toucheEnfoncee)(int touche);
  HWND (*fenetreDevant)();
  void (*bip)(UINT type);
};
void JoinFix_Sources(const SourcesJoinFix& sources);

// The host base and the [JoinFix] settings, read once.
void JoinFix_Preparer(uintptr_t base);

// The worker: waits for the host build and steam_api.dll, registers the callbacks, waits
// for ISteamMatchmaking and hooks its SetLobbyData.
DWORD WINAPI JoinFix_Poser(LPVOID);

// Puts JoinFix_SetLobbyData into entry 20 of the interface's method table, keeping the
// entry it held as the continuation; false when the entry could not be replaced.
bool JoinFix_PoserCrochet(void* objet);

// In ISteamMatchmaking's entry 20, SetLobbyData(lobby, key, value): repairs the session
// values, then continues into the entry it replaced with the same lobby and key.
bool VESK_THISCALL JoinFix_SetLobbyData(void* objet, uint64_t lobby, const char* cle, const char* valeur);

// Once a frame, from the frame's tick: the copy-link key and the invitation retry.
void JoinFix_Tic();

// Steam callbacks 333, 504, 505 and 513, with their payload.
void JoinFix_Rappel(int id, const uint8_t* payload);
