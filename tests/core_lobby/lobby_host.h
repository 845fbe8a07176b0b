// The host as the Lobby module finds it on the supported build, written from the
// test's own reading of the host: the code it recognises, the invite slots with their
// stock routines, the join, room creation and lobby creation routines behind their
// stock first bytes, the lobby and network session objects, and the F12 reset
// routines, and the online menu's table with the three menu routines it holds. The
// routines are the test's own functions, planted where the host has its own, and record
// what they were called with; the menu routines B and C and the body of A are bytes of
// the shape the module's clones expect.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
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

// The online menu: its table of ten code pointers and the three routines that entries
// +0x04, +0x20 and +0x24 hold.
inline constexpr uint32_t kMenuTable = 0xC0FA54;
inline constexpr uint32_t kMenuTableSize = 40;
inline constexpr uint32_t kMenuEntryA = 0x04;
inline constexpr uint32_t kMenuEntryB = 0x20;
inline constexpr uint32_t kMenuEntryC = 0x24;
inline constexpr uint32_t kMenuResource = 0x60;  // the routine's object holds its resource there

// A rel32 operand of a menu routine: its offset in the routine and the host offset the
// instruction reaches.
struct Operand {
  uint32_t at;
  uint32_t target;
};
struct MenuRoutine {
  uint32_t offset;
  uint32_t size;
  std::vector<Operand> operands;
  uint32_t loopBound;  // the imm8 of the cmp before the loop's jl, 0 when none
};

inline std::vector<Operand> To(uint32_t target, std::initializer_list<uint32_t> offsets) {
  std::vector<Operand> operands;
  for (uint32_t at : offsets) operands.push_back({at, target});
  return operands;
}
inline std::vector<Operand> Join(std::initializer_list<std::vector<Operand>> parts) {
  std::vector<Operand> operands;
  for (const auto& part : parts) operands.insert(operands.end(), part.begin(), part.end());
  return operands;
}

inline const MenuRoutine kRoutineA = {
    0x707A20, 0x9DE,
    Join({To(0x696290, {0x3B}), To(0x6982A0, {0x2BA, 0x9A4}), To(0x698310, {0x58D}),
          To(0x6982B0, {0x5DF, 0x826, 0x868, 0x89F, 0x8E2, 0x90A, 0x92B, 0x946}), To(0x708205, {0x9AE}),
          To(0x6900C0, {0x9C7}), To(0x85B156, {0x9D4})}),
    0x9AB};
inline const MenuRoutine kRoutineB = {
    0x708400, 0x1E4,
    Join({To(0x7D62A0, {0x1A}), To(0x7D69C0, {0x28}), To(0x7D77C0, {0x3E}), To(0x699860, {0x56, 0xD7}),
          To(0x7C90F0, {0x75}), To(0x696AE0, {0xA3}), To(0x7D82F0, {0xB3}), To(0x677220, {0xFA, 0x150}),
          To(0x745BA0, {0x103, 0x159}), To(0x6987D0, {0x114, 0x16A}), To(0x6976C0, {0x123, 0x179}),
          To(0x697730, {0x13E, 0x194}), To(0x690140, {0x1B9}), To(0x85B156, {0x1C6})}),
    0xAA};
inline const MenuRoutine kRoutineC = {
    0x708B70, 0x35D,
    Join({To(0x7D94E0, {0x49}), To(0x7D6790, {0x56}), To(0x699860, {0x6E}), To(0x7C90F0, {0x8A}),
          To(0x696AE0, {0xA7, 0xC4, 0xE9, 0x109}), To(0x708BE5, {0x116}), To(0x85AF7B, {0x181, 0x1F8}),
          To(0x7D9C90, {0x18F}), To(0x7DA5F0, {0x207}), To(0x7D6ED0, {0x210}), To(0x7D6F90, {0x21E}),
          To(0x677220, {0x22D, 0x28E}), To(0x745BA0, {0x236, 0x297}), To(0x6987D0, {0x247, 0x2A8}),
          To(0x6976C0, {0x256, 0x2B7}), To(0x697730, {0x271, 0x2D2}), To(0x696BD0, {0x27F}), To(0x557C40, {0x309}),
          To(0x506070, {0x320}), To(0x5060A0, {0x330}), To(0x85B156, {0x353})}),
    0x113};

// The host's own table of two menu entry ids, read by A with mov r32, [esi*4 + table].
inline constexpr uint32_t kHostEntryIds = 0xC0FB00;
inline constexpr uint32_t kEntryReadsA[] = {0x7E5, 0x82A, 0x8AA};
inline constexpr uint8_t kEntryReadOpcodes[][3] = {{0x8B, 0x0C, 0xB5}, {0x8B, 0x04, 0xB5}, {0x8B, 0x14, 0xB5}};
// B reads a byte table at +0x1DC and jumps through three case addresses at +0x1D0:
//   +0xBC  0F B6 80 abs32    movzx eax, byte [eax + B+0x1DC]
//   +0xC3  FF 24 85 abs32    jmp [eax*4 + B+0x1D0]
inline constexpr uint32_t kCaseIndexAt = 0xBF;
inline constexpr uint32_t kCaseTableAt = 0xC6;
inline constexpr uint32_t kCaseIndexes = 0x1DC;
inline constexpr uint32_t kCases = 0x1D0;
inline constexpr uint32_t kCaseTargets[] = {0x50, 0x60, 0x70};
// B's code moved out to its block: +0xE1 .. +0xEE.
inline constexpr uint32_t kMovedAt = 0xE1;
inline constexpr uint32_t kMovedEnd = 0xEF;

// What the menu routine A (planted at its start) saw of its last call.
struct MenuSeen {
  int calls = 0;
  uintptr_t object = 0;
  uintptr_t argument = 0;
  uint32_t resource = 0;  // object+0x60 during the call
  uint8_t bytes[472] = {};  // the 472 bytes there, when they can be read
};
inline MenuSeen g_menuSeen;

// Returns the resource pointer it saw, a result the caller can tell apart per call.
inline uint32_t MenuRoutineA(uintptr_t object, uintptr_t argument) {
  ++g_menuSeen.calls;
  g_menuSeen.object = object;
  g_menuSeen.argument = argument;
  std::memcpy(&g_menuSeen.resource, reinterpret_cast<const void*>(object + kMenuResource), 4);
  SIZE_T read = 0;
  ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(HostPointer(g_menuSeen.resource)),
                    g_menuSeen.bytes, sizeof g_menuSeen.bytes, &read);
  return g_menuSeen.resource;
}

inline void PutU32(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

// A routine's bytes: a pattern, each listed operand behind an E8 (or, for a target
// inside the routine, a jl behind the cmp of the loop bound 2) with the rel32 that
// reaches its target from the routine's host place.
inline std::vector<uint8_t> RoutineBytes(const MenuRoutine& routine) {
  std::vector<uint8_t> bytes(routine.size);
  for (uint32_t i = 0; i < routine.size; ++i) bytes[i] = static_cast<uint8_t>(0x31 + 7 * i);
  for (const Operand& operand : routine.operands) {
    const bool inside = operand.target >= routine.offset && operand.target < routine.offset + routine.size;
    if (inside) {
      bytes[operand.at - 2] = 0x0F;  // jl rel32
      bytes[operand.at - 1] = 0x8C;
    } else {
      bytes[operand.at - 1] = 0xE8;  // call rel32
    }
    PutU32(bytes, operand.at, operand.target - (routine.offset + operand.at + 4));
  }
  if (routine.loopBound != 0) {
    bytes[routine.loopBound - 2] = 0x83;  // cmp esi, 2
    bytes[routine.loopBound - 1] = 0xFE;
    bytes[routine.loopBound] = 2;
  }
  return bytes;
}

inline void LayMenuRoutines() {
  std::vector<uint8_t> a = RoutineBytes(kRoutineA);
  for (size_t i = 0; i < std::size(kEntryReadsA); ++i) {
    std::memcpy(a.data() + kEntryReadsA[i], kEntryReadOpcodes[i], 3);
    PutU32(a, kEntryReadsA[i] + 3, HostAddress(kHostEntryIds));
  }
  WriteHost(kRoutineA.offset, a);
  stages::PlantHostFunction(kRoutineA.offset, reinterpret_cast<const void*>(&MenuRoutineA));

  std::vector<uint8_t> b = RoutineBytes(kRoutineB);
  const uint8_t caseReads[][3] = {{0x0F, 0xB6, 0x80}, {0xFF, 0x24, 0x85}};
  std::memcpy(b.data() + kCaseIndexAt - 3, caseReads[0], 3);
  PutU32(b, kCaseIndexAt, HostAddress(kRoutineB.offset + kCaseIndexes));
  std::memcpy(b.data() + kCaseTableAt - 3, caseReads[1], 3);
  PutU32(b, kCaseTableAt, HostAddress(kRoutineB.offset + kCases));
  for (size_t i = 0; i < std::size(kCaseTargets); ++i) {
    PutU32(b, kCases + 4 * static_cast<uint32_t>(i), HostAddress(kRoutineB.offset + kCaseTargets[i]));
  }
  WriteHost(kRoutineB.offset, b);
  WriteHost(kRoutineC.offset, RoutineBytes(kRoutineC));

  for (uint32_t entry = 0; entry < kMenuTableSize; entry += 4) {
    WriteHostU32(kMenuTable + entry, HostAddress(0x707000 + 4 * entry));
  }
  WriteHostU32(kMenuTable + kMenuEntryA, HostAddress(kRoutineA.offset));
  WriteHostU32(kMenuTable + kMenuEntryB, HostAddress(kRoutineB.offset));
  WriteHostU32(kMenuTable + kMenuEntryC, HostAddress(kRoutineC.offset));
}

inline void LayLobbyHost() {
  WriteHost(kCodeProbe, kCodeProbeBytes);
  LayMenuRoutines();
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
