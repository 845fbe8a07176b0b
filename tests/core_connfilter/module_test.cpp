// The ConnFilter module started once per process in the fake host, as the frame starts
// it, with a clock the tests set and the in-process fake steam_api.dll; the tests run its
// tick and the host's receive themselves. Each test takes a lobby of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "common/steam/steam_access.h"
#include "core/frame/frame.h"
#include "core/lobby/connfilter/connfilter.h"
#include "core/lobby/connfilter/connfilter_interne.h"
#include "tests/core_connfilter/connfilter_host.h"

namespace vesk::test::connfilter {
namespace {

namespace s = vesk::steam;

// The local user, set through the fake Steam, so lobbies added with kSelf as owner are lobbies
// this side owns.
constexpr uint64_t kSelf = 0x0110000100000042ull;
constexpr uint64_t kOther = 0x0110000100000077ull;
// Base for joiner ids; each test adds its own offset so no record carries over between tests.
constexpr uint64_t kJoiner = 0x0110000100001000ull;
constexpr uint64_t kFirstLobby = 0x0186000000000100ull;
// Passed as the receive's first argument; HostReceive ignores it.
constexpr uintptr_t kContext = 0x5150;

// The only clock the module sees once VeskTest_HorlogeConnFilter is given Now; tests move it by
// hand, so ticks and timeouts are fully determined.
uint32_t g_now = 1000000;
uint32_t Now() { return g_now; }
// Incremented for every new lobby, so each test and each lobby change gets a fresh id.
uint64_t g_lobby = kFirstLobby;

std::string LogPath() { return (std::filesystem::temp_directory_path() / "core_connfilter_test.log").string(); }
std::string Log() { return ReadFileText(LogPath()); }
bool Logged(const std::string& pattern) { return std::regex_search(Log(), std::regex(pattern)); }
size_t Count(const std::string& needle) {
  const std::string text = Log();
  size_t n = 0;
  // The search resumes one byte after each hit, so overlapping matches count too.
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

template <typename F>
F Control(const char* name) {
  // Looks up one of the fake steam_api.dll's test exports by name in the already loaded module.
  return reinterpret_cast<F>(GetProcAddress(GetModuleHandleA("steam_api.dll"), name));
}

// Snapshot of the host image taken before the module starts. Being non-null also marks the module
// as started, so StartModule runs its body once per process.
std::vector<uint8_t>* g_before = nullptr;

// The order matters: the host bytes are laid out and snapshotted before the DLL loads and the
// module starts. That way the first test can compare every host byte against the untouched layout.
void StartModule() {
  if (g_before != nullptr) return;
  SetEnvironmentVariableA("VESK_TEST_WAIT_DIVISOR", "50");
  Frame_Preparer();
  ASSERT_TRUE(Journal_Ouvrir(LogPath().c_str()));
  WriteStockIdentity();
  LayConnFilterHost();
  SetLobby(0);
  g_before = new std::vector<uint8_t>(ReadHost(0x1000, kHostImageSize));
  ASSERT_NE(LoadLibraryW(WindowsPath(FAKE_STEAM_DLL).c_str()), nullptr);
  Control<void (*)(uint64_t, const char*)>("FakeSteam_SetSelf")(kSelf, "Owner");
  // The test clock is installed before the module starts, so no tick ever reads another clock.
  VeskTest_HorlogeConnFilter(&Now);
  ConnFilter_Demarrer();
  // The start is asynchronous; the install line in the log is the signal that patching is done.
  ASSERT_TRUE(WaitUntil([] { return Logged("ConnFilter pose "); }, kGenerousWaitMs)) << Log();
}

// What the host's receive gives through its call site, now leading to the gate.
struct Received {
  uint32_t result = 0;
  Packet packet;
};
// Calls whatever the host's receive call site now targets; after installation that is
// ConnFilter_Reception. A result of 0 means nothing was delivered, either because the queue was
// empty or because the packet was held.
Received Receive() {
  using Fn = uint32_t (*)(uintptr_t, uintptr_t, uint32_t*, uint32_t*, uint32_t*, uint64_t*);
  alignas(16) static uint8_t buffer[0x10000];  // the largest packet the tests send: 64 KiB
  // size starts at the buffer's capacity; HostReceive leaves a packet queued when it is larger
  // than this.
  uint32_t size = sizeof buffer, extra = 0, type = 0;
  uint64_t sender = 0;
  Received r;
  r.result = reinterpret_cast<Fn>(CallTarget(kSiteReception))(kContext, reinterpret_cast<uintptr_t>(buffer), &size,
                                                               &extra, &type, &sender);
  // The packet is only filled on success, so a zero result leaves it default.
  if (r.result != 0) r.packet = {sender, type, extra, std::string(reinterpret_cast<const char*>(buffer), size)};
  return r;
}

// The four bytes of v in memory order, as a ping or reply body carries its stamp.
std::string Stamp(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string Pattern(size_t n, uint8_t seed) {
  std::string bytes(n, '\0');
  // seed + 31·i wraps in a char, giving distinct, repeatable bytes so a released packet can be
  // compared byte for byte.
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(seed + 31 * i);
  return bytes;
}

// The room creation page with its CONNECTION item (68) at `value`, whose choices are
// the values listed.
struct RoomPage {
  alignas(16) uint8_t page[0x3200] = {};
  alignas(16) uint8_t item[0x100] = {};
  alignas(16) uint8_t object[0x20] = {};
  alignas(16) uint8_t record[0x10] = {};
  alignas(16) uint8_t choices[4][0x10] = {};
  // Holds the object's address; item+0x34 points here, giving the item → cell → object → record
  // chain.
  uint32_t cell = 0;

  // Lays out the page with its vtable, kind at +0x2CC and one item. The item (id 68) reaches its
  // current value through cell, object+0xC and record+4, and lists its choices at +0x3C (count)
  // and +0x44 (pointers). Only up to four choices have storage.
  void Build(uint32_t kind, uint32_t value, std::vector<uint32_t> choiceValues) {
    PutU32(page, HostAddress(kRoomPageVtbl));
    PutU32(page + 0x2CC, kind);
    PutU32(page + 0x24, 1);
    PutU32(page + 0x2C, Narrow(item));
    PutU32(item, 68);
    cell = Narrow(object);
    PutU32(item + 0x34, Narrow(&cell));
    PutU32(object + 0xC, Narrow(record));
    PutU32(record + 4, value);
    PutU32(item + 0x3C, static_cast<uint32_t>(choiceValues.size()));
    for (size_t i = 0; i < choiceValues.size(); ++i) {
      PutU32(choices[i] + 4, choiceValues[i]);
      PutU32(item + 0x44 + 4 * i, Narrow(choices[i]));
    }
  }
  uintptr_t Address() { return reinterpret_cast<uintptr_t>(page); }
  // The word at +0x310C, which cf_ranger leaves set to the validated choice on a creation page and
  // to 0 otherwise.
  uint32_t Stored() {
    uint32_t v;
    std::memcpy(&v, page + 0x310C, 4);
    return v;
  }
};

class ConnFilterModule : public ::testing::Test {
 protected:
  // Runs for this suite, but StartModule's guard keeps the module a single instance per process.
  static void SetUpTestSuite() { StartModule(); }

  // A lobby of its own that we own, the clock far ahead, every earlier record dropped,
  // the released packets taken and every recording cleared.
  void SetUp() override {
    ASSERT_NE(g_before, nullptr);
    // With the lobby at 0, the tick after a 100 s jump drops whatever the previous test left,
    // including held joiners.
    SetLobby(0);
    g_now += 100000;
    ConnFilter_Tic();
    lobby_ = ++g_lobby;
    Control<void (*)(uint64_t, uint64_t, int)>("FakeSteam_AddLobby")(lobby_, kSelf, 4);
    SetLobby(lobby_);
    // A second tick takes up the new lobby before any packet arrives.
    ConnFilter_Tic();
    // Drained after both ticks, since a tick can release held packets that would otherwise show up
    // in this test's receives.
    while (Receive().result != 0) {
    }
    g_seen = {};
    SetEntries(g_memberTable, {});
  }

  // The owner's choice on the creation page, validated, then the lobby created.
  void Publish(uint32_t choice) {
    RoomPage room;
    room.Build(3, choice, {0, 1, 2, 3});
    cf_apresPage(room.Address(), 0);
    cf_ranger(room.Address());
    struct {
      uint32_t result;
      uint32_t pad;
      uint64_t lobby;
    } created = {1, 0, lobby_};
    ASSERT_EQ(Control<int (*)(int, void*)>("FakeSteam_Dispatch")(513, &created), 1);
  }

  std::string LobbyKey() {
    const char* text = s::Call<const char*>(s::Matchmaking(), s::matchmaking::GetLobbyData, lobby_, "tvl_min_bars");
    // An absent key reads as an empty string.
    return text != nullptr ? text : "";
  }

  // The next ping to `to`: its stamp.
  uint32_t PingSent(uint64_t to) {
    for (const Sent& sent : g_seen.sent) {
      if (sent.member == to && sent.type == 4 && sent.bytes.size() == 4) {
        uint32_t stamp;
        std::memcpy(&stamp, sent.bytes.data(), 4);
        g_seen.sent.clear();
        return stamp;
      }
    }
    ADD_FAILURE() << "no ping to the joiner";
    return 0;
  }

  // A tick that pings, then the reply `rtt` ms later; the next tick 250 ms after the ping.
  void PingAndAnswer(uint64_t joiner, uint32_t rtt) {
    ConnFilter_Tic();
    const uint32_t stamp = PingSent(joiner);
    // The stamp is the clock at the tick that pinged.
    EXPECT_EQ(stamp, g_now);
    g_now += rtt;
    g_seen.incoming.push_back({joiner, 5, 0, Stamp(stamp)});
    const Received reply = Receive();
    EXPECT_EQ(reply.result, 1u) << "a ping reply reaches the host";
    EXPECT_EQ(reply.packet.type, 5u);
    g_now += 250 - rtt;
  }

  void Hold(uint64_t joiner, const Packet& join) {
    // The owner at index 0 and the joiner at -1, as the member table shows someone still joining.
    SetEntries(g_memberTable, {{0, kSelf}, {-1, joiner}});
    g_seen.incoming.push_back(join);
    EXPECT_EQ(Receive().result, 0u) << "the join packet is held";
  }

  // A joiner held, measured at 2 bars against the 3 published, and refused by the tick.
  void Refuse(uint64_t joiner) {
    Hold(joiner, {joiner, 11, 0, "join"});
    for (int i = 0; i < 4; ++i) PingAndAnswer(joiner, 140);
    ConnFilter_Tic();
  }

  uint64_t lobby_ = 0;
};

TEST_F(ConnFilterModule, TheMenuPartTheFiltersAndTheGateInstallOnTheirStockBytes) {
  // The install line reports the three parts (menu, p2p, gate), each as 1.
  EXPECT_TRUE(Logged(R"(t=\d+ ConnFilter pose menu/p2p/porte 1 1 1\r?\n)")) << Log();
  // Every ConnFilter line so far must be one of the install lines, so a stray log from the start
  // shows up here.
  EXPECT_EQ(Count("ConnFilter"), Count("ConnFilter pose ") + Count("ConnFilter chasser pose") +
                                     Count("ConnFilter blocage_vide")) << "the starter logs nothing\n" << Log();
  // Only the value word's low half moves, from 0x0008 to 0x0016.
  EXPECT_EQ(ReadHostU32(kValeurMot), 0x00AB0016u);
  for (uint32_t site : kValeursOctets) EXPECT_EQ(*Host(site), 1) << std::hex << site;
  EXPECT_EQ(cf_txtRegion, HostAddress(kTexteRegion));
  EXPECT_EQ(cf_txtConn, HostAddress(kTexteConn));
  EXPECT_EQ(cf_pageFn, HostAddress(kPageRoutine));
  EXPECT_EQ(cf_chargerFn, HostAddress(kPageCharger));
  // Each call lands on its stub's first instructions.
  struct Appel {
    uint32_t site;
    size_t length;
    std::vector<uint8_t> head;
  };
  const std::vector<uint8_t> pushfdCmp = {0x9C, 0x83, 0x3D};
  const std::vector<uint8_t> frame = {0x55, 0x8B, 0xEC, 0x51, 0xFF};
  // Each patched site, its patched length, and the first bytes its stub must start with; lengths
  // above 5 are padded with NOPs.
  const Appel appels[] = {{kSiteTexteItem, 7, pushfdCmp},    {kSiteRanger, 6, {0x60, 0x9C, 0xFC, 0x56, 0xE8}},
                          {kSitesPage[0], 5, frame},         {kSitesPage[1], 5, frame},
                          {kSitesPage[2], 5, frame},         {kSiteCharger, 5, {0x55, 0x8B, 0xEC, 0x51, 0xFF, 0x15}}};
  std::vector<uint8_t> after = ReadHost(0x1000, kHostImageSize);
  for (const Appel& a : appels) {
    ASSERT_EQ(*Host(a.site), 0xE8) << std::hex << a.site;
    for (size_t i = 5; i < a.length; ++i) EXPECT_EQ(*Host(a.site + i), 0x90) << std::hex << a.site;
    EXPECT_EQ(0, std::memcmp(reinterpret_cast<const void*>(CallTarget(a.site)), a.head.data(), a.head.size()))
        << std::hex << a.site;
    // Puts the snapshot's bytes back into the copy at each expected patch, so only unexpected
    // changes remain for the final comparison.
    std::memcpy(&after[a.site - 0x1000], &(*g_before)[a.site - 0x1000], a.length);
  }
  // The page-text case now points at code with the same head as the item-text stub.
  EXPECT_EQ(0, std::memcmp(reinterpret_cast<const void*>(static_cast<uintptr_t>(ReadHostU32(kCaseTexte))),
                           pushfdCmp.data(), pushfdCmp.size()));
  EXPECT_EQ(CallTarget(kSiteReception), reinterpret_cast<uintptr_t>(&ConnFilter_Reception));
  // The four-byte words the module may rewrite, restored in the copy like the call sites. These
  // are the filter word and the kick table slot.
  for (uint32_t site : {kValeurMot, kCaseTexte, kSiteReception + 1, kFilterWord, kKickTable + 0x78}) {
    std::memcpy(&after[site - 0x1000], &(*g_before)[site - 0x1000], 4);
  }
  for (uint32_t site : kValeursOctets) after[site - 0x1000] = (*g_before)[site - 0x1000];
  // Vector equality compares the whole image except what was restored above.
  EXPECT_TRUE(after == *g_before) << "another host byte changed";
}

// Each of the menu part's twelve sites in turn holding other bytes, the others as the
// host has them: nothing of the menu part is written. The receive call led elsewhere (as
// another plug-in's hook would) counts too: no minimum is offered that no gate enforces.
TEST_F(ConnFilterModule, TheMenuPartWritesNothingWhenOneOfItsTwelveSitesHoldsOtherBytes) {
  // The gate's current bytes, so the reception call can be put back after the rows rewrite it.
  const std::vector<uint8_t> gate = ReadHost(kSiteReception, 5);
  const std::vector<uint8_t> menuAdd = ReadHost(kMenuAdd, kMenuAddBytes.size());
  const std::vector<uint8_t> menuSet = ReadHost(kMenuSet, kMenuSetBytes.size());
  const auto other = [](uint32_t site, std::vector<uint8_t> bytes) {
    return [site, bytes] { WriteHost(site, bytes); };
  };
  struct Row {
    const char* site;
    std::function<void()> change;
  };
  const Row rows[] = {
      {"value word", other(kValeurMot, {0x16, 0x00, 0xAC, 0x00})},
      {"first value byte", other(kValeursOctets[0], {2})},
      {"second value byte", other(kValeursOctets[1], {2})},
      {"third value byte", other(kValeursOctets[2], {2})},
      {"item text", other(kSiteTexteItem + 3, {0x6D})},
      {"validation", other(kSiteRanger + 1, {0xBF})},
      {"page-text case", [] { WriteHostU32(kCaseTexte, HostAddress(kTexteConn)); }},
      {"page call", other(kSitesPage[1], Call(kSitesPage[1], kPageRoutine + 0x10))},
      {"load call", other(kSiteCharger, Call(kSiteCharger, kPageCharger + 0x10))},
      {"GameMenuAddEntry", other(kMenuAdd + 4, {0x53})},
      {"GameMenuSetEntry", other(kMenuSet + 5, {0x30})},
      {"receive call", other(kSiteReception, Call(kSiteReception, kReception + 0x10))},
  };
  for (const Row& row : rows) {
    // Each row starts from the full stock layout, including the host's own receive call, before
    // changing one site.
    LayRoomPage();
    WriteHost(kMenuAdd, menuAdd);
    WriteHost(kMenuSet, menuSet);
    WriteHost(kSiteReception, Call(kSiteReception, kReception));
    row.change();
    // The window 0x6F0000 to 0x720000 covers every room-page site, so any write there by the menu
    // part shows.
    const std::vector<uint8_t> before = ReadHost(0x6F0000, 0x30000);
    EXPECT_EQ(::connfilter::PoserMenu(), 0) << row.site;
    EXPECT_TRUE(ReadHost(0x6F0000, 0x30000) == before) << row.site;
  }
  // Every site as the host has it: the part goes in.
  LayRoomPage();
  WriteHost(kMenuAdd, menuAdd);
  WriteHost(kMenuSet, menuSet);
  WriteHost(kSiteReception, Call(kSiteReception, kReception));
  EXPECT_EQ(::connfilter::PoserMenu(), 1);
  // Without this, later tests' receives would go straight to the host and skip the gate.
  WriteHost(kSiteReception, gate);
}

TEST_F(ConnFilterModule, TheCreationPageGetsItsItemAndTheValidatedChoiceIsPublished) {
  RoomPage room;
  room.Build(3, 2, {0, 1, 2});
  // Kind 3 with flag 0 is taken as the creation page.
  cf_apresPage(room.Address(), 0);
  EXPECT_EQ(cf_pageCreer, 1u);
  ASSERT_EQ(g_seen.menuAdds.size(), 1u) << "no choice of value 3 yet";
  // Added as page, item 68, value 3, -1 and 77, because the listed choices stop at 2.
  EXPECT_EQ(g_seen.menuAdds[0], (std::vector<uintptr_t>{room.Address(), 68, 3, 0xFFFFFFFF, 77}));
  cf_ranger(room.Address());
  EXPECT_EQ(room.Stored(), 2u);
  EXPECT_TRUE(Logged(R"(ConnFilter validation connexion 2 0 0)")) << Log();
  room.Build(3, 3, {0, 1, 2, 3});
  // A non-zero flag is not the creation page even with kind 3, so validation below leaves 0.
  cf_apresPage(room.Address(), 1);
  EXPECT_EQ(cf_pageCreer, 0u) << "a non-zero flag";
  cf_ranger(room.Address());
  EXPECT_EQ(room.Stored(), 0u) << "not the creation page";
  // Value 3 is now among the choices, so no second item is added.
  cf_apresPage(room.Address(), 0);
  EXPECT_EQ(g_seen.menuAdds.size(), 1u) << "the item is there";
  Publish(3);
  EXPECT_EQ(LobbyKey(), "3");
  EXPECT_TRUE(Logged(R"(ConnFilter salon_cree barres 3 0 0)")) << Log();
  Publish(1);
  EXPECT_EQ(LobbyKey(), "5");

  RoomPage other;
  other.Build(2, 1, {0, 1, 2, 3});
  cf_apresPage(other.Address(), 0);
  // On a page of kind 2, loading sets item 68 to 3 instead of adding it.
  cf_apresCharger(other.Address());
  ASSERT_EQ(g_seen.menuSets.size(), 1u);
  EXPECT_EQ(g_seen.menuSets[0], (std::vector<uintptr_t>{other.Address(), 68, 3}));
}

TEST_F(ConnFilterModule, AJoinerIsHeldPingedAndReleasedByteForByte) {
  Publish(3);  // 3 bars
  const uint64_t joiner = kJoiner + 1;
  const Packet join{joiner, 11, 0x1234, Pattern(300, 7)};
  Hold(joiner, join);
  EXPECT_TRUE(Logged(R"(ConnFilter porte joueur/bloque \d+ 0 0)")) << Log();
  // Replies at 100 ms measure 4 bars, at least the 3 published.
  for (int i = 0; i < 4; ++i) PingAndAnswer(joiner, 100);  // 4 bars
  EXPECT_EQ(Receive().result, 0u) << "still held until the tick decides";
  ConnFilter_Tic();
  EXPECT_TRUE(Logged(R"(ConnFilter porte accepte joueur \d+ 0 0)")) << Log();
  const Received released = Receive();
  ASSERT_EQ(released.result, 1u);
  EXPECT_EQ(released.packet.peer, joiner);
  EXPECT_EQ(released.packet.type, 11u);
  EXPECT_EQ(released.packet.extra, 0x1234u);
  // The held packet comes back with the original sender, type, extra word and all 300 bytes.
  EXPECT_EQ(released.packet.bytes, join.bytes);
  EXPECT_EQ(Receive().result, 0u) << "delivered once";
}

TEST_F(ConnFilterModule, ASlowJoinerIsNoticedBlockedBothWaysAndItsSessionClosedTwoSecondsLater) {
  Publish(3);
  const uint64_t joiner = kJoiner + 2;
  Refuse(joiner);
  ASSERT_EQ(g_seen.sent.size(), 1u);
  EXPECT_EQ(g_seen.sent[0].member, joiner);
  EXPECT_EQ(g_seen.sent[0].type, 3u);
  // The refusal notice is a type 3 send of four zero bytes on the session object.
  EXPECT_EQ(g_seen.sent[0].bytes, std::string(4, '\0'));
  EXPECT_EQ(g_seen.sent[0].session, reinterpret_cast<uintptr_t>(g_session));
  EXPECT_TRUE(Logged(R"(ConnFilter porte refuse joueur \d+ 0 0)")) << Log();
  EXPECT_TRUE(Logged(R"(ConnFilter bloque nombre 1 0 0)")) << Log();
  EXPECT_EQ(Receive().result, 0u) << "nothing released";

  void* net = s::Networking();
  auto send = [&](uint64_t to) {
    const char bytes[] = "hi";
    // Sends through the fake Steam networking interface, as the host would.
    return s::Call<bool>(net, s::networking::SendP2PPacket, to, static_cast<const void*>(bytes), 2u, 0, 0);
  };
  auto taken = [] {
    uint64_t to = 0;
    int channel = 0;
    char data[16];
    // Returns the size of the next packet the fake actually sent, or -1 when none is left.
    return Control<int (*)(uint64_t*, int*, void*, uint32_t)>("FakeSteam_TakeSent")(&to, &channel, data, 16);
  };
  auto closed = [] {
    uint64_t ids[64];
    const int n = Control<int (*)(uint64_t*, int)>("FakeSteam_ClosedSessions")(ids, 64);
    return std::vector<uint64_t>(ids, ids + (n < 64 ? n : 64));
  };
  auto read = [&](uint64_t* from) {
    char data[16];
    uint32_t size = 99;
    return s::Call<bool>(net, s::networking::ReadP2PPacket, static_cast<void*>(data), 16u, &size, from, 0);
  };
  EXPECT_TRUE(send(joiner));
  EXPECT_EQ(taken(), 2) << "its traffic flows until its session is closed";
  const size_t before = closed().size();
  // The session is closed 2000 ms after the refusal: 1999 is not enough, one more millisecond is.
  g_now += 1999;
  ConnFilter_Tic();
  EXPECT_EQ(closed().size(), before);
  g_now += 1;
  ConnFilter_Tic();
  ASSERT_EQ(closed().size(), before + 1);
  EXPECT_EQ(closed().back(), joiner);

  EXPECT_TRUE(send(joiner)) << "the host sees a send that worked";
  // The send reports success to the caller, yet the fake receives nothing for the blocked member.
  EXPECT_EQ(taken(), -1) << "nothing left for the blocked member";
  EXPECT_TRUE(send(kOther));
  EXPECT_EQ(taken(), 2);
  const auto deliver = Control<void (*)(uint64_t, int, const void*, uint32_t)>("FakeSteam_Deliver");
  deliver(joiner, 0, "xy", 2);
  uint64_t from = 5;
  EXPECT_FALSE(read(&from));
  // A read that drops the blocked member's packet reports nothing and clears the sender.
  EXPECT_EQ(from, 0u);
  deliver(kOther, 0, "xy", 2);
  EXPECT_TRUE(read(&from));
  EXPECT_EQ(from, kOther);
  uint64_t request = joiner;
  // Callback 1202 carries a session request from the blocked member.
  Control<int (*)(int, void*)>("FakeSteam_Dispatch")(1202, &request);
  EXPECT_EQ(closed().size(), before + 2) << "a session request of the blocked member is closed";
}

TEST_F(ConnFilterModule, AJoinPacketOneByteOverTheHeldSizeReachesTheHostWholeAndTheJoinerIsStillMeasured) {
  Publish(3);
  const uint64_t joiner = kJoiner + 5;
  SetEntries(g_memberTable, {{0, kSelf}, {-1, joiner}});
  // 1501 bytes, one above the 1500 the gate holds.
  const Packet big{joiner, 12, 0x55, Pattern(1501, 9)};
  g_seen.incoming.push_back(big);
  const Received passed = Receive();
  ASSERT_EQ(passed.result, 1u) << "never swallowed without being held";
  EXPECT_EQ(passed.packet.peer, joiner);
  EXPECT_EQ(passed.packet.type, 12u);
  EXPECT_EQ(passed.packet.extra, 0x55u);
  EXPECT_EQ(passed.packet.bytes, big.bytes);
  EXPECT_TRUE(Logged(R"(ConnFilter porte joueur/bloque (\d+) 0 0)")) << Log();
  EXPECT_TRUE(Logged(R"(ConnFilter porte trop_grand_livre joueur/taille \d+ 1501 0)")) << Log();
  bool measured = false;
  // The oversize packet passes through, but the joiner's record stays and keeps being measured.
  for (const ConnFilter_Joueur& j : ConnFilter_EtatCourant().joueurs) measured = measured || j.id == joiner;
  EXPECT_TRUE(measured) << "the joiner keeps its record";

  const Packet next{joiner, 12, 0x56, Pattern(1500, 4)};
  g_seen.incoming.push_back(next);
  // The next packet at the held limit is held on the same record.
  EXPECT_EQ(Receive().result, 0u) << "1500 bytes: held";
  for (int i = 0; i < 4; ++i) PingAndAnswer(joiner, 100);
  ConnFilter_Tic();
  const Received released = Receive();
  ASSERT_EQ(released.result, 1u);
  EXPECT_EQ(released.packet.bytes, next.bytes);
}

// Refused, the joiner is blocked: every packet it sends after that, whatever its size,
// makes a new record that the next tick refuses, and none reaches the host.
TEST_F(ConnFilterModule, ARefusedJoinersPacketsOfEverySizeNeverReachTheHost) {
  Publish(3);
  const uint64_t joiner = kJoiner + 7;
  Refuse(joiner);
  ASSERT_TRUE(ConnFilter_EstBloque(ConnFilter_EtatCourant().blocage, joiner));
  const size_t refusals = Count("ConnFilter porte refuse joueur ");
  const size_t delivered = Count("ConnFilter porte trop_grand_livre ");
  // Sizes at, above and far above the held limit; 65536 fills Receive's buffer exactly.
  for (size_t size : {size_t{1500}, size_t{1501}, size_t{65536}}) {
    g_seen.incoming.push_back({joiner, 12, 0x57, Pattern(size, 5)});
    EXPECT_EQ(Receive().result, 0u) << size;
    g_seen.incoming.push_back({joiner, 12, 0x58, Pattern(size, 6)});
    EXPECT_EQ(Receive().result, 0u) << size << ", on its record";
    // Each tick refuses the new record at once, adding one refusal per size.
    ConnFilter_Tic();
    EXPECT_EQ(Receive().result, 0u) << size << ": nothing released";
  }
  EXPECT_EQ(Count("ConnFilter porte refuse joueur "), refusals + 3) << Log();
  // A blocked member's oversize packets are not passed through either.
  EXPECT_EQ(Count("ConnFilter porte trop_grand_livre "), delivered) << Log();
}

TEST_F(ConnFilterModule, ASilentJoinerIsAcceptedAfterFiveSeconds) {
  // Choice 1 publishes 5 bars.
  Publish(1);  // 5 bars
  const uint64_t joiner = kJoiner + 3;
  const Packet join{joiner, 12, 9, Pattern(1500, 3)};
  Hold(joiner, join);
  const uint32_t start = g_now;
  int pings = 0;
  // 100 ticks 50 ms apart cover 0 to 4950 ms with no reply, and the packet stays held throughout.
  for (; g_now - start < 5000; g_now += 50) {
    ConnFilter_Tic();
    for (const Sent& sent : g_seen.sent) pings += sent.type == 4 ? 1 : 0;
    g_seen.sent.clear();
    ASSERT_EQ(Receive().result, 0u) << g_now - start;
  }
  // A ping every 250 ms over 5000 ms makes 20.
  EXPECT_EQ(pings, 20) << "every 250 ms";
  // At 5000 ms the tick releases the silent joiner anyway.
  ConnFilter_Tic();
  const Received released = Receive();
  ASSERT_EQ(released.result, 1u);
  EXPECT_EQ(released.packet.bytes, join.bytes);
}

TEST_F(ConnFilterModule, AReplyNeverAskedForChangesNothing) {
  Publish(3);
  const uint64_t joiner = kJoiner + 4;
  Hold(joiner, {joiner, 11, 0, "join"});
  ConnFilter_Tic();
  const uint32_t stamp = PingSent(joiner);
  g_now += 300;
  auto samples = [&] {
    for (const ConnFilter_Joueur& j : ConnFilter_EtatCourant().joueurs)
      if (j.id == joiner) return j.echantillons;
    // 99 stands for "no record", so a lost record also fails the checks.
    return 99u;
  };
  // An older time, one past the stamp, and a recent time that was never sent. Each reply still
  // reaches the host but adds no sample.
  for (uint32_t forged : {stamp - 250, stamp + 1, g_now - 5}) {
    g_seen.incoming.push_back({joiner, 5, 0, Stamp(forged)});
    EXPECT_EQ(Receive().result, 1u);
  }
  EXPECT_EQ(samples(), 0u);
  g_seen.incoming.push_back({joiner, 5, 0, Stamp(stamp)});
  // The genuine stamp sent twice.
  g_seen.incoming.push_back({joiner, 5, 0, Stamp(stamp)});
  Receive();
  Receive();
  EXPECT_EQ(samples(), 1u) << "a stamp counts once";
}

TEST_F(ConnFilterModule, TheKickIsFinalAndThe17thStillRemovesWithoutBeingListed) {
  // The kick hook goes in at the tick, as the log line and the replaced kick table slot show.
  ConnFilter_Tic();
  EXPECT_TRUE(Logged(R"(ConnFilter chasser pose 1 0 0)")) << Log();
  EXPECT_NE(ReadHostU32(kKickTable + 0x78), HostAddress(kKickRoutine));
  std::vector<std::pair<int32_t, uint64_t>> members;
  for (int32_t i = 1; i <= 17; ++i) members.emplace_back(i, kJoiner + 100 + i);
  SetEntries(g_kickObject, members);
  const uintptr_t kick = reinterpret_cast<uintptr_t>(g_kickObject);
  alignas(16) static uint8_t dialog[0x20];
  alignas(16) static uint8_t frame[0x10];
  // The kick routine finds the dialog through the word at frame+8, which points 56 bytes into it.
  PutU32(frame + 8, Narrow(dialog) + 56);
  // A return address other than the Kick button's leaves the kick to the host, which returns 1.
  EXPECT_EQ(cf_ejecter(kick, 1, HostAddress(kKickButton) + 1, reinterpret_cast<uintptr_t>(frame)), 1u)
      << "not the Kick button";
  // Member 99 is not in the kick object's table, so the kick is refused and logged.
  EXPECT_EQ(cf_ejecter(kick, 99, HostAddress(kKickButton), reinterpret_cast<uintptr_t>(frame)), 1u);
  EXPECT_TRUE(Logged(R"(ConnFilter chasser refuse membre 99 0 0)")) << Log();
  for (uint32_t i = 1; i <= 17; ++i) {
    PutU32(dialog + 8, 0x20);
    dialog[0xC] = 1;
    g_seen = {};
    // 0 means the module took the kick over from the host.
    ASSERT_EQ(cf_ejecter(kick, i, HostAddress(kKickButton), reinterpret_cast<uintptr_t>(frame)), 0u) << i;
    ConnFilter_Tic();
    EXPECT_EQ(dialog[0xC], 0) << "the dialog closed";
    // The removal waits for the tick after the one that closes the dialog.
    ConnFilter_Tic();
    EXPECT_TRUE(g_seen.removed.empty()) << i;
    ConnFilter_Tic();
    ASSERT_EQ(g_seen.removed.size(), 1u) << i;
    EXPECT_EQ(g_seen.removed[0].first, reinterpret_cast<uintptr_t>(g_session));
    // Each kicked member is removed through the host's session routine and also gets the type 3
    // notice.
    EXPECT_EQ(g_seen.removed[0].second, kJoiner + 100 + i);
    ASSERT_EQ(g_seen.sent.size(), 1u) << i;
    EXPECT_EQ(g_seen.sent[0].type, 3u);
  }
  // The block list stops at 16; the 17th member is removed but never listed.
  EXPECT_TRUE(Logged(R"(ConnFilter bloque nombre 16 0 0)")) << Log();
  EXPECT_FALSE(Logged(R"(ConnFilter bloque nombre 17 )")) << Log();
  EXPECT_TRUE(Logged(R"(ConnFilter chasser membre 17 0 0)")) << Log();

  // A kicked member that comes back with a join is held and refused at once.
  SetEntries(g_memberTable, {{-1, kJoiner + 105}});
  g_seen = {};
  g_seen.incoming.push_back({kJoiner + 105, 11, 0, "again"});
  EXPECT_EQ(Receive().result, 0u);
  // The trailing 1 marks the returning member as already blocked.
  EXPECT_TRUE(Logged(R"(ConnFilter porte joueur/bloque \d+ 1 0)")) << Log();

  const size_t emptied = Count("ConnFilter blocage_vide 0 0 0");
  // A new lobby empties the block list at the next tick.
  SetLobby(++g_lobby);
  ConnFilter_Tic();
  EXPECT_EQ(Count("ConnFilter blocage_vide 0 0 0"), emptied + 1);
  EXPECT_FALSE(ConnFilter_EstBloque(ConnFilter_EtatCourant().blocage, kJoiner + 105));
}

TEST_F(ConnFilterModule, AMemberNotOwningTheLobbyHoldsNothingAndFollowsItsKey) {
  Publish(3);
  const uint64_t lobby = ++g_lobby;
  // kOther owns this lobby, so this side does not hold joiners or handle kicks.
  Control<void (*)(uint64_t, uint64_t, int)>("FakeSteam_AddLobby")(lobby, kOther, 4);
  SetLobby(lobby);
  const uint64_t joiner = kJoiner + 6;
  SetEntries(g_memberTable, {{-1, joiner}});
  g_seen.incoming.push_back({joiner, 11, 0, "join"});
  EXPECT_EQ(Receive().result, 1u);
  // Declined (1) even with a null frame, since there is nothing owned to kick from.
  EXPECT_EQ(cf_ejecter(reinterpret_cast<uintptr_t>(g_kickObject), 1, HostAddress(kKickButton), 0), 1u);
  struct Cas {
    const char* key;
    uint32_t word;
  };
  // 7 is written first so every row shows a value the module itself wrote.
  WriteHostU32(kFilterWord, 7);
  // Each row pairs a published key with the word expected in the filter word afterwards. Absent,
  // negative and non-numeric keys are included.
  for (const Cas& c : {Cas{"4", 2}, Cas{"-1", 2}, Cas{"", 2}, Cas{"9", 1}, Cas{"abc", 0}, Cas{"3", 3}}) {
    s::Call<bool>(s::Matchmaking(), s::matchmaking::SetLobbyData, lobby, "tvl_min_bars", c.key);
    // The clock moves 500 ms across two ticks before each check.
    g_now += 499;
    ConnFilter_Tic();
    g_now += 1;
    ConnFilter_Tic();
    EXPECT_EQ(ReadHostU32(kFilterWord), c.word) << '"' << c.key << '"';
  }
}

}  // namespace
}  // namespace vesk::test::connfilter
