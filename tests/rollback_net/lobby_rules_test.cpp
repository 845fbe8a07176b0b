// The lobby session's rules as tables: the member data value, the lobby nonce, which
// ids count, the opponent choice, the lobby channel's routing and the F5 key.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rollback/net/packets/packets.h"
#include "rollback/net/service/abandon_key.h"
#include "rollback/net/session/lobby_choice.h"
#include "rollback/net/session/lobby_session.h"
#include "rollback/net/session/member_data.h"

namespace vesk::rollback {
namespace {

// The four player ids differ only in their low word, and each passes IsIndividualId. Their numeric
// order A < B < C < D matters wherever a contest is expected to list the lower id first.
constexpr uint64_t kPlayerA = 0x0110000100000A01ull;
constexpr uint64_t kPlayerB = 0x0110000100000B02ull;
constexpr uint64_t kPlayerC = 0x0110000100000C03ull;
constexpr uint64_t kPlayerD = 0x0110000100000D04ull;

// Each case pairs a member value with whether IsPluginValue accepts it and, when it does, the slot
// MemberSlot reads. The cases show that a value needs the "72:" prefix, a colon at index 11 and at
// least one character after it (13 in all). The slot text is then parsed as strtol would parse it.
TEST(MemberData, ValuesThatCountAndTheirSlot) {
  struct Case {
    const char* value;
    bool counts;
    long slot;
  } cases[] = {
      {"72:0A1B2C3D:0", true, 0},
      {"72:0A1B2C3D:1", true, 1},
      {"72:0A1B2C3D:255", true, 255},
      {"72:0A1B2C3D:12abc", true, 12},   // strtol stops at the first non-digit
      {"72:0A1B2C3D:x", true, 0},        // nothing to read: 0
      {"72:0A1B2C3D", false, 0},         // 11 characters: no colon and slot
      {"72:0A1B2C3D:", false, 0},        // 12 characters
      {"72:0A1B2C3D;1", false, 0},       // no ':' at 11
      {"73:0A1B2C3D:1", false, 0},       // another protocol tag
      {"72-0A1B2C3D:1", false, 0},
      {"", false, 0},
  };
  // The slot is only checked for accepted values, so the table needs no meaningful slot for
  // rejected ones.
  for (const Case& c : cases) {
    EXPECT_EQ(IsPluginValue(c.value), c.counts) << c.value;
    if (c.counts) {
      EXPECT_EQ(MemberSlot(c.value), c.slot) << c.value;
    }
  }
  EXPECT_FALSE(IsPluginValue(nullptr));
}

// FormatMemberData writes "72:", eight upper-case hex digits of the nonce with leading zeros, a
// colon and the decimal slot. The shortest output, "72:00000001:0", is 13 characters and needs a
// 14th for the terminator, so a 13-byte buffer is refused.
TEST(MemberData, FormatAndNonce) {
  char value[kMemberValueChars] = {};
  ASSERT_TRUE(FormatMemberData(0x00ABCDEF, 255, value, sizeof value));
  EXPECT_STREQ(value, "72:00ABCDEF:255");
  ASSERT_TRUE(FormatMemberData(0xFFFFFFFF, 1, value, sizeof value));
  EXPECT_STREQ(value, "72:FFFFFFFF:1");
  // The buffer holds the eight nonce digits plus the terminator. HasNonce compares the value's
  // nonce field against exactly this text.
  char text[kNonceChars + 1];
  NonceText(0x0000001F, text);
  EXPECT_STREQ(text, "0000001F");
  EXPECT_TRUE(HasNonce("72:0000001F:1", text));
  EXPECT_FALSE(HasNonce("72:0000001E:1", text));
  char small[13];
  EXPECT_FALSE(FormatMemberData(1, 0, small, sizeof small));

  // (tick x 0x9E3779B1) xor the counter's low word, wrapping.
  EXPECT_EQ(MakeLobbyNonce(1, 0), 0x9E3779B1u);
  // Worked: 2 x 0x9E3779B1 = 0x13C6EF362, which wraps to 0x3C6EF362. Xor with 0xFFFFFFFF then
  // flips every bit, giving 0xC3910C9D.
  EXPECT_EQ(MakeLobbyNonce(2, 0), 0x3C6EF362u);
  EXPECT_EQ(MakeLobbyNonce(2, 0xFFFFFFFF), 0xC3910C9Du);
}

// Each rejected lobby id changes one field of an accepted id, while a zero low word still passes.
// IsIndividualId accepts a player id but rejects both a lobby id and a player id whose top byte
// differs.
TEST(SteamIds, LobbiesAndPlayers) {
  EXPECT_TRUE(IsScannedLobbyId(0x0186000000001234ull));
  EXPECT_TRUE(IsScannedLobbyId(0x0184000000000000ull));   // the low word is not looked at
  EXPECT_FALSE(IsScannedLobbyId(0x0182000000001234ull));  // no lobby bit
  EXPECT_FALSE(IsScannedLobbyId(0x0286000000001234ull));  // universe 2
  EXPECT_FALSE(IsScannedLobbyId(0x0176000000001234ull));  // account type 7
  EXPECT_TRUE(IsIndividualId(kPlayerA));
  EXPECT_FALSE(IsIndividualId(0x0186000000001234ull));
  EXPECT_FALSE(IsIndividualId(0x0210000100000A01ull));
}

// Add zero-initialises the value and copies at most sizeof value - 1 characters. The stored value
// is therefore always terminated, and a longer string is cut.
struct Lobby {
  std::vector<LobbyMember> members;
  void Add(uint64_t id, const char* value) {
    LobbyMember member{id, {}};
    std::strncpy(member.value, value, sizeof member.value - 1);
    members.push_back(member);
  }
  // The member count is passed twice to ChooseOpponent. sessionRemote defaults to 0, the value the
  // tests use when no host session names a member.
  LobbyChoice Choose(const char* ownNonce, int ownSlot, uint64_t sessionRemote = 0) const {
    const int n = static_cast<int>(members.size());
    return ChooseOpponent(members.data(), n, n, ownNonce, ownSlot, sessionRemote);
  }
};

// With exactly two members and the caller's nonce among them, each takes the other even though
// both publish slot 255. The modded list holds only the other member, never the caller.
TEST(OpponentChoice, TwoPlayersNotYetFightingPickEachOther) {
  Lobby lobby;
  lobby.Add(kPlayerA, "72:AAAAAAAA:255");
  lobby.Add(kPlayerB, "72:BBBBBBBB:255");
  const LobbyChoice a = lobby.Choose("AAAAAAAA", 255);
  EXPECT_EQ(a.opponent, kPlayerB);
  ASSERT_EQ(a.moddedCount, 1u);
  EXPECT_EQ(a.modded[0], kPlayerB);
  EXPECT_EQ(lobby.Choose("BBBBBBBB", 255).opponent, kPlayerA);
  // Before this player's own value shows, the two-member rule does not apply.
  EXPECT_EQ(lobby.Choose("CCCCCCCC", 255).opponent, 0u);
}

// The fighters of slots 0 and 1 find each other by slot. A spectator's slot 255 matches nobody
// among four members, yet its moddedCount still counts the three others.
TEST(OpponentChoice, FightersPickEachOtherAndSpectatorsNobody) {
  Lobby lobby;
  lobby.Add(kPlayerC, "72:CCCCCCCC:255");
  lobby.Add(kPlayerA, "72:AAAAAAAA:0");
  lobby.Add(kPlayerD, "72:DDDDDDDD:255");
  lobby.Add(kPlayerB, "72:BBBBBBBB:1");
  EXPECT_EQ(lobby.Choose("AAAAAAAA", 0).opponent, kPlayerB);
  EXPECT_EQ(lobby.Choose("BBBBBBBB", 1).opponent, kPlayerA);
  const LobbyChoice spectator = lobby.Choose("CCCCCCCC", 255);
  EXPECT_EQ(spectator.opponent, 0u);
  EXPECT_EQ(spectator.moddedCount, 3u);
  EXPECT_EQ(lobby.Choose("DDDDDDDD", 255).opponent, 0u);
}

// In a two-member lobby the other member is taken whatever its slot, and opponentSlot reports that
// member's published slot, here 0.
TEST(OpponentChoice, ASpectatorOfALobbyOfTwoTakesTheOther) {
  Lobby lobby;
  lobby.Add(kPlayerA, "72:AAAAAAAA:0");
  lobby.Add(kPlayerC, "72:CCCCCCCC:255");
  const LobbyChoice choice = lobby.Choose("CCCCCCCC", 255);
  EXPECT_EQ(choice.opponent, kPlayerA);
  EXPECT_EQ(choice.opponentSlot, 0);
  // Three members: no two-member rule, and the fighter's slot 0 does not meet 255.
  lobby.Add(kPlayerD, "");
  // The empty-valued member is not counted, yet the choice drops to 0. So the two-member rule goes
  // by the member count passed in, not by how many values count.
  const int n = static_cast<int>(lobby.members.size());
  EXPECT_EQ(ChooseOpponent(lobby.members.data(), n, n, "CCCCCCCC", 255, 0).opponent, 0u);
}

// Published slots are self-reported: a second claim of the other fighter slot never
// switches the opponent silently.
TEST(OpponentChoice, TwoClaimsOfTheOtherFighterSlotChooseNobodyUnlessTheHostsSessionNamesOne) {
  // B and C both claim slot 1 against A in slot 0, so A gets no opponent. The claimants come back
  // in contested with B first because its id is lower, although C was added first. moddedCount is
  // 3: B, C and D.
  Lobby lobby;
  lobby.Add(kPlayerC, "72:CCCCCCCC:1");
  lobby.Add(kPlayerB, "72:BBBBBBBB:1");
  lobby.Add(kPlayerA, "72:AAAAAAAA:0");
  lobby.Add(kPlayerD, "72:DDDDDDDD:255");
  const LobbyChoice contested = lobby.Choose("AAAAAAAA", 0);
  EXPECT_EQ(contested.opponent, 0u);
  EXPECT_EQ(contested.contested[0], kPlayerB);  // lower id first
  EXPECT_EQ(contested.contested[1], kPlayerC);
  EXPECT_EQ(contested.moddedCount, 3u);
  // When the session's remote is one of the claimants, that claimant is taken with its slot 1 and
  // contested stays empty.
  for (const uint64_t named : {kPlayerB, kPlayerC}) {
    const LobbyChoice choice = lobby.Choose("AAAAAAAA", 0, named);
    EXPECT_EQ(choice.opponent, named);
    EXPECT_EQ(choice.opponentSlot, 1);
    EXPECT_EQ(choice.contested[0], 0u);
  }
  // A session naming a member that does not claim the slot settles nothing.
  EXPECT_EQ(lobby.Choose("AAAAAAAA", 0, kPlayerD).opponent, 0u);
  // The claimed slot's own fighter sees one claim of slot 0: no contest there.
  EXPECT_EQ(lobby.Choose("BBBBBBBB", 1).opponent, kPlayerA);
  // One claim alone stands, whatever the session says.
  Lobby single;
  // With a single claim of slot 1, B stands even though the session names D.
  single.Add(kPlayerB, "72:BBBBBBBB:1");
  single.Add(kPlayerA, "72:AAAAAAAA:0");
  EXPECT_EQ(single.Choose("AAAAAAAA", 0, kPlayerD).opponent, kPlayerB);
}

// Three claims name the first two claimants in lobby order.
TEST(OpponentChoice, AContestOfThreeNamesTheFirstTwoClaimants) {
  // Slot 0 is claimed three times, in lobby order D, C, A. contested keeps the first two
  // claimants, D and C, and orders them by id, so C comes first. A is not listed, yet it is still
  // chosen when the session names it.
  Lobby lobby;
  lobby.Add(kPlayerD, "72:DDDDDDDD:0");
  lobby.Add(kPlayerC, "72:CCCCCCCC:0");
  lobby.Add(kPlayerA, "72:AAAAAAAA:0");
  lobby.Add(kPlayerB, "72:BBBBBBBB:1");
  const LobbyChoice choice = lobby.Choose("BBBBBBBB", 1);
  EXPECT_EQ(choice.opponent, 0u);
  EXPECT_EQ(choice.contested[0], kPlayerC);
  EXPECT_EQ(choice.contested[1], kPlayerD);
  EXPECT_EQ(lobby.Choose("BBBBBBBB", 1, kPlayerA).opponent, kPlayerA);
}

// Each other member fails one rule: a lobby id rather than a player, a value cut before ":slot",
// and protocol tag 71. Only the caller counts, so moddedCount is 0 and nobody is chosen.
TEST(OpponentChoice, MembersThatDoNotCount) {
  Lobby lobby;
  lobby.Add(kPlayerA, "72:AAAAAAAA:0");
  lobby.Add(0x0186000000001234ull, "72:BBBBBBBB:1");  // not a player
  lobby.Add(kPlayerC, "72:CCCCCCCC");                 // cut value
  lobby.Add(kPlayerD, "71:DDDDDDDD:1");               // another protocol
  const LobbyChoice choice = lobby.Choose("AAAAAAAA", 0);
  EXPECT_EQ(choice.opponent, 0u);
  EXPECT_EQ(choice.moddedCount, 0u);
}

// Seventy members carry nonces 0x10000000 + i, and all sit in slot 255 except index 66, which
// takes slot 1. The modded list stops at eight entries, the first eight in lobby order. The slot-1
// fighter lies past the 64 members looked at, so no opponent is chosen.
TEST(OpponentChoice, EightOthersAreListedAndSixtyFourMembersLookedAt) {
  Lobby lobby;
  char value[kMemberValueChars];
  for (uint32_t i = 0; i < 70; ++i) {
    FormatMemberData(0x10000000 + i, i == 66 ? 1 : 255, value, sizeof value);
    lobby.Add(kPlayerA + i, value);
  }
  const LobbyChoice choice = lobby.Choose("FFFFFFFF", 0);
  EXPECT_EQ(choice.moddedCount, 8u);
  EXPECT_EQ(choice.modded[7], kPlayerA + 7);
  EXPECT_EQ(choice.opponent, 0u);  // the fighter of slot 1 is the 67th member
}

// Settings, abandon and bisection packets are handed on only when the sender is the chosen
// opponent. A spectator, an opponent of 0, a hello, or settings cut to 15 bytes all route to Drop.
TEST(LobbyChannel, OnlyTheOpponentSteersTheMatch) {
  uint8_t settings[kSettingsSize];
  EncodeSettings({7}, settings);
  uint8_t abandon[kAbandonSize];
  EncodeAbandon({600, 1}, abandon);
  // Only the magic is set here, and aggregate initialisation zeroes the rest of the bisection
  // packet.
  uint8_t bisect[kBisectSize] = {'V', 'R', 'B', 'H'};
  uint8_t hello[kHelloSize];
  EncodeHello(hello);
  struct Case {
    const char* name;
    uint64_t sender;
    uint64_t opponent;
    const uint8_t* bytes;
    size_t size;
    LobbyPacketUse use;
  } cases[] = {
      {"settings of the opponent", kPlayerB, kPlayerB, settings, sizeof settings, LobbyPacketUse::Settings},
      {"settings of a spectator", kPlayerC, kPlayerB, settings, sizeof settings, LobbyPacketUse::Drop},
      {"abandon of the opponent", kPlayerB, kPlayerB, abandon, sizeof abandon, LobbyPacketUse::Abandon},
      {"abandon of a spectator", kPlayerC, kPlayerB, abandon, sizeof abandon, LobbyPacketUse::Drop},
      {"abandon without an opponent", kPlayerC, 0, abandon, sizeof abandon, LobbyPacketUse::Drop},
      {"bisection of the opponent", kPlayerB, kPlayerB, bisect, sizeof bisect, LobbyPacketUse::Bisect},
      {"bisection of a spectator", kPlayerC, kPlayerB, bisect, sizeof bisect, LobbyPacketUse::Drop},
      {"hello of the opponent", kPlayerB, kPlayerB, hello, sizeof hello, LobbyPacketUse::Drop},
      {"settings cut by the buffer", kPlayerB, kPlayerB, settings, 15, LobbyPacketUse::Drop},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RouteLobbyPacket(c.sender, c.opponent, kLobbyChannel, c.bytes, c.size), c.use) << c.name;
}

// Only a fresh press (up, then down) decides anything; a held or released key gives None. In these
// cases, not being in front wins first, then the phase, then being armed. The takeover only turns
// NoMatch into None when neither the phase nor being armed holds.
TEST(AbandonKey, OnePressOneDecision) {
  struct Case {
    bool wasDown, isDown, inFront, phase, armed, takeover;
    F5Action action;
  } cases[] = {
      {false, false, true, true, true, false, F5Action::None},
      {true, true, true, true, true, false, F5Action::None},  // held: no second request
      {true, false, true, true, true, false, F5Action::None},
      {false, true, false, true, true, false, F5Action::NotInFront},
      {false, true, true, true, true, false, F5Action::InPhase},
      {false, true, true, false, true, false, F5Action::OutsidePhase},
      {false, true, true, false, false, false, F5Action::NoMatch},
      {false, true, true, false, false, true, F5Action::None},  // F5 belongs to the Replay Takeover
      {false, true, true, true, false, true, F5Action::InPhase},
  };
  for (const Case& c : cases)
    EXPECT_EQ(F5Decision(c.wasDown, c.isDown, c.inFront, c.phase, c.armed, c.takeover), c.action)
        << c.wasDown << c.isDown << c.inFront << c.phase << c.armed << c.takeover;
}

// ClearAbandonRequests zeroes both requests and stores a tick. The unsigned differences from
// before keep the check valid across a GetTickCount wrap: the stored tick must lie between before
// and the later reading.
TEST(AbandonKey, TheResetClearsBothRequestsAndNotesItsTick) {
  InPhaseAbandonRequest.store(1);
  OutsideAbandonRequest.store(1);
  const DWORD before = GetTickCount();
  ClearAbandonRequests();
  EXPECT_EQ(InPhaseAbandonRequest.load(), 0u);
  EXPECT_EQ(OutsideAbandonRequest.load(), 0u);
  EXPECT_LE(AbandonResetTick.load() - before, GetTickCount() - before);
}

}  // namespace
}  // namespace vesk::rollback
