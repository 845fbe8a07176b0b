/*
 * These tests check the Steam access layer against a fake steam_api DLL. The fake exports
 * FakeSteam_* control functions, which Control finds by name. The suite's one-time setup loads the
 * fake and seeds a user, a lobby and its two members. Each test then calls interface methods by
 * their index and checks what the fake answers or recorded. The fixture also compares the fake's
 * count of calls at indices outside Steam's layout before and after each test. SteamAbsent can
 * only check the unloaded case when it runs before that load; otherwise it skips.
 */
#include "common/steam/steam_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/host/host_address.h"
#include "common/host/host_game.h"
#include "testsupport/fake_host.h"

namespace vesk::test {
namespace {

namespace s = steam;

// The SteamIds cases below accept this lobby id's high word. kOwner and kSelf share a high word
// that IsLobbyId rejects.
constexpr uint64_t kLobby = 0x0186000000001234ull;
constexpr uint64_t kOwner = 0x0110000100000042ull;
constexpr uint64_t kSelf = 0x0110000100000007ull;

// Finds a FakeSteam_* export by name and casts it to F; this only works once the fake module is
// loaded.
template <typename F>
F Control(const char* name) {
  return reinterpret_cast<F>(GetProcAddress(GetModuleHandleA(s::kSteamModule), name));
}

// The host imports SteamMatchmaking itself; its import slot holds this function.
void* HostMatchmakingImport() { return s::Matchmaking(); }

// Set by OnLobbyEnter from the first 8 bytes of the payload it receives; the callback test reads
// it afterwards.
uint64_t g_seenLobby = 0;
void OnLobbyEnter(const uint8_t* payload) { std::memcpy(&g_seenLobby, payload, sizeof g_seenLobby); }

// The fake's running count of calls made at an index that is not a Steam method.
int WrongSlotCalls() { return Control<int (*)()>("FakeSteam_WrongSlotCalls")(); }

// Every call the test makes must land on a method of Steam's own layout, which the fake
// keeps apart from the client's constants.
class SteamAccess : public testing::Test {
 protected:
  void SetUp() override { wrongBefore_ = WrongSlotCalls(); }
  // The count must have risen by exactly wrongExpected_, so a single stray call fails every test
  // except one that announces it.
  void TearDown() override { EXPECT_EQ(WrongSlotCalls(), wrongBefore_ + wrongExpected_); }

  int wrongBefore_ = 0;
  int wrongExpected_ = 0;

  // Runs once before the fixture's tests. It first asserts that no Steam interface is reachable
  // yet, and only then loads the fake. The third argument to AddLobby is the value
  // GetLobbyMemberLimit answers later. The owner is added before self, so member index 1 is kSelf.
  static void SetUpTestSuite() {
    ASSERT_EQ(s::Matchmaking(), nullptr) << "steam_api.dll not loaded yet";
    ASSERT_NE(LoadLibraryW(WindowsPath(FAKE_STEAM_DLL).c_str()), nullptr);
    Control<void (*)(uint64_t, const char*)>("FakeSteam_SetSelf")(kSelf, "Me");
    Control<void (*)(uint64_t, uint64_t, int)>("FakeSteam_AddLobby")(kLobby, kOwner, 2);
    Control<void (*)(uint64_t, uint64_t, const char*)>("FakeSteam_AddMember")(kLobby, kOwner, "Owner");
    Control<void (*)(uint64_t, uint64_t, const char*)>("FakeSteam_AddMember")(kLobby, kSelf, "Me");
  }
};

// A plain TEST, so the fixture's suite setup does not run for it. It can only see the not-loaded
// state if no earlier test has loaded the module.
TEST(SteamAbsent, EverythingReadsAsNotYetAvailable) {
  if (GetModuleHandleA(s::kSteamModule)) GTEST_SKIP() << "loaded by an earlier test";
  EXPECT_EQ(s::Networking(), nullptr);
  EXPECT_EQ(s::FriendsFromClient(), nullptr);
  s::Callback callback(24, &OnLobbyEnter);
  EXPECT_FALSE(s::RegisterCallback(&callback, s::callback::kLobbyEnter));
}

TEST_F(SteamAccess, EveryRouteReachesTheSameInterfaces) {
  ASSERT_NE(s::Matchmaking(), nullptr);
  ASSERT_NE(s::Friends(), nullptr);
  ASSERT_NE(s::Networking(), nullptr);
  ASSERT_NE(s::User(), nullptr);
  EXPECT_EQ(s::FriendsFromClient(), s::Friends());
  uint32_t import = 0;
  // ToHostPointer must fit the function's address into a 32-bit host word. That word is written to
  // the host's matchmaking import slot, which MatchmakingFromHost is then expected to resolve to
  // the same interface.
  ASSERT_TRUE(ToHostPointer(reinterpret_cast<uintptr_t>(&HostMatchmakingImport), &import));
  WriteHostU32(game::GameMatchmakingSlot, import);
  EXPECT_EQ(s::MatchmakingFromHost(HostBase()), s::Matchmaking());
}

TEST_F(SteamAccess, LobbyMethodsAnswerAtTheirIndices) {
  namespace m = s::matchmaking;
  void* mm = s::Matchmaking();
  EXPECT_EQ(s::CallForId(mm, m::GetLobbyByIndex, 0), kLobby);
  EXPECT_EQ(s::Call<int>(mm, m::GetNumLobbyMembers, kLobby), 2);
  EXPECT_EQ(s::CallForId(mm, m::GetLobbyMemberByIndex, kLobby, 1), kSelf);
  EXPECT_EQ(s::CallForId(mm, m::GetLobbyOwner, kLobby), kOwner);
  EXPECT_EQ(s::Call<int>(mm, m::GetLobbyMemberLimit, kLobby), 2);
  EXPECT_TRUE(s::Call<bool>(mm, m::SetLobbyData, kLobby, "tvl_min_bars", "3"));
  EXPECT_STREQ(s::Call<const char*>(mm, m::GetLobbyData, kLobby, "tvl_min_bars"), "3");
  s::Call<void>(mm, m::SetLobbyMemberData, kLobby, "veskrb", "1");
  EXPECT_STREQ(s::Call<const char*>(mm, m::GetLobbyMemberData, kLobby, kSelf, "veskrb"), "1");
  // The 14 characters are sent without their terminator. That is why the read returns 14 and the
  // comparison builds its string from exactly 14 bytes.
  const char message[] = "VeskCHAT3hello";
  EXPECT_TRUE(s::Call<bool>(mm, m::SendLobbyChatMsg, kLobby, static_cast<const void*>(message), 14));
  char body[64] = {};
  uint64_t sender = 0;
  int type = 0;
  EXPECT_EQ(s::Call<int>(mm, m::GetLobbyChatEntry, kLobby, 0, &sender, static_cast<void*>(body), 64, &type), 14);
  EXPECT_EQ(std::string(body, 14), "VeskCHAT3hello");
  EXPECT_EQ(sender, kSelf);
  EXPECT_EQ(s::CallForId(s::User(), s::user::GetSteamID), kSelf);
  EXPECT_STREQ(s::Call<const char*>(s::Friends(), s::friends::GetFriendPersonaName, kOwner), "Owner");
}

TEST_F(SteamAccess, TheOtherMethodsAnswerAtTheirIndices) {
  namespace m = s::matchmaking;
  void* mm = s::Matchmaking();
  EXPECT_NE(s::Call<uint64_t>(mm, m::RequestLobbyList), 0u);
  s::Call<void>(mm, m::AddRequestLobbyListDistanceFilter, 3);
  EXPECT_EQ(Control<int (*)()>("FakeSteam_DistanceFilter")(), 3);
  EXPECT_TRUE(s::Call<bool>(mm, m::RequestLobbyData, kLobby));
  EXPECT_STREQ(s::Call<const char*>(s::Friends(), s::friends::GetPersonaName), "Me");
  s::Call<void>(s::Friends(), s::friends::ActivateGameOverlayInviteDialog, kLobby);
  EXPECT_EQ(Control<uint64_t (*)()>("FakeSteam_LastInviteDialog")(), kLobby);
  void* net = s::Networking();
  EXPECT_TRUE(s::Call<bool>(net, s::networking::AcceptP2PSessionWithUser, kOwner));
  EXPECT_EQ(Control<int (*)()>("FakeSteam_AcceptedSessions")(), 1);
  EXPECT_TRUE(s::Call<bool>(net, s::networking::CloseP2PSessionWithUser, kOwner));
}

TEST_F(SteamAccess, AnIndexOutsideSteamsLayoutIsCounted) {
  // Index 5 is not a Steam method; the fake answers 0 and counts the call, and wrongExpected_ lets
  // TearDown accept that one increase.
  EXPECT_EQ(s::Call<int>(s::Matchmaking(), 5, kLobby), 0);
  wrongExpected_ = 1;
}

TEST_F(SteamAccess, PeerToPeerPacketsTravelBothWays) {
  namespace n = s::networking;
  void* net = s::Networking();
  const char out[] = "VRB1";
  // "VRB1" goes out as 4 bytes without a terminator, unreliable, on channel 4. TakeSent then
  // reports its size, destination and channel.
  EXPECT_TRUE(s::Call<bool>(net, n::SendP2PPacket, kOwner, static_cast<const void*>(out), 4u, n::kSendUnreliable, 4));
  uint64_t to = 0;
  int channel = 0;
  char sent[8] = {};
  EXPECT_EQ(Control<int (*)(uint64_t*, int*, void*, uint32_t)>("FakeSteam_TakeSent")(&to, &channel, sent, 8), 4);
  EXPECT_EQ(to, kOwner);
  EXPECT_EQ(channel, 4);

  Control<void (*)(uint64_t, int, const void*, uint32_t)>("FakeSteam_Deliver")(kOwner, 2, "HELO", 4);
  uint32_t size = 0;
  // Packets are kept per channel. "HELO" was delivered on channel 2, so polling channel 4 finds
  // nothing, while channel 2 reports its 4 bytes.
  EXPECT_FALSE(s::Call<bool>(net, n::IsP2PPacketAvailable, &size, 4));
  EXPECT_TRUE(s::Call<bool>(net, n::IsP2PPacketAvailable, &size, 2));
  EXPECT_EQ(size, 4u);
  char in[8] = {};
  uint64_t from = 0;
  EXPECT_TRUE(s::Call<bool>(net, n::ReadP2PPacket, static_cast<void*>(in), 8u, &size, &from, 2));
  EXPECT_EQ(std::string(in, 4), "HELO");
  EXPECT_EQ(from, kOwner);
}

TEST_F(SteamAccess, RegisteredCallbackReceivesItsPayload) {
  // Static, so the object outlives this test's scope after registration.
  static s::Callback callback(24, &OnLobbyEnter);
  ASSERT_TRUE(s::RegisterCallback(&callback, s::callback::kLobbyEnter));
  EXPECT_EQ(callback.id, s::callback::kLobbyEnter);
  uint8_t payload[24] = {};
  std::memcpy(payload, &kLobby, sizeof kLobby);
  // The first 8 payload bytes carry kLobby, which OnLobbyEnter copies into g_seenLobby.
  EXPECT_EQ(Control<int (*)(int, void*)>("FakeSteam_Dispatch")(s::callback::kLobbyEnter, payload), 1);
  EXPECT_EQ(g_seenLobby, kLobby);
}

struct LobbyIdCase {
  uint64_t id;
  bool lobby;
};

TEST(SteamIds, LobbyIdsAreRecognisedByTheirHighWord) {
  // A high word of 0x01860000 or 0x01840000 with a nonzero low word counts as a lobby. A zero low
  // word, a user's high word, zero itself, or 0x01C60000 do not.
  const LobbyIdCase cases[] = {{0x0186000000001234ull, true},  {0x0184000000000001ull, true},
                               {0x0186000000000000ull, false}, {0x0110000100000001ull, false},
                               {0x0000000000000001ull, false}, {0x01C6000000000001ull, false}};
  for (const auto& c : cases) EXPECT_EQ(s::IsLobbyId(c.id), c.lobby) << std::hex << c.id;
}

}  // namespace
}  // namespace vesk::test
