// Steamworks, reached at run time only: "steam_api.dll" is loaded by the host and
// nothing of it is linked. Interfaces are called by their method index; a missing
// module or export reads as "not yet available" (null), and the caller waits or tries
// again as it sees fit.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"

namespace vesk::steam {

inline constexpr char kSteamModule[] = "steam_api.dll";
inline constexpr char kFriendsVersion[] = "SteamFriends014";

// Method indices in each interface's method table.
namespace matchmaking {
inline constexpr int RequestLobbyList = 4;
inline constexpr int AddRequestLobbyListDistanceFilter = 9;
inline constexpr int GetLobbyByIndex = 12;
inline constexpr int GetNumLobbyMembers = 17;
inline constexpr int GetLobbyMemberByIndex = 18;
inline constexpr int GetLobbyData = 19;
inline constexpr int SetLobbyData = 20;
inline constexpr int GetLobbyMemberData = 24;
inline constexpr int SetLobbyMemberData = 25;
inline constexpr int SendLobbyChatMsg = 26;
inline constexpr int GetLobbyChatEntry = 27;
inline constexpr int RequestLobbyData = 28;
inline constexpr int GetLobbyMemberLimit = 32;
inline constexpr int GetLobbyOwner = 35;
}  // namespace matchmaking

namespace friends {
inline constexpr int GetPersonaName = 0;
inline constexpr int GetFriendPersonaName = 7;
inline constexpr int ActivateGameOverlayInviteDialog = 27;
}  // namespace friends

namespace user {
inline constexpr int GetSteamID = 2;
}  // namespace user

namespace networking {
inline constexpr int SendP2PPacket = 0;
inline constexpr int IsP2PPacketAvailable = 1;
inline constexpr int ReadP2PPacket = 2;
inline constexpr int AcceptP2PSessionWithUser = 3;
inline constexpr int CloseP2PSessionWithUser = 4;
inline constexpr int kSendUnreliable = 0;
}  // namespace networking

namespace client {
inline constexpr int GetISteamFriends = 8;
}  // namespace client

namespace utils {
inline constexpr int GetAppID = 9;
}  // namespace utils

// Callback ids and the payload fields read of each (offsets in the payload).
namespace callback {
inline constexpr int kJoinRequested = 333;  // lobby u64 +0, friend u64 +8; 16 bytes
inline constexpr int kLobbyEnter = 504;     // lobby u64 +0, response u32 +16; 24 bytes
inline constexpr int kLobbyDataUpdate = 505;  // lobby u64 +0, member u64 +8, success u8 +16; 24 bytes
inline constexpr int kLobbyChatMessage = 507;  // lobby u64 +0, chat entry id u32 +20; 24 bytes
inline constexpr int kLobbyCreated = 513;      // result u32 +0 (1 = success), lobby u64 +8; 16 bytes
inline constexpr int kSessionRequest = 1202;   // remote user u64 +0; 8 bytes
}  // namespace callback

// Registered callback object, laid out as Steam expects: method table, flags byte,
// callback id, then the payload size. The table's order is fixed by Steam's binary
// interface: the three-argument Run first, then Run, then GetCallbackSizeBytes.
class CallbackBase {
 public:
  virtual void RunWithCall(void* payload, bool ioFailure, uint64_t call) = 0;
  virtual void Run(void* payload) = 0;
  virtual int GetCallbackSizeBytes() = 0;

  uint8_t flags = 0;
  int32_t id = 0;
  int32_t payloadSize = 0;

 protected:
  ~CallbackBase() = default;
};

// A callback that hands each payload to a plain function.
class Callback final : public CallbackBase {
 public:
  using Handler = void (*)(const uint8_t* payload);
  Callback(int32_t size, Handler handler) : handler_(handler) { payloadSize = size; }
  void RunWithCall(void* payload, bool, uint64_t) override { Run(payload); }
  void Run(void* payload) override { handler_(static_cast<const uint8_t*>(payload)); }
  int GetCallbackSizeBytes() override { return payloadSize; }

 private:
  Handler handler_;
};

// The module's export `name`, or null while steam_api.dll or the export is missing.
void* Export(const char* name);

// Interfaces from the accessor exports; null when not available.
void* Matchmaking();
void* Friends();
void* Networking();
void* User();
void* Utils();
// ISteamFriends through SteamClient()->GetISteamFriends(user, pipe, "SteamFriends014").
void* FriendsFromClient();
// ISteamMatchmaking through the host's own import slot.
void* MatchmakingFromHost(uintptr_t hostBase);

// SteamAPI_RegisterCallback(object, id); false when Steam is not there yet.
// Callbacks are never unregistered.
bool RegisterCallback(CallbackBase* object, int id);

// A lobby id: high word masked with 0xFFF40000 is 0x01840000, and a non-zero low word.
constexpr bool IsLobbyId(uint64_t id) {
  return ((id >> 32) & 0xFFF40000u) == 0x01840000u && (id & 0xFFFFFFFFu) != 0;
}

inline void* const* MethodTable(void* object) { return *static_cast<void* const* const*>(object); }

// Calls method `index` of an interface with the member-function convention.
template <typename R, typename... A>
R Call(void* object, int index, A... arguments) {
  using Method = R(VESK_THISCALL*)(void*, A...);
  return reinterpret_cast<Method>(MethodTable(object)[index])(object, arguments...);
}

// Methods that return a Steam id return it through a hidden pointer after `this`.
template <typename... A>
uint64_t CallForId(void* object, int index, A... arguments) {
  uint64_t id = 0;
  using Method = uint64_t*(VESK_THISCALL*)(void*, uint64_t*, A...);
  reinterpret_cast<Method>(MethodTable(object)[index])(object, &id, arguments...);
  return id;
}

}  // namespace vesk::steam
