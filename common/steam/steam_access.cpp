/*
 * Resolves Steamworks exports by name from the loaded module on every call and turns accessor
 * exports into interface pointers. A missing module, export or handle gives null or false rather
 * than an error.
 */
#include "common/steam/steam_access.h"

#include <windows.h>

#include "common/host/host_address.h"
#include "common/host/host_game.h"

namespace vesk::steam {
namespace {

// The export is called as a function of no arguments that returns the interface.
void* Accessor(const char* name) {
  auto accessor = reinterpret_cast<void* (*)()>(Export(name));
  return accessor ? accessor() : nullptr;
}

}  // namespace

void* Export(const char* name) {
  HMODULE module = GetModuleHandleA(kSteamModule);
  return module ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
}

void* Matchmaking() { return Accessor("SteamMatchmaking"); }
void* Friends() { return Accessor("SteamFriends"); }
void* Networking() { return Accessor("SteamNetworking"); }
void* User() { return Accessor("SteamUser"); }
void* Utils() { return Accessor("SteamUtils"); }

void* FriendsFromClient() {
  void* steamClient = Accessor("SteamClient");
  auto userHandle = reinterpret_cast<int32_t (*)()>(Export("SteamAPI_GetHSteamUser"));
  auto pipeHandle = reinterpret_cast<int32_t (*)()>(Export("SteamAPI_GetHSteamPipe"));
  // The user and pipe handles are fetched only once all three exports are found.
  if (!steamClient || !userHandle || !pipeHandle) return nullptr;
  return Call<void*>(steamClient, client::GetISteamFriends, userHandle(), pipeHandle(), kFriendsVersion);
}

void* MatchmakingFromHost(uintptr_t hostBase) {
  // The slot holds a 32-bit function address; zero means the host has not filled it, and otherwise
  // HostPointer widens it before the call.
  uint32_t function = LoadHostU32(hostBase + game::GameMatchmakingSlot);
  if (function == 0) return nullptr;
  return reinterpret_cast<void* (*)()>(HostPointer(function))();
}

bool RegisterCallback(CallbackBase* object, int id) {
  auto registerCallback = reinterpret_cast<void (*)(CallbackBase*, int)>(Export("SteamAPI_RegisterCallback"));
  if (!registerCallback) return false;
  // When the export is missing the object is left as it was; otherwise its id is set before the
  // export receives it.
  object->id = id;
  registerCallback(object, id);
  return true;
}

}  // namespace vesk::steam
