// The lobby session in the fake host with the in-process fake steam_api.dll: what the
// scan publishes, whom it chooses, what it sends, and what it takes from whom.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "common/host/host_game.h"
#include "common/steam/steam_access.h"
#include "rollback/frame/settings.h"
#include "rollback/memory/host_memory.h"
#include "rollback/net/packets/packets.h"
#include "rollback/net/service/service_seams.h"
#include "rollback/net/session/lobby_session.h"
#include "tests/rollback/test_log.h"
#include "testsupport/fake_host.h"

namespace vesk::rollback {
namespace {

namespace s = steam;

// Account ids for this player and three other members; kSelf is installed as the fake Steam's own
// user in SetUpTestSuite.
constexpr uint64_t kSelf = 0x0110000100000501ull;
constexpr uint64_t kPlayerB = 0x0110000100000B02ull;
constexpr uint64_t kPlayerC = 0x0110000100000C03ull;
constexpr uint64_t kPlayerD = 0x0110000100000D04ull;
constexpr uint32_t kOurFingerprint = 0x1234ABCD;
// A free place of the host image for the lobby object.
constexpr uint32_t kLobbyObject = 0x21A0000;
// Per the LocalSlot cases below, this pad word reads as slot 255 (no pad in any slot), and
// kPadInSlot0 reads as slot 0.
constexpr uint32_t kNoPads = 0xFFFFFFFF;
constexpr uint32_t kPadInSlot0 = 0xFFFFFF00;

// Looks up an exported control function of the loaded fake Steam module by name and casts it to
// the signature the caller gives. It relies on SetUpTestSuite having loaded that module first.
template <typename F>
F Control(const char* name) {
  return reinterpret_cast<F>(GetProcAddress(GetModuleHandleA(s::kSteamModule), name));
}

struct Sent {
  uint64_t to;
  int channel;
  std::vector<uint8_t> bytes;
};

// Drains the fake's queue of outgoing messages. The fake returns a negative count once nothing is
// left, which ends the loop. Each message is copied through a 512-byte buffer.
std::vector<Sent> TakeSent() {
  std::vector<Sent> all;
  for (;;) {
    Sent sent{};
    uint8_t data[512];
    const int n = Control<int (*)(uint64_t*, int*, void*, uint32_t)>("FakeSteam_TakeSent")(&sent.to, &sent.channel,
                                                                                            data, sizeof data);
    if (n < 0) return all;
    sent.bytes.assign(data, data + n);
    all.push_back(sent);
  }
}

// Counts the messages sent to one member on the lobby channel whose bytes equal the given ones
// exactly. Each match adds the bool as 1.
size_t CountSent(const std::vector<Sent>& all, uint64_t to, const std::vector<uint8_t>& bytes) {
  size_t n = 0;
  for (const Sent& sent : all) n += sent.to == to && sent.channel == kLobbyChannel && sent.bytes == bytes;
  return n;
}

// Queues bytes in the fake as if they came from the given member on the lobby channel, so the next
// LobbyScan reads them.
void Deliver(uint64_t from, const uint8_t* bytes, size_t size) {
  Control<void (*)(uint64_t, int, const void*, uint32_t)>("FakeSteam_Deliver")(from, kLobbyChannel, bytes,
                                                                               static_cast<uint32_t>(size));
}

// Reads what the given member published under kMemberDataKey, through the matchmaking interface.
std::string MemberValue(uint64_t lobby, uint64_t member) {
  return s::Call<const char*>(s::Matchmaking(), s::matchmaking::GetLobbyMemberData, lobby, member, kMemberDataKey);
}

// The exact settings message for a fingerprint, used both to deliver and to match what the session
// sends.
std::vector<uint8_t> SettingsBytes(uint32_t fingerprint) {
  uint8_t bytes[kSettingsSize];
  EncodeSettings({fingerprint}, bytes);
  return {bytes, bytes + sizeof bytes};
}

class Session : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Loading the fake DLL is what lets Control find its exports. Setting SettingsFingerprint
    // makes SettingsBytes(kOurFingerprint) equal to what the session itself sends.
    ASSERT_NE(LoadLibraryW(test::WindowsPath(FAKE_STEAM_DLL).c_str()), nullptr);
    Control<void (*)(uint64_t, const char*)>("FakeSteam_SetSelf")(kSelf, "Me");
    SetHostBase(HostBase());
    SettingsFingerprint = kOurFingerprint;
  }

  void SetUp() override {
    // Clears any lobby left by the previous test, then drops its queued messages, so CountSent
    // sees only this test's traffic.
    Leave();
    TakeSent();
  }

  // Tests replace NetSeams callbacks, so the defaults are put back after each test.
  void TearDown() override { NetSeams = DefaultServiceSeams(); }

  // A new lobby of the fake Steam with this player and the given members.
  uint64_t NewLobby(std::initializer_list<std::pair<uint64_t, const char*>> others) {
    // A static counter, so each call gives a lobby id not used before, across all tests. Only this
    // player's member data is left unset.
    static uint64_t next = 0x0186000000000100ull;
    const uint64_t lobby = ++next;
    Control<void (*)(uint64_t, uint64_t, int)>("FakeSteam_AddLobby")(lobby, kSelf, 4);
    Control<void (*)(uint64_t, uint64_t, const char*)>("FakeSteam_AddMember")(lobby, kSelf, "Me");
    for (const auto& [id, value] : others) {
      Control<void (*)(uint64_t, uint64_t, const char*)>("FakeSteam_AddMember")(lobby, id, "Other");
      Control<void (*)(uint64_t, uint64_t, const char*, const char*)>("FakeSteam_SetMemberData")(lobby, id,
                                                                                                 kMemberDataKey, value);
    }
    return lobby;
  }

  // Puts the fake host in the state the scan looks for. It writes the pad word, stores the 64-bit
  // lobby id as low then high 32-bit word in the lobby object, points the game's lobby pointer at
  // that object, and sets the online lobby state.
  static void Enter(uint64_t lobby, uint32_t pads) {
    test::WriteHostU32(kGamePlayerSlots, pads);
    test::WriteHostU32(kLobbyObject + kLobbyObjectId, static_cast<uint32_t>(lobby));
    test::WriteHostU32(kLobbyObject + kLobbyObjectId + 4, static_cast<uint32_t>(lobby >> 32));
    test::WriteHostU32(kGameLobbyPtr, static_cast<uint32_t>(HostAt(kLobbyObject)));
    test::WriteHostU32(kGameState, kOnlineLobbyState);
  }

  // Game state 0 followed by a scan makes the session drop its lobby state.
  static void Leave() {
    test::WriteHostU32(kGameState, 0);
    LobbyScan();
  }

  TestLog log_;
};

TEST_F(Session, PublishesItsValueAndPicksTheOtherOfALobbyOfTwo) {
  const uint64_t lobby = NewLobby({{kPlayerD, "72:DDDDDDDD:255"}});
  Enter(lobby, kNoPads);
  LobbyScan();
  const std::string value = MemberValue(lobby, kSelf);
  // 15 characters = "72:" (3) + an 8-character part + ":255" (4); with no pad the published place
  // is 255.
  ASSERT_EQ(value.size(), 15u) << value;
  EXPECT_EQ(value.substr(0, 3), "72:");
  EXPECT_EQ(value.substr(11), ":255");
  EXPECT_EQ(GetOpponent(), kPlayerD);
  uint64_t members[kMaxModdedMembers];
  ASSERT_EQ(GetModdedMembers(members), 1u);
  EXPECT_EQ(members[0], kPlayerD);
  const std::vector<Sent> sent = TakeSent();
  // With one other member, the session sends that member both the four-byte tag message and its
  // settings, each exactly once.
  EXPECT_EQ(CountSent(sent, kPlayerD, {'V', 'R', 'B', 'K'}), 1u);
  EXPECT_EQ(CountSent(sent, kPlayerD, SettingsBytes(kOurFingerprint)), 1u);
  FlushLog(0);
  EXPECT_EQ(Count(log_.Text(), "Reseau : adversaire avec le mod choisi dans le salon (sa place 255, la mienne 255)."),
            1u)
      << log_.Text();

  // Leaving the lobby clears the opponent at the next scan.
  test::WriteHostU32(kGameState, 2);
  // Changing the game state alone leaves the opponent in place; only the following scan clears it.
  EXPECT_EQ(GetOpponent(), kPlayerD);
  LobbyScan();
  EXPECT_EQ(GetOpponent(), 0u);
}

TEST_F(Session, AFighterPublishesItsSlotAndANewLobbyANewNonce) {
  // B claims slot 1 and C has no place (255). With this player in slot 0, B is the one chosen.
  const uint64_t first = NewLobby({{kPlayerB, "72:BBBBBBBB:1"}, {kPlayerC, "72:CCCCCCCC:255"}});
  Enter(first, kPadInSlot0);
  LobbyScan();
  const std::string value = MemberValue(first, kSelf);
  EXPECT_EQ(value.substr(11), ":0");
  EXPECT_EQ(GetOpponent(), kPlayerB);
  const uint64_t second = NewLobby({{kPlayerB, "72:BBBBBBBB:1"}});
  Enter(second, kPadInSlot0);
  LobbyScan();
  const std::string again = MemberValue(second, kSelf);
  EXPECT_EQ(again.substr(11), ":0");
  // The 8-character middle part differs between the two lobbies, while the published slot stays 0.
  EXPECT_NE(again.substr(3, 8), value.substr(3, 8));
}

TEST_F(Session, TheSameFingerprintTwiceLogsNothing) {
  Enter(NewLobby({{kPlayerB, "72:BBBBBBBB:255"}}), kNoPads);
  LobbyScan();
  const std::vector<uint8_t> ours = SettingsBytes(kOurFingerprint);
  const std::vector<uint8_t> theirs = SettingsBytes(0x0F0E0D0C);
  const std::string line =
      "Reseau : REGLAGES DIFFERENTS chez l'adversaire (empreinte 0F0E.0D0C, la mienne 1234.ABCD) : VeskRollback.ini "
      "(reglages experts, listes de zones), chutes d'Azuchi (Tarn-ExtraStages.ini) ou version du module differents : "
      "desynchros possibles.";
  // Ours twice, then theirs three times. The mismatch line is expected only once, so repeats of
  // the same fingerprint are not logged again.
  for (const auto* bytes : {&ours, &ours, &theirs, &theirs, &theirs}) {
    Deliver(kPlayerB, bytes->data(), bytes->size());
    LobbyScan();
  }
  FlushLog(0);
  EXPECT_EQ(Count(log_.Text(), line), 1u) << log_.Text();
  EXPECT_EQ(PeerSettingsMismatch.load(), 1u);
  // Matching settings reset the flag to 0. A later mismatch then logs the line a second time.
  Deliver(kPlayerB, ours.data(), ours.size());
  LobbyScan();
  EXPECT_EQ(PeerSettingsMismatch.load(), 0u);
  Deliver(kPlayerB, theirs.data(), theirs.size());
  LobbyScan();
  FlushLog(0);
  EXPECT_EQ(Count(log_.Text(), line), 2u) << log_.Text();
  // Settings from anyone else are not looked at.
  Deliver(kPlayerC, ours.data(), ours.size());
  LobbyScan();
  EXPECT_EQ(PeerSettingsMismatch.load(), 1u);
}

// Filled by the seam callbacks below, which capture nothing. The test that uses them clears them
// first.
std::vector<AbandonPacket> g_abandons;
std::vector<BisectPacket> g_bisections;

TEST_F(Session, AbandonsAndBisectionsAreTakenOnlyFromTheOpponent) {
  g_abandons.clear();
  g_bisections.clear();
  NetSeams.abandonReceived = [](const AbandonPacket& packet) { g_abandons.push_back(packet); };
  NetSeams.storeBisection = [](const BisectPacket& packet, DWORD) { g_bisections.push_back(packet); };
  Enter(NewLobby({{kPlayerB, "72:BBBBBBBB:1"}, {kPlayerC, "72:CCCCCCCC:255"}}), kPadInSlot0);
  LobbyScan();
  ASSERT_EQ(GetOpponent(), kPlayerB);
  uint8_t abandon[kAbandonSize];
  EncodeAbandon({900, 1}, abandon);
  // Little-endian fields after the four tag bytes: 3,0,0x14,0 give key 0x00140003, then a = 1 and
  // b = 2.
  const uint8_t bisect[kBisectSize] = {'V', 'R', 'B', 'H', 3, 0, 0x14, 0, 1, 0, 0, 0, 2, 0, 0, 0};
  // C is a member but not the chosen opponent, so its packets must reach neither callback.
  Deliver(kPlayerC, abandon, sizeof abandon);
  Deliver(kPlayerC, bisect, sizeof bisect);
  LobbyScan();
  EXPECT_TRUE(g_abandons.empty());
  EXPECT_TRUE(g_bisections.empty());
  Deliver(kPlayerB, abandon, sizeof abandon);
  Deliver(kPlayerB, bisect, sizeof bisect);
  LobbyScan();
  ASSERT_EQ(g_abandons.size(), 1u);
  EXPECT_EQ(g_abandons[0].frame, 900u);
  EXPECT_EQ(g_abandons[0].slot, 1u);
  ASSERT_EQ(g_bisections.size(), 1u);
  EXPECT_EQ(g_bisections[0].key, 0x00140003u);
  EXPECT_EQ(g_bisections[0].a, 1u);
  EXPECT_EQ(g_bisections[0].b, 2u);
}

TEST_F(Session, APendingAbandonIsAnnouncedToEveryMemberWithThePlugin) {
  NetSeams.pendingLocalAbandon = [](AbandonPacket* packet) {
    *packet = {1234, 0};
    return true;
  };
  Enter(NewLobby({{kPlayerB, "72:BBBBBBBB:1"}, {kPlayerC, "72:CCCCCCCC:255"}}), kPadInSlot0);
  LobbyScan();
  // The expected packet for {1234, 0}: 1234 = 0x04D2, written low byte first after the tag, then
  // slot 0.
  const std::vector<uint8_t> abandon = {'V', 'R', 'B', 'A', 0xD2, 0x04, 0, 0, 0, 0, 0, 0};
  const std::vector<Sent> sent = TakeSent();
  // C has place 255, yet it still receives the announcement, as B does.
  EXPECT_EQ(CountSent(sent, kPlayerB, abandon), 1u);
  EXPECT_EQ(CountSent(sent, kPlayerC, abandon), 1u);
}

// Two other members claim slot 1 against this player's slot 0: no opponent, and one line
// naming both by their account numbers, until one of them gives the claim up.
TEST_F(Session, TwoClaimsOfTheOpponentsSlotChooseNobodyWithOneLineNamingBoth) {
  // C is added before B, yet the expected line below names B's account first.
  const uint64_t lobby = NewLobby({{kPlayerC, "72:CCCCCCCC:1"}, {kPlayerB, "72:BBBBBBBB:1"}});
  Enter(lobby, kPadInSlot0);
  LobbyScan();
  // A second scan checks that the contest line is not logged again while the contest stays the
  // same.
  LobbyScan();
  EXPECT_EQ(GetOpponent(), 0u);
  uint64_t members[kMaxModdedMembers];
  // Both still count as modded members even though neither is chosen.
  EXPECT_EQ(GetModdedMembers(members), 2u);
  EXPECT_TRUE(TakeSent().empty());  // no hello to either
  FlushLog(0);
  const std::string contest =
      "Reseau : deux membres du salon annoncent la place de l'adversaire (comptes 0000.0B02 et 0000.0C03) : pas de "
      "rollback tant qu'ils sont deux, le netcode du jeu joue le combat.";
  EXPECT_EQ(Count(log_.Text(), contest), 1u) << log_.Text();
  EXPECT_EQ(Count(log_.Text(), "plus d'adversaire"), 0u) << log_.Text();
  Control<void (*)(uint64_t, uint64_t, const char*, const char*)>("FakeSteam_SetMemberData")(lobby, kPlayerC,
                                                                                             kMemberDataKey,
                                                                                             "72:CCCCCCCC:255");
  // Once C publishes 255, B is the only claim on slot 1 and is chosen. The contest line is not
  // repeated.
  LobbyScan();
  EXPECT_EQ(GetOpponent(), kPlayerB);
  FlushLog(0);
  EXPECT_EQ(Count(log_.Text(), contest), 1u);
  EXPECT_EQ(Count(log_.Text(), "Reseau : adversaire avec le mod choisi dans le salon (sa place 1, la mienne 0)."), 1u)
      << log_.Text();
}

TEST_F(Session, ALobbyIsScannedOnlyWithItsIdAndTheHostsMatchmaking) {
  const uint64_t lobby = NewLobby({{kPlayerB, "72:BBBBBBBB:255"}});
  Enter(lobby & ~(1ull << 50), kNoPads);  // no lobby bit
  LobbyScan();
  EXPECT_EQ(GetOpponent(), 0u);
  Enter(lobby, kNoPads);
  // With the host's matchmaking slot zeroed, the scan chooses nobody and publishes nothing for
  // this player. Restoring the slot brings B back.
  const uint32_t import = test::ReadHostU32(game::GameMatchmakingSlot);
  test::WriteHostU32(game::GameMatchmakingSlot, 0);
  LobbyScan();
  EXPECT_EQ(GetOpponent(), 0u);
  EXPECT_EQ(MemberValue(lobby, kSelf), "");
  test::WriteHostU32(game::GameMatchmakingSlot, import);
  LobbyScan();
  EXPECT_EQ(GetOpponent(), kPlayerB);
}

TEST(LocalPlayer, SlotAndFighter) {
  SetHostBase(HostBase());
  struct SlotCase {
    uint32_t pads;
    uint32_t slot;
  } slots[] = {{0xFFFFFFFF, 255}, {0xFFFFFF00, 0}, {0xFFFF03FF, 1}, {0x02FFFFFF, 3}, {0xFEFFFFFF, 3}, {0x00000000, 0}};
  for (const SlotCase& c : slots) {
    test::WriteHostU32(kGamePlayerSlots, c.pads);
    EXPECT_EQ(LocalSlot(), c.slot) << std::hex << c.pads;
  }

  EXPECT_EQ(IsLocalFighter(), -1);  // the local member id is not known yet
  SetLocalMemberId(77);
  test::WriteHostU32(kGameMembersPresent, 1);
  test::WriteHostU32(kGameMemberTable, 12);
  test::WriteHostU32(kGameMemberTable + kMemberEntrySize, 77);
  struct FighterCase {
    uint32_t count;
    uint32_t present;
    int result;
  } fighters[] = {{0, 1, -1}, {1, 1, 0}, {2, 1, 1}, {4, 1, 1}, {5, 1, -1}, {2, 0, -1}};
  for (const FighterCase& c : fighters) {
    test::WriteHostU32(kGameMemberCount, c.count);
    test::WriteHostU32(kGameMembersPresent, c.present);
    EXPECT_EQ(IsLocalFighter(), c.result) << c.count << " " << c.present;
  }
}

// The host's session of two: the entry besides this player's names the remote player,
// read where its entry keeps the Steam id.
TEST(LocalPlayer, TheHostsSessionNamesTheOtherEntryAsTheRemotePlayer) {
  SetHostBase(HostBase());
  SetLocalMemberId(77);
  test::WriteHostU32(kGameMembersPresent, 1);
  test::WriteHostU32(kGameMemberCount, 2);
  const uint32_t other = kGameMemberTable;
  const uint32_t own = kGameMemberTable + kMemberEntrySize;
  test::WriteHostU32(other, 12);
  test::WriteHostU32(own, 77);
  // The same Steam id is written at two offsets of the other entry, so each offset passed to
  // SessionRemoteMember finds it.
  for (const uint32_t at : {8u, 16u}) {
    test::WriteHostU32(other + at, static_cast<uint32_t>(kPlayerB));
    test::WriteHostU32(other + at + 4, static_cast<uint32_t>(kPlayerB >> 32));
  }
  EXPECT_EQ(SessionRemoteMember(8), kPlayerB);
  EXPECT_EQ(SessionRemoteMember(16), kPlayerB);  // the last place that fits an entry
  // An offset past the last fitting place yields 0, not a read beyond the entry.
  EXPECT_EQ(SessionRemoteMember(17), 0u);
  EXPECT_EQ(SessionRemoteMember(kMemberEntrySteamId), 0u);  // not known for this build
  test::WriteHostU32(kGameMemberCount, 3);  // a second entry besides this player's
  test::WriteHostU32(kGameMemberTable + 2 * kMemberEntrySize, 13);
  // With two entries besides this player's, no single remote player is named, so the result is 0.
  EXPECT_EQ(SessionRemoteMember(8), 0u);
  test::WriteHostU32(kGameMemberCount, 2);
  test::WriteHostU32(other + 8 + 4, 0x01860000);  // a lobby id, not a player
  EXPECT_EQ(SessionRemoteMember(8), 0u);
  // Resets the member table state so later tests start with no session members.
  test::WriteHostU32(kGameMembersPresent, 0);
  test::WriteHostU32(kGameMemberCount, 0);
}

}  // namespace
}  // namespace vesk::rollback
