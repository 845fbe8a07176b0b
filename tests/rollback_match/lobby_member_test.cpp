// A third process in the lobby, running VeskRollback like the two fighters, so that it
// counts as a member with the plug-in: its start, cancel, input, abandon and bisection
// packets sent as the other fighter change nothing of the match, and its claim of the
// remote fighter's slot leaves the match to the game's own netcode on the side it
// contests, with one line naming both claimants, and never holds either side. One
// scenario per CTest entry.
#include <gtest/gtest.h>

#include <string>

#include "match_fixture.h"

namespace vesk::test {
namespace {

// Pads by player slot, one byte each (255: no local pad).
constexpr const char* kNoPad = "ffffffff";
constexpr const char* kPadInSlot1 = "ff00ffff";
constexpr int kLobbyChannel = 2;
constexpr int kStartChannel = 3;
constexpr int kInputChannel = 4;

// A start packet of a slot: magic "VRBP", slot, marker, frame, agreed frame.
std::string StartHex(uint32_t slot, uint32_t marker, uint32_t frame, uint32_t agreed) {
  return "56524250" + HexLe(slot) + HexLe(marker) + HexLe(frame) + HexLe(agreed);
}

// An input packet of a slot for a phase: 64 inputs from first, an abandon of that slot
// 16 frames after the phase start.
std::string InputHex(uint32_t slot, uint32_t phase, uint32_t first) {
  const uint32_t abandon = 0x4000 | (slot != 0 ? 0x2000 : 0) | 16;
  // magic, type 3, slot, 64 inputs; phase, first, ack, hash frame, hash; advantage,
  // abandon word; send tick, echo.
  std::string hex = "5652424b03" + HexLe(slot).substr(0, 2) + "4000" + HexLe(phase) + HexLe(first) + HexLe(0) +
                    HexLe(0) + HexLe(0) + "0000" + HexLe(abandon).substr(0, 4) + HexLe(1) + HexLe(0);
  for (int i = 0; i < 64; ++i) hex += HexLe(0x155);
  return hex;
}

class LobbyMember : public Match {
 protected:
  // The third process: the plug-in loaded, the host in the lobby with these pads (it
  // publishes the slot of its pad, or 255 without one).
  void JoinThird(const char* pads) {
    Launch(third_, kSpectator, FAKE_GAME_EXE);
    ASSERT_TRUE(third_.WaitReady());
    ASSERT_TRUE(third_.WaitLog("Pret : ")) << third_.Log();
    ASSERT_TRUE(third_.Ok("write 10877b8 " + std::string(pads)));
    const std::string lobby = HexLe(static_cast<uint32_t>(kLobby)) + HexLe(static_cast<uint32_t>(kLobby >> 32));
    ASSERT_TRUE(third_.Ok("write 21a00b0 " + lobby));
    ASSERT_TRUE(third_.Ok("pointer 20924bc 21a0000"));
    ASSERT_TRUE(third_.Ok("write f818a0 03000000"));
  }

  // What the third member sends as the other fighter of each side, on every channel.
  void SendAs(int channel, uint64_t to, const std::string& hex) {
    EXPECT_TRUE(third_.Ok("send " + IdText(to) + " " + std::to_string(channel) + " " + hex));
  }

  GameProcess third_;
};

TEST_F(LobbyMember, ForgedPacketsOfAThirdMemberWithThePluginChangeNothing) {
  StartFighters();
  JoinThird(kNoPad);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(WaitUntil([&] { return ProbeOf(a_, "modded") == 2 && ProbeOf(b_, "modded") == 2; }, kReplyDeadline));
  Play(2500);
  // While the fighters agree a start, each frame: a cancel and a proposal in the other
  // fighter's slot, to each of them (to B an agreed frame already past).
  const auto inPhase = [&] { return ProbeOf(a_, "phaseActive") == 1 && ProbeOf(b_, "phaseActive") == 1; };
  ASSERT_TRUE(WhileFramesAdvance(a_, [&] {
    if (inPhase()) return true;
    const uint32_t frame = StatsOf(a_).frame;
    SendAs(kStartChannel, kFighterA, StartHex(1, 0x80000000u | frame, frame, 0));
    SendAs(kStartChannel, kFighterA, StartHex(1, frame, frame + 90, frame + 200));
    SendAs(kStartChannel, kFighterB, StartHex(0, 0x80000000u | frame, frame, 0));
    SendAs(kStartChannel, kFighterB, StartHex(0, frame, frame, 1));
    return false;
  })) << a_.Log() << b_.Log();
  const auto start = static_cast<uint32_t>(ProbeOf(a_, "phaseStart"));
  EXPECT_EQ(ProbeOf(b_, "phaseStart"), start);
  // In the phase, for 200 frames: the other fighter's inputs with its abandon, its
  // abandon and a bisection entry on the lobby channel, and more cancels.
  const std::string abandon = "56524241" + HexLe(start + 100) + HexLe(1);
  const std::string bisect = "56524248" + HexLe(0x00140003) + HexLe(1) + HexLe(2);
  ASSERT_TRUE(WhileFramesAdvance(a_, [&] {
    const uint32_t frame = StatsOf(a_).frame;
    if (frame > start + 200) return true;
    SendAs(kInputChannel, kFighterA, InputHex(1, start, frame + 1));
    SendAs(kInputChannel, kFighterB, InputHex(0, start, frame + 1));
    SendAs(kLobbyChannel, kFighterA, abandon);
    SendAs(kLobbyChannel, kFighterA, bisect);
    SendAs(kStartChannel, kFighterA, StartHex(1, 0x80000000u | start, start, 0));
    return false;
  }));
  Wait();
  for (GameProcess* game : {&a_, &b_}) {
    EXPECT_EQ(ProbeOf(*game, "phaseActive"), 1);
    EXPECT_EQ(ProbeOf(*game, "fallback"), 0);
    EXPECT_EQ(ProbeOf(*game, "remoteAbandon"), 0);
    EXPECT_EQ(ProbeOf(*game, "abandons"), 0);
    EXPECT_EQ(ProbeOf(*game, "bisections"), 0);
    const std::string log = game->Log();
    EXPECT_EQ(Count(log, "Reseau : phase en ligne n"), 1u) << log;
    EXPECT_EQ(Count(log, "fin de la phase en ligne"), 0u) << log;
    EXPECT_EQ(Count(log, "abandon du joueur"), 0u) << log;
    EXPECT_EQ(Count(log, "adversaire corrige"), 0u) << log;
    EXPECT_EQ(Count(log, "DESYNCHRONISATION"), 0u) << log;
  }
  EXPECT_EQ(ProbeOf(a_, "phaseOpponent"), static_cast<int64_t>(kFighterB));
  EXPECT_EQ(ProbeOf(b_, "phaseOpponent"), static_cast<int64_t>(kFighterA));
  EXPECT_GE(CompareConfirmed(), 10);
  a_.Stop();
  b_.Stop();
  third_.Stop();
}

TEST_F(LobbyMember, AThirdMemberClaimingTheRemoteSlotLeavesTheMatchToTheGamesNetcode) {
  Launch(a_, kFighterA, MATCH_GAME_EXE);
  Launch(b_, kFighterB, MATCH_GAME_EXE);
  Join(a_, 0);
  Join(b_, 1);
  JoinThird(kPadInSlot1);
  ASSERT_FALSE(HasFatalFailure());
  const std::string contest =
      "Reseau : deux membres du salon annoncent la place de l'adversaire (comptes 0000.0B02 et 0000.0C03) : pas de "
      "rollback tant qu'ils sont deux, le netcode du jeu joue le combat.";
  ASSERT_TRUE(a_.WaitLog(contest)) << a_.Log();
  // B's only claimant of slot 0 is A: it proposes a start that A never answers.
  ASSERT_TRUE(b_.WaitLog("Reseau : adversaire avec le mod choisi dans le salon (sa place 0, la mienne 1).")) << b_.Log();
  Play(1000);
  ASSERT_TRUE(WhileFramesAdvance(b_, [&] { return ProbeOf(b_, "fallback") == 1; })) << b_.Log();
  Wait();
  for (GameProcess* game : {&a_, &b_}) {
    const Stats stats = StatsOf(*game);
    EXPECT_EQ(stats.heldImages, 0u) << "the game never waited";
    EXPECT_GE(stats.frame, 900u);
    EXPECT_EQ(ProbeOf(*game, "phaseActive"), 0);
    EXPECT_EQ(Count(game->Log(), "Reseau : phase en ligne n"), 0u) << game->Log();
  }
  EXPECT_EQ(ProbeOf(a_, "opponent"), 0);
  EXPECT_EQ(Count(a_.Log(), contest), 1u) << a_.Log();
  EXPECT_GE(CompareConfirmed(), 10);
  a_.Stop();
  b_.Stop();
  third_.Stop();
}

}  // namespace
}  // namespace vesk::test
