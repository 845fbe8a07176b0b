// The host as the Lobby module finds it on the supported build, written from the
// test's own reading of the host: the code it recognises, the invite slots with their
// stock routines, the join, room creation and lobby creation routines behind their
// stock first bytes, the lobby and network session objects, and the F12 reset
// routines. The routines are the test's own functions, planted where the host has its
// own, and record what they were called with.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "testsupport/fake_host.h"
#include "testsupport/fake_stages.h"

namespace vesk::test::lobby {

inline constexpr uint32_t kCodeProbe = 0x708ED0;
inline const std::vector<uint8_t> kCodeProbeBytes = {0x55, 0x8B, 0xEC, 0x56, 0x57, 0x8B, 0x7D, 0x08,
                                                     0x8D, 0x47, 0xB2, 0x8B, 0xF1, 0x83, 0xF8, 0x1A};
inline constexpr uint32_t kSendSlot = 0xC0F9E0;
inline constexpr uint32_t kSendStock = 0x702020;
inline constexpr uint32_t kRecvSlot = 0xC26558;
inline constexpr uint32_t kRecvStock = 0x840BF0;
inline constexpr uint32_t kJoin = 0x8C2B90;
inline constexpr uint32_t kRoomCreate = 0x8C2980;
inline constexpr uint32_t kLobbyCreate = 0x8C7870;
inline const std::vector<uint8_t> kJoinBytes = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x08};
inline const std::vector<uint8_t> kRoomCreateBytes = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x24};
inline const std::vector<uint8_t> kLobbyCreateBytes = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x08};
inline constexpr uint32_t kEntryLength = 6;
inline constexpr uint32_t kLobbyPtr = 0x20924BC;
inline constexpr uint32_t kNetObjectPtr = 0xF83C50;
inline constexpr uint32_t kGameMode = 0x1087A4C;
inline constexpr uint32_t kInviteReset = 0x840B90;
inline constexpr uint32_t kInviteResetTail = 0x504080;
inline constexpr uint32_t kNativeSession = 0x206EB8D;
inline constexpr uint32_t kNativeLock = 0x1087A08;
inline constexpr uint32_t kNativeClosed = 0xFCDB8F;
inline constexpr uint32_t kNativeOpen = 0x107ED55;

// Steam ids: lobbies (chat accounts with the lobby flag) and a user.
inline constexpr uint64_t kLobbyA = 0x0186000000001234ull;
inline constexpr uint64_t kLobbyB = 0x0186000000005678ull;
inline constexpr uint64_t kOwner = 0x0110000100000042ull;

// The lobby object: capacity +0xA0, +0xA4, lobby to join +0xA8, current lobby +0xB0.
struct alignas(16) LobbyObject {
  uint8_t bytes[0x100];
  uint32_t U32(uint32_t at) const {
    uint32_t v;
    std::memcpy(&v, bytes + at, sizeof v);
    return v;
  }
  uint64_t U64(uint32_t at) const {
    uint64_t v;
    std::memcpy(&v, bytes + at, sizeof v);
    return v;
  }
  void Set(uint32_t at, uint32_t v) { std::memcpy(bytes + at, &v, sizeof v); }
  void Set64(uint32_t at, uint64_t v) { std::memcpy(bytes + at, &v, sizeof v); }
};

// What the planted routines saw.
struct Seen {
  int inviteCalls = 0;
  uintptr_t inviteArgs[4] = {};
  int receiveCalls = 0;
  int joinCalls = 0;
  uintptr_t joinArgument = 0;
  uint64_t joinLobby = 0;
  int roomCalls = 0;
  uintptr_t roomArgument = 0;
  int lobbyCreateCalls = 0;
  uintptr_t lobbyCreateArgument = 0;
  int acceptCalls = 0;
  uintptr_t acceptArgs[3] = {};
  int resetCalls = 0;
  uintptr_t resetObject = 0;
  int resetTailCalls = 0;
  uintptr_t resetTailArgument = 1;
};
inline Seen g_seen;
inline LobbyObject g_lobbyObject;
// The network session object: its class table first, its state word at +0x20.
alignas(16) inline uint8_t g_netObject[0x40];
alignas(16) inline uint32_t g_netTable[32];

inline constexpr uint32_t kInviteResult = 0x1D1D;
inline constexpr uint32_t kReceiveResult = 0x2E2E;
inline constexpr uintptr_t kRoutineResult = 0x600D;

inline uint32_t StockInvite(uintptr_t object, uintptr_t a, uintptr_t b, uintptr_t c) {
  ++g_seen.inviteCalls;
  g_seen.inviteArgs[0] = object;
  g_seen.inviteArgs[1] = a;
  g_seen.inviteArgs[2] = b;
  g_seen.inviteArgs[3] = c;
  return kInviteResult;
}
inline uint32_t StockReceive(uintptr_t, uintptr_t, uintptr_t) {
  ++g_seen.receiveCalls;
  return kReceiveResult;
}
// The join routine's first argument points to a record pointer; the record holds the
// lobby to join at +8.
inline uintptr_t JoinRoutine(uintptr_t argument) {
  ++g_seen.joinCalls;
  g_seen.joinArgument = argument;
  uint32_t record = 0;
  std::memcpy(&record, reinterpret_cast<const void*>(argument), sizeof record);
  std::memcpy(&g_seen.joinLobby, reinterpret_cast<const void*>(HostPointer(record) + 8), sizeof g_seen.joinLobby);
  return kRoutineResult;
}
inline uintptr_t RoomCreateRoutine(uintptr_t argument) {
  ++g_seen.roomCalls;
  g_seen.roomArgument = argument;
  return kRoutineResult;
}
inline uintptr_t LobbyCreateRoutine(uintptr_t type) {
  ++g_seen.lobbyCreateCalls;
  g_seen.lobbyCreateArgument = type;
  return kRoutineResult;
}
inline uint32_t AcceptEntry(uintptr_t object, uintptr_t a, uintptr_t b) {
  ++g_seen.acceptCalls;
  g_seen.acceptArgs[0] = object;
  g_seen.acceptArgs[1] = a;
  g_seen.acceptArgs[2] = b;
  return 1;
}
inline void InviteReset(uintptr_t object) {
  ++g_seen.resetCalls;
  g_seen.resetObject = object;
}
inline void InviteResetTail(uintptr_t argument) {
  ++g_seen.resetTailCalls;
  g_seen.resetTailArgument = argument;
}

inline uint32_t Narrow(const void* pointer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)); }
inline uint32_t HostAddress(uint32_t offset) { return static_cast<uint32_t>(HostAt(offset)); }

// A routine: its stock first bytes at offset, the test's function from the seventh on.
inline void PlantRoutine(uint32_t offset, const std::vector<uint8_t>& first, const void* function) {
  stages::PlantHostFunction(offset + kEntryLength, function);
  WriteHost(offset, first);
}

inline void LayLobbyHost() {
  WriteHost(kCodeProbe, kCodeProbeBytes);
  stages::PlantHostFunction(kSendStock, reinterpret_cast<const void*>(&StockInvite));
  stages::PlantHostFunction(kRecvStock, reinterpret_cast<const void*>(&StockReceive));
  WriteHostU32(kSendSlot, HostAddress(kSendStock));
  WriteHostU32(kRecvSlot, HostAddress(kRecvStock));
  PlantRoutine(kJoin, kJoinBytes, reinterpret_cast<const void*>(&JoinRoutine));
  PlantRoutine(kRoomCreate, kRoomCreateBytes, reinterpret_cast<const void*>(&RoomCreateRoutine));
  PlantRoutine(kLobbyCreate, kLobbyCreateBytes, reinterpret_cast<const void*>(&LobbyCreateRoutine));
  stages::PlantHostFunction(kInviteReset, reinterpret_cast<const void*>(&InviteReset));
  stages::PlantHostFunction(kInviteResetTail, reinterpret_cast<const void*>(&InviteResetTail));
  WriteHostU32(kLobbyPtr, Narrow(&g_lobbyObject));
  g_netTable[19] = Narrow(reinterpret_cast<const void*>(&AcceptEntry));
  const uint32_t table = Narrow(g_netTable);
  std::memcpy(g_netObject, &table, sizeof table);
  WriteHostU32(kNetObjectPtr, Narrow(g_netObject));
}

// Calls a routine through its entry, as the host calls it.
inline uintptr_t CallEntry(uint32_t offset, uintptr_t argument) {
  return reinterpret_cast<uintptr_t (*)(uintptr_t)>(HostAt(offset))(argument);
}

// The host's invite slots, called through what they hold now.
inline uint32_t CallSendSlot(uintptr_t object, uintptr_t a, uintptr_t b, uintptr_t c) {
  return reinterpret_cast<uint32_t (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t)>(
      HostPointer(ReadHostU32(kSendSlot)))(object, a, b, c);
}
inline uint32_t CallReceiveSlot(uintptr_t object, uintptr_t a, uintptr_t b) {
  return reinterpret_cast<uint32_t (*)(uintptr_t, uintptr_t, uintptr_t)>(HostPointer(ReadHostU32(kRecvSlot)))(
      object, a, b);
}

// The fake steam_api.dll's controls.
template <typename F>
F SteamControl(const char* name) {
  return reinterpret_cast<F>(GetProcAddress(GetModuleHandleA("steam_api.dll"), name));
}
inline void AddLobby(uint64_t lobby, int memberLimit) {
  SteamControl<void (*)(uint64_t, uint64_t, int)>("FakeSteam_AddLobby")(lobby, kOwner, memberLimit);
}
inline int Dispatch(int id, const void* payload) {
  return SteamControl<int (*)(int, const void*)>("FakeSteam_Dispatch")(id, payload);
}

// Callback payloads as Steam lays them out: 333 lobby and friend, 505 lobby, member and
// a success byte.
struct JoinRequested {
  uint64_t lobby;
  uint64_t friendId;
};
struct LobbyDataUpdate {
  uint64_t lobby;
  uint64_t member;
  uint8_t success;
  uint8_t pad[7];
};
static_assert(sizeof(JoinRequested) == 16 && sizeof(LobbyDataUpdate) == 24);

inline size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace vesk::test::lobby
