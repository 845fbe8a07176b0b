// VeskTools loaded into a host on the supported build, with the fake steam_api.dll: the
// frame starts the Lobby module, which takes the menu table's entries and the invite
// slots on their stock routines and hooks the three routines on their stock first
// bytes; the host's calls through them then reach the invited lobby, the chosen room
// type and Steam's overlay, and, the menu resource's digest being unrecorded, the
// host's own menu routine.
#include <gtest/gtest.h>

#include "common/host/host_game.h"
#include "common/memory/memory_region.h"
#include "common/steam/steam_access.h"
#include "tests/core/vesktools_host.h"
#include "tests/core_lobby/lobby_host.h"

namespace vesk::test::lobby {
namespace {

// Lobbies for the join-request test: C gets limit 5, D limit 0.
constexpr uint64_t kLobbyC = 0x018600000000C0C0ull;
constexpr uint64_t kLobbyD = 0x018600000000D0D0ull;

class LobbyLoaded : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The image is snapshotted after laying the host and before the fake Steam and the plug-in
    // load. Every later comparison is therefore with the bytes before installation.
    WriteStockIdentity();
    LayLobbyHost();
    before_ = new std::vector<uint8_t>(ReadHost(0x1000, kHostImageSize));
    ASSERT_NE(LoadLibraryW(WindowsPath(FAKE_STEAM_DLL).c_str()), nullptr);
    // Limits read by later tests: A's 6 becomes the received capacity.
    AddLobby(kLobbyA, 6);
    AddLobby(kLobbyB, 3);
    game_ = new GameFolder;
    plugin_ = LoadVeskTools(*game_,
                            "[VeskTools]\r\nLog=1\r\nGamepad=0\r\n" + kSlotModulesOff);
    ASSERT_NE(plugin_, nullptr);
    // The module's last install line; waiting for it means installation has finished before any
    // test runs.
    ASSERT_TRUE(WaitUntil([] { return LogHas(*game_, "Lobby liste_mondiale_accroche"); }, 60000))
        << VeskToolsLog(*game_);
  }

  // No clock is set here: the loaded plug-in's waits run on real time.
  void SetUp() override {
    g_seen = {};
    g_lobbyObject = {};
  }

  // True for addresses in [base, base + ImageSize(base)), the plug-in's image.
  static bool InPlugin(uintptr_t address) {
    const auto base = reinterpret_cast<uintptr_t>(plugin_);
    return address >= base && address < base + ImageSize(base);
  }

  // Shared by every test of the suite, set once in SetUpTestSuite and never freed.
  static GameFolder* game_;
  static HMODULE plugin_;
  static std::vector<uint8_t>* before_;
};
GameFolder* LobbyLoaded::game_ = nullptr;
HMODULE LobbyLoaded::plugin_ = nullptr;
std::vector<uint8_t>* LobbyLoaded::before_ = nullptr;

TEST_F(LobbyLoaded, EveryPartInstallsOnItsStockBytesAndNothingElseChanges) {
  // On stock bytes all parts install: every result is 1, unlike the module test's refusals.
  for (const char* line : {"debut 1\\.0\\.4 0", "menu_natif 1", "envoi_invitation 1", "reception_invitation 1",
                           "jonction 1", "salon_prive 1", "callbacks 1", "liste_mondiale_accroche 1"}) {
    EXPECT_TRUE(LogHas(*game_, std::string(R"(t=\d+ Lobby )") + line + R"( 0 0\r?\n)")) << line << "\n"
                                                                                         << VeskToolsLog(*game_);
  }
  EXPECT_TRUE(InPlugin(ReadHostU32(kSendSlot)));
  EXPECT_TRUE(InPlugin(ReadHostU32(kRecvSlot)));
  std::vector<uint8_t> after = ReadHost(0x1000, kHostImageSize);
  for (uint32_t site : {kJoin, kRoomCreate, kLobbyCreate}) {
    const std::vector<uint8_t> bytes = ReadHost(site, kEntryLength);
    // Each hook is a 0xE9 jump with a rel32 operand, followed by a 0x90 at byte 5. Its target is
    // site + 5 + rel: for example rel 0x100 at a site S lands at S + 0x105, which must be in the
    // plug-in.
    EXPECT_EQ(bytes[0], 0xE9) << std::hex << site;
    EXPECT_EQ(bytes[5], 0x90) << std::hex << site;
    int32_t rel = 0;
    std::memcpy(&rel, bytes.data() + 1, sizeof rel);
    EXPECT_TRUE(InPlugin(HostAt(site) + 5 + rel)) << std::hex << site;
    std::memcpy(&after[site - 0x1000], &(*before_)[site - 0x1000], kEntryLength);
  }
  EXPECT_TRUE(InPlugin(ReadHostU32(kMenuTable + kMenuEntryA)));
  // Entries +0x20 and +0x24: executable copies of routines B and C, outside the plug-in.
  for (const auto& [entry, routine] : {std::pair{kMenuEntryB, &kRoutineB}, std::pair{kMenuEntryC, &kRoutineC}}) {
    // Entries B and C point at executable copies outside the plug-in, protected PAGE_EXECUTE_READ.
    // Only the bytes before the first operand are compared with the stock routine.
    const uintptr_t clone = HostPointer(ReadHostU32(kMenuTable + entry));
    EXPECT_FALSE(InPlugin(clone)) << std::hex << entry;
    MEMORY_BASIC_INFORMATION region{};
    ASSERT_NE(VirtualQuery(reinterpret_cast<const void*>(clone), &region, sizeof region), 0u);
    EXPECT_EQ(region.Protect, static_cast<DWORD>(PAGE_EXECUTE_READ)) << std::hex << entry;
    const uint32_t head = routine->operands.front().at;  // the bytes before the first operand
    EXPECT_EQ(0, std::memcmp(reinterpret_cast<const void*>(clone), Host(routine->offset), head)) << std::hex << entry;
  }
  // The slots and entries the install rewrites, including the frame's GameTickSlot, are restored.
  // Only they may differ from the snapshot.
  for (uint32_t slot : {kSendSlot, kRecvSlot, game::GameTickSlot, kMenuTable + kMenuEntryA, kMenuTable + kMenuEntryB,
                        kMenuTable + kMenuEntryC}) {
    std::memcpy(&after[slot - 0x1000], &(*before_)[slot - 0x1000], 4);
  }
  EXPECT_TRUE(after == *before_) << "another host byte changed";
}

// The shipped plug-in knows no digest of the menu resource: the host's routine builds
// its own menu, on its own resource, and its result goes back.
TEST_F(LobbyLoaded, TheMenuEntryLeavesTheMenuToTheHostsRoutine) {
  alignas(16) static uint8_t resource[472];
  alignas(16) static uint8_t object[0x80];
  const uint32_t pointer = Narrow(resource);
  // The object carries the resource's 32-bit address at kMenuResource. The host routine reads it
  // there and returns it.
  std::memcpy(object + kMenuResource, &pointer, sizeof pointer);
  const auto entry =
      reinterpret_cast<uint32_t (*)(uintptr_t, uintptr_t)>(HostPointer(ReadHostU32(kMenuTable + kMenuEntryA)));
  g_menuSeen = {};
  const uintptr_t p = reinterpret_cast<uintptr_t>(resource) + 0x10;
  // The entry is called directly. Its result is the host routine's, and the fake records the same
  // object, argument and resource.
  EXPECT_EQ(entry(reinterpret_cast<uintptr_t>(object), p), pointer);
  EXPECT_EQ(g_menuSeen.calls, 1);
  EXPECT_EQ(g_menuSeen.object, reinterpret_cast<uintptr_t>(object));
  EXPECT_EQ(g_menuSeen.argument, p);
  EXPECT_EQ(g_menuSeen.resource, pointer);
  EXPECT_TRUE(LogHas(*game_, R"(t=\d+ Lobby menu_ressource_inattendue -> menu d'origine 0 0 0\r?\n)"))
      << VeskToolsLog(*game_);
}

TEST_F(LobbyLoaded, AReceivedInvitationSendsTheJoinToTheInvitedLobby) {
  g_lobbyObject.Set(0xA0, 4);
  g_lobbyObject.Set64(0xA8, kLobbyA);
  alignas(16) static uint8_t receiver[0x40];
  // The handler replaces the preset capacity 4 with 6, kLobbyA's limit. The log line is then
  // awaited.
  EXPECT_EQ(CallReceiveSlot(reinterpret_cast<uintptr_t>(receiver), 1, 2), kReceiveResult);
  EXPECT_EQ(g_seen.receiveCalls, 1);
  EXPECT_EQ(g_lobbyObject.U32(0xA0), 6u);
  ASSERT_TRUE(WaitUntil([] { return LogHas(*game_, R"(Lobby invitation_recue capacite 6 0 0)"); }, kGenerousWaitMs))
      << VeskToolsLog(*game_);

  alignas(8) static uint8_t record[16];
  std::memcpy(record + 8, &kLobbyB, sizeof kLobbyB);
  static uint32_t cell = Narrow(record);
  // The record names kLobbyB, but the invitation sends the host's join routine to kLobbyA. The
  // cell's address passes through unchanged.
  EXPECT_EQ(CallEntry(kJoin, reinterpret_cast<uintptr_t>(&cell)), kRoutineResult);
  EXPECT_EQ(g_seen.joinCalls, 1);
  EXPECT_EQ(g_seen.joinArgument, reinterpret_cast<uintptr_t>(&cell));
  EXPECT_EQ(g_seen.joinLobby, kLobbyA);
  EXPECT_TRUE(LogHas(*game_, R"(t=\d+ Lobby jonction_vers_salon_invite deja_le_bon_salon 0 0 0\r?\n)"))
      << VeskToolsLog(*game_);

  // With the invitation consumed, the same record now reaches the host with kLobbyB.
  std::memcpy(record + 8, &kLobbyB, sizeof kLobbyB);
  CallEntry(kJoin, reinterpret_cast<uintptr_t>(&cell));
  EXPECT_EQ(g_seen.joinLobby, kLobbyB) << "a join without an invitation goes where the host sends it";
}

TEST_F(LobbyLoaded, TheLobbyCreationGetsTheRoomTypeChosenOnTheRoomPage) {
  // Before any room exists, the host's argument 2 passes through.
  EXPECT_EQ(CallEntry(kLobbyCreate, 2), kRoutineResult);
  EXPECT_EQ(g_seen.lobbyCreateArgument, 2u) << "no room created yet";
  alignas(16) static uint8_t room[0x40];
  const uint32_t x = 0, y = 5;  // friends
  std::memcpy(room, &x, sizeof x);
  std::memcpy(room + 0x38, &y, sizeof y);
  // The room fields set to 0 and 5 make the module log type 1. The next lobby creation then
  // receives 1 in place of 2.
  EXPECT_EQ(CallEntry(kRoomCreate, reinterpret_cast<uintptr_t>(room)), kRoutineResult);
  EXPECT_EQ(g_seen.roomArgument, reinterpret_cast<uintptr_t>(room));
  EXPECT_TRUE(LogHas(*game_, R"(t=\d+ Lobby creation_salon type\(0=prive,1=amis,2=public\) 1 0 0\r?\n)"))
      << VeskToolsLog(*game_);
  EXPECT_EQ(CallEntry(kLobbyCreate, 2), kRoutineResult);
  EXPECT_EQ(g_seen.lobbyCreateCalls, 2);
  EXPECT_EQ(g_seen.lobbyCreateArgument, 1u);
}

TEST_F(LobbyLoaded, TheInviteButtonOpensTheOverlayDialogForTheCurrentLobby) {
  // The lobby at +0xB0 is the one the overlay dialog opens for. The screen's word at +0x4844 is
  // -1, the state the log line names as expected.
  g_lobbyObject.Set64(0xB0, kLobbyB);
  alignas(16) static uint8_t screen[0x4900];
  const int32_t waiting = -1;
  std::memcpy(screen + 0x4844, &waiting, sizeof waiting);
  const auto object = reinterpret_cast<uintptr_t>(screen);
  // The host's call passes through with its object and arguments, and its result comes back.
  EXPECT_EQ(CallSendSlot(object, 0xAC, 5, 6), kInviteResult);
  EXPECT_EQ(g_seen.inviteCalls, 1);
  EXPECT_EQ(g_seen.inviteArgs[0], object);
  EXPECT_EQ(g_seen.inviteArgs[1], 0xACu);
  EXPECT_EQ(g_seen.inviteArgs[3], 6u);
  EXPECT_EQ(SteamControl<uint64_t (*)()>("FakeSteam_LastInviteDialog")(), kLobbyB);
  EXPECT_TRUE(LogHas(*game_, R"(t=\d+ Lobby bouton_inviter etat\(-1 attendu\) -1 0 0\r?\n)")) << VeskToolsLog(*game_);
  EXPECT_TRUE(LogHas(*game_, R"(t=\d+ Lobby invitation_fenetre_ouverte 1 0 0\r?\n)")) << VeskToolsLog(*game_);
}

TEST_F(LobbyLoaded, ASearchWithItsOwnDistanceFilterIsLeftAloneOneWithoutGetsTheWorld) {
  namespace m = steam::matchmaking;
  void* matchmaking = steam::Matchmaking();
  auto filter = [] { return SteamControl<int (*)()>("FakeSteam_DistanceFilter")(); };
  // A search with its own filter keeps it (1, then 0). The search after each falls back to 3, so
  // the replacement is applied per request. The log line appears only once.
  steam::Call<void>(matchmaking, m::AddRequestLobbyListDistanceFilter, 1);
  steam::Call<uint64_t>(matchmaking, m::RequestLobbyList);
  EXPECT_EQ(filter(), 1);
  steam::Call<uint64_t>(matchmaking, m::RequestLobbyList);
  EXPECT_EQ(filter(), 3);
  steam::Call<void>(matchmaking, m::AddRequestLobbyListDistanceFilter, 0);
  steam::Call<uint64_t>(matchmaking, m::RequestLobbyList);
  EXPECT_EQ(filter(), 0);
  steam::Call<uint64_t>(matchmaking, m::RequestLobbyList);
  EXPECT_EQ(filter(), 3);
  const std::string log = VeskToolsLog(*game_);
  EXPECT_EQ(Count(log, "Lobby liste_salons_mondiale 1 0 0"), 1u) << log;
}

// Steam runs its callbacks on the host's main loop: the request is dispatched there.
std::atomic<int> g_dispatches{0};
// Written on the test thread before the flag is raised, and read by the loop thread in
// DispatchOnce.
JoinRequested g_request;
void DispatchOnce() {
  // exchange(0) clears the flag as it reads it, so each g_dispatches = 1 causes exactly one
  // dispatch, on the host loop's thread.
  if (g_dispatches.exchange(0) == 1) Dispatch(333, &g_request);
}

TEST_F(LobbyLoaded, JoinRequestsAreAcceptedAtOnceOrAfterThreeSecondsWithoutTheirData) {
  // Waits until the frame's tick runs, since acceptance after the wait needs ticks.
  ASSERT_TRUE(WaitUntil([] { return LogHas(*game_, R"(VeskTools tic 1 1 0)"); }, kGenerousWaitMs))
      << VeskToolsLog(*game_);
  AddLobby(kLobbyC, 5);
  AddLobby(kLobbyD, 0);
  SetHostTickObserver(&DispatchOnce);
  HostLoop loop;
  loop.Start();
  g_request = {kLobbyC, kOwner};
  g_dispatches = 1;
  // Limit 5 is known, so the request is accepted during its dispatch.
  ASSERT_TRUE(WaitUntil([] { return LogHas(*game_, "Lobby invitation_acceptee capacite 5 0 0"); }, kGenerousWaitMs))
      << VeskToolsLog(*game_);
  EXPECT_EQ(g_lobbyObject.U64(0xA8), kLobbyC);
  EXPECT_EQ(g_seen.acceptCalls, 1);

  g_request = {kLobbyD, kOwner};
  g_dispatches = 1;
  // kLobbyD has limit 0: the default-capacity line comes after the 3 s wait, then acceptance with
  // 8.
  ASSERT_TRUE(
      WaitUntil([] { return LogHas(*game_, "Lobby invitation_delai_capacite_par_defaut 3 0 0"); }, kGenerousWaitMs))
      << VeskToolsLog(*game_);
  ASSERT_TRUE(WaitUntil([] { return LogHas(*game_, "Lobby invitation_acceptee capacite 8 0 0"); }, kGenerousWaitMs))
      << VeskToolsLog(*game_);
  // The loop stops and the observer is removed before the object is read, so no further dispatch
  // can change it.
  loop.Stop();
  SetHostTickObserver(nullptr);
  EXPECT_EQ(g_lobbyObject.U32(0xA0), 8u);
  EXPECT_EQ(g_lobbyObject.U64(0xA8), kLobbyD);
  EXPECT_EQ(g_seen.acceptCalls, 2);
  EXPECT_EQ(g_seen.acceptArgs[0], reinterpret_cast<uintptr_t>(g_netObject));
}

}  // namespace
}  // namespace vesk::test::lobby
