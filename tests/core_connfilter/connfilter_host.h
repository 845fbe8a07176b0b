// The host as the ConnFilter module finds it on the supported build, written from the
// test's own reading of the host: the room page's values and call sites, the page-text
// case, the menu routines, the peer-to-peer receive call, the session send and removal
// routines behind their stock first bytes, the member table's getter, the lobby and
// kick objects and the session object in private memory. The routines are the test's
// own functions and record what they were called with.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "common/memory/low_memory.h"
#include "testsupport/fake_host.h"
#include "testsupport/fake_stages.h"

namespace vesk::test::connfilter {

// Room page sites and their stock contents.
inline constexpr uint32_t kValeurMot = 0x70F6A0;
inline constexpr uint32_t kValeursOctets[] = {0x7104E5, 0x70C1C9, 0x70D0A8};
inline constexpr uint8_t kStockOctets[] = {5, 4, 0};
inline constexpr uint32_t kSiteTexteItem = 0x70D6B2;
inline const std::vector<uint8_t> kStockTexteItem = {0xC7, 0x45, 0xC0, 0x6C, 0x00, 0x14, 0x00};
inline constexpr uint32_t kSiteRanger = 0x70D12D;
inline const std::vector<uint8_t> kStockRanger = {0x89, 0xBE, 0x0C, 0x31, 0x00, 0x00};
inline constexpr uint32_t kCaseTexte = 0x70C624;
inline constexpr uint32_t kTexteRegion = 0x70C257;
inline constexpr uint32_t kTexteConn = 0x6FD5AB;
inline constexpr uint32_t kSitesPage[] = {0x711AED, 0x711B10, 0x714581};
inline constexpr uint32_t kPageRoutine = 0x70C8B0;
inline constexpr uint32_t kSiteCharger = 0x711AFB;
inline constexpr uint32_t kPageCharger = 0x70C9D0;
inline constexpr uint32_t kMenuAdd = 0x7D80A0;
inline const std::vector<uint8_t> kMenuAddBytes = {0x55, 0x8B, 0xEC, 0x56, 0x57, 0x8B, 0xF9};
inline constexpr uint32_t kMenuSet = 0x7D8180;
inline const std::vector<uint8_t> kMenuSetBytes = {0x55, 0x8B, 0xEC, 0x8B, 0x41, 0x2C};
inline constexpr uint32_t kRoomPageVtbl = 0xC0FFBC;

// The network side.
inline constexpr uint32_t kSiteReception = 0x8C3DA1;
inline constexpr uint32_t kReception = 0x8C0870;
inline constexpr uint32_t kSessionSend = 0x8C5A20;
inline const std::vector<uint8_t> kSessionSendBytes = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x14, 0xA1};
inline constexpr uint32_t kSessionRemove = 0x8C66B0;
inline const std::vector<uint8_t> kSessionRemoveBytes = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x14,
                                                         0x53, 0x56, 0x57, 0x8B, 0x3D};
inline constexpr uint32_t kGetter = 0x8BF150;
inline constexpr uint32_t kLobbyPtr = 0x20924BC;
inline constexpr uint32_t kKickObjectPtr = 0x20924B0;
inline constexpr uint32_t kKickTable = 0xF10D30;
inline constexpr uint32_t kKickRoutine = 0x8C2050;
inline constexpr uint32_t kKickButton = 0x8BFC15;
inline constexpr uint32_t kSessionVtbl = 0xC39BE0;
inline constexpr uint32_t kFilterWord = 0xF818E0;
// The module's native stand-ins follow a routine's checked first bytes this far in.
inline constexpr uint32_t kNatif = 0x10;

inline uint32_t HostAddress(uint32_t offset) { return static_cast<uint32_t>(HostAt(offset)); }
inline uint32_t Narrow(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
inline void PutU32(void* at, uint32_t v) { std::memcpy(at, &v, 4); }
inline void PutU64(void* at, uint64_t v) { std::memcpy(at, &v, 8); }

inline std::vector<uint8_t> Call(uint32_t site, uint32_t target) {
  std::vector<uint8_t> e8 = {0xE8, 0, 0, 0, 0};
  PutU32(e8.data() + 1, target - (site + 5));
  return e8;
}
inline uintptr_t CallTarget(uint32_t site) {
  int32_t rel = 0;
  std::memcpy(&rel, Host(site + 1), 4);
  return HostAt(site) + 5 + rel;
}

struct Packet {
  uint64_t peer = 0;
  uint32_t type = 0;
  uint32_t extra = 0;
  std::string bytes;
};
struct Sent {
  uintptr_t session;
  uint64_t member;
  uint32_t type;
  std::string bytes;
};
struct Seen {
  std::deque<Packet> incoming;
  std::vector<Sent> sent;
  std::vector<std::pair<uintptr_t, uint64_t>> removed;
  std::vector<std::vector<uintptr_t>> menuAdds;
  std::vector<std::vector<uintptr_t>> menuSets;
};
inline Seen g_seen;

inline uint32_t HostReceive(uintptr_t, uintptr_t buffer, uint32_t* size, uint32_t* extra, uint32_t* type,
                            uint64_t* sender) {
  if (g_seen.incoming.empty() || g_seen.incoming.front().bytes.size() > *size) return 0;
  const Packet p = g_seen.incoming.front();
  g_seen.incoming.pop_front();
  std::memcpy(reinterpret_cast<void*>(buffer), p.bytes.data(), p.bytes.size());
  *size = static_cast<uint32_t>(p.bytes.size());
  *extra = p.extra;
  *type = p.type;
  *sender = p.peer;
  return 1;
}
inline uint32_t SessionSend(uintptr_t session, uint64_t member, uint32_t type, uintptr_t data, uint32_t size) {
  g_seen.sent.push_back({session, member, type, std::string(reinterpret_cast<const char*>(data), size)});
  return 1;
}
inline void SessionRemove(uintptr_t session, uint64_t member) { g_seen.removed.emplace_back(session, member); }
inline void MenuAdd(uintptr_t page, uint32_t id, uint32_t value, int32_t a, uint32_t text) {
  g_seen.menuAdds.push_back({page, id, value, static_cast<uintptr_t>(static_cast<uint32_t>(a)), text});
}
inline void MenuSet(uintptr_t page, uint32_t id, uint32_t value) { g_seen.menuSets.push_back({page, id, value}); }

// The member table: the getter's global holds m; m+8 holds the table with its count at
// +0x58 and 32-byte entries {index, -, id} at +0x68. The kick routine's object carries
// the same count and entries.
alignas(16) inline uint8_t g_memberObject[0x10];
alignas(16) inline uint8_t g_memberTable[0x68 + 32 * 64];
alignas(16) inline uint8_t g_kickObject[0x68 + 32 * 64];
alignas(4) inline uint32_t g_memberGlobal;
inline void SetEntries(uint8_t* table, const std::vector<std::pair<int32_t, uint64_t>>& entries) {
  std::memset(table, 0, 0x68 + 32 * 64);
  PutU32(table + 0x58, static_cast<uint32_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    PutU32(table + 0x68 + 32 * i, static_cast<uint32_t>(entries[i].first));
    PutU64(table + 0x68 + 32 * i + 8, entries[i].second);
  }
}

// The lobby object (current lobby at +0xB0), the kick object behind 0x20924B0 (its class
// table at +4) and the session object in private read-write memory.
alignas(16) inline uint8_t g_lobbyObject[0x100];
alignas(16) inline uint8_t g_kickHolder[0x10];
inline uint8_t* g_session = nullptr;
inline void SetLobby(uint64_t lobby) {
  PutU64(g_lobbyObject + 0xB0, lobby);
  PutU64(g_session, lobby);
}

inline void Plant(uint32_t offset, const std::vector<uint8_t>& first, const void* function) {
  stages::PlantHostFunction(offset + kNatif, function);
  WriteHost(offset, first);
}

inline void LayRoomPage() {
  WriteHostU32(kValeurMot, 0x00AB0008);
  for (size_t i = 0; i < 3; ++i) WriteHost(kValeursOctets[i], {kStockOctets[i]});
  WriteHost(kSiteTexteItem, kStockTexteItem);
  WriteHost(kSiteRanger, kStockRanger);
  WriteHostU32(kCaseTexte, HostAddress(kTexteRegion));
  for (uint32_t site : kSitesPage) WriteHost(site, Call(site, kPageRoutine));
  WriteHost(kSiteCharger, Call(kSiteCharger, kPageCharger));
}

inline void LayConnFilterHost() {
  LayRoomPage();
  Plant(kMenuAdd, kMenuAddBytes, reinterpret_cast<const void*>(&MenuAdd));
  Plant(kMenuSet, kMenuSetBytes, reinterpret_cast<const void*>(&MenuSet));
  WriteHost(kSiteReception, Call(kSiteReception, kReception));
  stages::PlantHostFunction(kReception, reinterpret_cast<const void*>(&HostReceive));
  Plant(kSessionSend, kSessionSendBytes, reinterpret_cast<const void*>(&SessionSend));
  Plant(kSessionRemove, kSessionRemoveBytes, reinterpret_cast<const void*>(&SessionRemove));
  std::vector<uint8_t> getter = {0xA1, 0, 0, 0, 0, 0xC3};
  PutU32(getter.data() + 1, Narrow(&g_memberGlobal));
  WriteHost(kGetter, getter);
  g_memberGlobal = Narrow(g_memberObject);
  PutU32(g_memberObject + 8, Narrow(g_memberTable));
  WriteHostU32(kLobbyPtr, Narrow(g_lobbyObject));
  PutU32(g_kickHolder + 4, HostAddress(kKickTable));
  WriteHostU32(kKickTable + 0x78, HostAddress(kKickRoutine));
  WriteHostU32(kKickObjectPtr, Narrow(g_kickHolder));
  g_session = static_cast<uint8_t*>(AllocateLow(0x1000, PAGE_READWRITE)) + 0x340;
  PutU32(g_session + 0x1C, HostAddress(kSessionVtbl));
  PutU32(g_session + 0x24, 506);
  PutU32(g_session + 0x28, Narrow(g_session));
}

}  // namespace vesk::test::connfilter
