// The fake steam_api.dll's side of the shared world: once a process joins a world by
// name (FakeSteam_UseShared), its ISteamMatchmaking and ISteamNetworking answer from the
// world, as the member of Steam id `self`, instead of from the in-process state.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>

#include "common/host/host_call.h"
#include "testsupport/fake_steam_backend.h"
#include "testsupport/fake_steam_shared.h"
#include "testsupport/fake_steam_slots.h"

namespace {

namespace slot = fake_steam::slot;
using vesk::test::SharedSteam;

constexpr int kTableSize = 64;
// Steam keeps a returned text until a later call; a ring of answers does the same.
constexpr int kAnswers = 16;

SharedSteam g_world;
uint64_t g_self = 0;
std::atomic<bool> g_joined{false};
char g_answers[kAnswers][SharedSteam::kValueChars];
std::atomic<uint32_t> g_nextAnswer{0};

const char* Keep(const std::string& text) {
  char* answer = g_answers[g_nextAnswer.fetch_add(1) % kAnswers];
  std::strncpy(answer, text.c_str(), SharedSteam::kValueChars - 1);
  answer[SharedSteam::kValueChars - 1] = 0;
  return answer;
}

// ISteamMatchmaking
int VESK_THISCALL GetNumLobbyMembers(void*, uint64_t lobby) { return g_world.MemberCount(lobby); }
uint64_t* VESK_THISCALL GetLobbyMemberByIndex(void*, uint64_t* out, uint64_t lobby, int index) {
  *out = g_world.MemberAt(lobby, index);
  return out;
}
const char* VESK_THISCALL GetLobbyMemberData(void*, uint64_t lobby, uint64_t member, const char* key) {
  return Keep(g_world.MemberData(lobby, member, key));
}
void VESK_THISCALL SetLobbyMemberData(void*, uint64_t lobby, const char* key, const char* value) {
  g_world.SetMemberData(lobby, g_self, key, value);
}

// ISteamNetworking
bool VESK_THISCALL SendP2PPacket(void*, uint64_t remote, const void* data, uint32_t size, int, int channel) {
  return g_world.Send(g_self, remote, channel, data, size);
}
bool VESK_THISCALL IsP2PPacketAvailable(void*, uint32_t* size, int channel) {
  return g_world.Available(g_self, channel, size);
}
bool VESK_THISCALL ReadP2PPacket(void*, void* destination, uint32_t capacity, uint32_t* size, uint64_t* remote,
                                 int channel) {
  return g_world.Read(g_self, channel, destination, capacity, size, remote);
}
bool VESK_THISCALL AcceptP2PSession(void*, uint64_t) { return true; }
bool VESK_THISCALL CloseP2PSession(void*, uint64_t) { return true; }

// An interface object: its method table first; unused slots stay null.
struct Interface {
  void* const* table;
};

template <typename F>
void Put(void** table, int index, F method) {
  table[index] = reinterpret_cast<void*>(method);
}

Interface* MatchmakingObject() {
  static void* table[kTableSize] = {};
  static Interface object{table};
  Put(table, slot::kGetNumLobbyMembers, GetNumLobbyMembers);
  Put(table, slot::kGetLobbyMemberByIndex, GetLobbyMemberByIndex);
  Put(table, slot::kGetLobbyMemberData, GetLobbyMemberData);
  Put(table, slot::kSetLobbyMemberData, SetLobbyMemberData);
  return &object;
}

Interface* NetworkingObject() {
  static void* table[kTableSize] = {};
  static Interface object{table};
  Put(table, slot::kSendP2PPacket, SendP2PPacket);
  Put(table, slot::kIsP2PPacketAvailable, IsP2PPacketAvailable);
  Put(table, slot::kReadP2PPacket, ReadP2PPacket);
  Put(table, slot::kAcceptP2PSessionWithUser, AcceptP2PSession);
  Put(table, slot::kCloseP2PSessionWithUser, CloseP2PSession);
  return &object;
}

}  // namespace

void* SharedMatchmaking() { return g_joined.load() ? MatchmakingObject() : nullptr; }
void* SharedNetworking() { return g_joined.load() ? NetworkingObject() : nullptr; }

// Joins the world `name` as the member `self`; false when there is no such world.
extern "C" __declspec(dllexport) bool FakeSteam_UseShared(const char* name, uint64_t self) {
  if (g_joined.load() || !g_world.Open(name)) return false;
  g_self = self;
  g_joined.store(true);
  return true;
}
