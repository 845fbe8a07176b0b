// Two fake host processes, each with VeskRollback loaded and the stand-in game at the
// host's step address, play an online match through the shared fake Steam over links
// that delay, lose and reorder: both agree a start, exchange inputs, roll back when a
// prediction was wrong, and end with the same confirmed states. A cut link ends the
// phase by the timeout, an abandon ends the round at the same frame on both sides, and
// a third process can neither forge an abandon nor take the opponent's place. A state
// that diverges on one side is caught and bisected on both, and a spectator gets the
// stream of confirmed frames only. With the Replay Takeover on in both, its keys and
// buttons change nothing in the match; the match then replays in one of the processes,
// where a fighter taken, played otherwise and returned to is back at the state both
// sides confirmed, and so is the replay after control is given back. One scenario per
// CTest entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "testsupport/fake_steam_backend.h"
#include "testsupport/game_process/game_process.h"

namespace vesk::test {
namespace {

constexpr uint64_t kLobby = 0x0186000000005678ull;
constexpr uint64_t kFighterA = 0x0110000100000A01ull;
constexpr uint64_t kFighterB = 0x0110000100000B02ull;
constexpr uint64_t kSpectator = 0x0110000100000C03ull;
constexpr uint32_t kImageMs = 4;
// Frames at the end that may not be confirmed yet on both sides.
constexpr uint32_t kOpenFrames = 64;

struct Stats {
  uint32_t frame = 0;
  uint32_t images = 0;
  uint32_t rollbackImages = 0;
  int32_t mostSteps = 0;
  uint32_t heldImages = 0;
};

Stats StatsOf(GameProcess& game) {
  std::istringstream in(game.Command("stats"));
  std::string ok;
  Stats stats;
  in >> ok >> stats.frame >> stats.images >> stats.rollbackImages >> stats.mostSteps >> stats.heldImages;
  EXPECT_EQ(ok, "ok");
  return stats;
}

int64_t ProbeOf(GameProcess& game, const char* name) {
  int64_t value = -1;
  EXPECT_TRUE(game.Probe(name, &value)) << name;
  return value;
}

std::string HashOf(GameProcess& game, uint32_t frame) { return game.Command("hash " + std::to_string(frame)); }

std::string HexLe(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF,
                value >> 24);
  return text;
}

std::string IdText(uint64_t id) {
  char text[20];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(id));
  return text;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// "Reseau : abandon du joueur 1 a l'image N." of a log: N, or -1.
long AbandonFrame(const std::string& log) {
  const std::string mark = "Reseau : abandon du joueur 1 a l'image ";
  const size_t at = log.find(mark);
  return at == std::string::npos ? -1 : std::stol(log.substr(at + mark.size()));
}

class Match : public testing::Test {
 protected:
  void SetUp() override {
    world_ = "vesk-match-" + std::to_string(GetCurrentProcessId()) + "-" +
             testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_TRUE(steam_.Create(world_));
    ASSERT_TRUE(steam_.AddLobby(kLobby));
    // Over links that delay, lose and reorder: inputs come late, some out of order.
    Link(kFighterA, kFighterB, 1);
    Link(kFighterB, kFighterA, 2);
  }

  void Link(uint64_t from, uint64_t to, uint64_t seed) {
    steam_.SetLink(from, to, {.delayMs = 12, .lossPerMille = 50, .reorderPerMille = 100, .reorderExtraMs = 20,
                              .seed = seed});
  }

  void Launch(GameProcess& game, uint64_t id, const char* program, const std::string& more = "") {
    GameOptions options;
    options.program = program;
    options.plugin = VESKROLLBACK_ASI;
    options.steamDll = FAKE_STEAM_DLL;
    options.world = world_;
    options.steamId = id;
    options.settings = "Indicator=0\r\nDelay=AUTO\r\n" + more;
    ASSERT_TRUE(steam_.AddMember(kLobby, id));
    ASSERT_TRUE(game.Launch(options));
  }

  static void Join(GameProcess& game, int slot, const char* installed = "Pret : ") {
    ASSERT_TRUE(game.WaitReady());
    ASSERT_TRUE(game.WaitLog(installed)) << game.Log();
    ASSERT_TRUE(game.Ok("join " + std::to_string(slot) + " " + IdText(kLobby)));
  }

  // Both fighters in the lobby, each with the other as opponent; with the takeover on,
  // once it is installed (its last start-up step).
  void StartFighters(bool takeover = false) {
    const std::string more = takeover ? "[ReplayTakeover]\r\nEnabled=1\r\n" : "";
    const char* installed = takeover ? "Replay Takeover 2.7 integre : ACTIF" : "Pret : ";
    Launch(a_, kFighterA, MATCH_GAME_EXE, more);
    Launch(b_, kFighterB, MATCH_GAME_EXE, more);
    Join(a_, 0, installed);
    Join(b_, 1, installed);
    ASSERT_TRUE(a_.WaitLog("Reseau : adversaire avec le mod choisi dans le salon")) << a_.Log();
    ASSERT_TRUE(b_.WaitLog("Reseau : adversaire avec le mod choisi dans le salon")) << b_.Log();
  }

  void Play(uint32_t images) {
    playedA_ = StatsOf(a_).images + images;
    playedB_ = StatsOf(b_).images + images;
    ASSERT_TRUE(a_.Ok("play " + std::to_string(images) + " " + std::to_string(kImageMs)));
    ASSERT_TRUE(b_.Ok("play " + std::to_string(images) + " " + std::to_string(kImageMs)));
  }

  // How long a loop takes follows the machine's load: a side is waited for as long as
  // its images advance, and only a loop that stops advancing fails the wait.
  static bool LoopEnds(GameProcess& game, uint32_t played) {
    for (uint32_t seen = StatsOf(game).images; seen < played;) {
      uint32_t now = seen;
      if (!WaitUntil([&] { return (now = StatsOf(game).images) != seen; }, kReplyDeadline)) return false;
      seen = now;
    }
    return game.Ok("wait");
  }

  void Wait() {
    ASSERT_TRUE(LoopEnds(a_, playedA_));
    ASSERT_TRUE(LoopEnds(b_, playedB_));
  }

  bool BothInPhase() {
    return WaitUntil([&] { return ProbeOf(a_, "phaseActive") == 1 && ProbeOf(b_, "phaseActive") == 1; },
                     kReplyDeadline);
  }

  // The states both sides confirmed agree at every 30th frame up to end; the number
  // compared.
  int CompareConfirmed(uint32_t end = UINT32_MAX) {
    const uint32_t last = std::min({StatsOf(a_).frame, StatsOf(b_).frame, end});
    int compared = 0;
    for (uint32_t f = 30; f + kOpenFrames <= last; f += 30) {
      const std::string fromA = HashOf(a_, f);
      EXPECT_EQ(fromA, HashOf(b_, f)) << "frame " << f << "\n" << a_.Log() << b_.Log();
      if (fromA != HashOf(b_, f)) break;
      compared += fromA.rfind("ok ", 0) == 0 ? 1 : 0;
    }
    return compared;
  }

  std::string world_;
  SharedSteam steam_;
  GameProcess a_;
  GameProcess b_;
  uint32_t playedA_ = 0;
  uint32_t playedB_ = 0;
};

TEST_F(Match, TwoPeersPlayTheSameFightWithRollbacksAndADelayFromThePing) {
  StartFighters();
  ASSERT_FALSE(HasFatalFailure());
  Play(2500);
  Wait();
  const Stats a = StatsOf(a_);
  const Stats b = StatsOf(b_);
  EXPECT_GT(a.frame, 1500u);
  EXPECT_GE(CompareConfirmed(), 40);
  EXPECT_GT(a.rollbackImages + b.rollbackImages, 0u) << a_.Log();
  EXPECT_LE(std::max(a.mostSteps, b.mostSteps) - 1, 31);
  EXPECT_TRUE(a_.WaitLog("Reseau : phase en ligne n1 : rollback a partir de l'image ")) << a_.Log();
  EXPECT_TRUE(b_.WaitLog("Reseau : phase en ligne n1 : rollback a partir de l'image ")) << b_.Log();
  EXPECT_EQ(ProbeOf(a_, "phaseActive"), 1);
  // AUTO starts at 2 while no ping is known, then follows the measured one (at most
  // 60 ms here: one frame).
  for (GameProcess* game : {&a_, &b_}) {
    const int64_t ping = ProbeOf(*game, "pingMs");
    EXPECT_GT(ping, 0);
    EXPECT_EQ(ProbeOf(*game, "delay"), ping <= 60 ? 1 : 2) << ping;
  }
  a_.Stop();
  b_.Stop();
}

TEST_F(Match, ACutLinkEndsThePhaseByTheTimeoutAndHandsTheRoundBack) {
  StartFighters();
  ASSERT_FALSE(HasFatalFailure());
  Play(4000);
  ASSERT_TRUE(BothInPhase()) << a_.Log() << b_.Log();
  // Once inputs went both ways (before that, the first packet may take 20 s).
  const uint32_t start = static_cast<uint32_t>(ProbeOf(a_, "phaseStart"));
  ASSERT_TRUE(WaitUntil([&] { return StatsOf(a_).frame > start + 60 && StatsOf(b_).frame > start + 60; },
                        kReplyDeadline));
  steam_.SetLink(kFighterA, kFighterB, {.lossPerMille = 1000});
  steam_.SetLink(kFighterB, kFighterA, {.lossPerMille = 1000});
  for (GameProcess* game : {&a_, &b_}) {
    EXPECT_TRUE(game->WaitLog("(plus rien recu de l'adversaire depuis 5 s) : image ")) << game->Log();
  }
  for (GameProcess* game : {&a_, &b_}) {
    EXPECT_EQ(ProbeOf(*game, "phaseActive"), 0);
    EXPECT_EQ(ProbeOf(*game, "fallback"), 1);
  }
  // The host's netcode drives the rest of the round: the frames go on.
  const uint32_t handedBack = StatsOf(a_).frame;
  EXPECT_TRUE(WaitUntil([&] { return StatsOf(a_).frame > handedBack + 30; }, kReplyDeadline));
  a_.Stop();
  b_.Stop();
}

TEST_F(Match, AnAbandonReachesBothSidesAtTheSameFrame) {
  StartFighters();
  ASSERT_FALSE(HasFatalFailure());
  Play(2000);
  ASSERT_TRUE(BothInPhase()) << a_.Log() << b_.Log();
  const uint32_t start = static_cast<uint32_t>(ProbeOf(a_, "phaseStart"));
  ASSERT_TRUE(WaitUntil([&] { return StatsOf(a_).frame > start + 400; }, kReplyDeadline));
  ASSERT_TRUE(a_.Ok("act abandon"));
  ASSERT_TRUE(a_.WaitLog("Reseau : abandon du joueur 1 a l'image ")) << a_.Log();
  ASSERT_TRUE(b_.WaitLog("Reseau : abandon du joueur 1 a l'image ")) << b_.Log();
  const long frame = AbandonFrame(a_.Log());
  EXPECT_EQ(frame, AbandonFrame(b_.Log()));
  Wait();
  // The decided round ends the rollback: frames still open then are not re-run, so the
  // states compare up to a ring's length before the abandon.
  EXPECT_GE(CompareConfirmed(static_cast<uint32_t>(frame) - 32 + kOpenFrames), 10);
  a_.Stop();
  b_.Stop();
}

// "...: 1re image differente N (...": N, or -1.
long FirstDifferingFrame(const std::string& log) {
  const std::string mark = "1re image differente ";
  const size_t at = log.find(mark);
  return at == std::string::npos ? -1 : std::stol(log.substr(at + mark.size()));
}

TEST_F(Match, ADivergenceIsCaughtAtTheNextHashOnBothSidesAndTheBisectionNamesItsFrameAndField) {
  StartFighters();
  ASSERT_FALSE(HasFatalFailure());
  Play(3000);
  ASSERT_TRUE(BothInPhase()) << a_.Log() << b_.Log();
  const uint32_t start = static_cast<uint32_t>(ProbeOf(a_, "phaseStart"));
  // Ten frames before a 30th frame well ahead of both sides.
  // Bisection packets are sent once, unreliably: a lost one is simply not compared. So
  // that the report can name the exact frame, the links lose nothing from here on (they
  // still delay and reorder).
  for (const auto& [from, to, seed] : {std::tuple{kFighterA, kFighterB, 1ull}, std::tuple{kFighterB, kFighterA, 2ull}})
    steam_.SetLink(from, to, {.delayMs = 12, .reorderPerMille = 100, .reorderExtraMs = 20, .seed = seed});
  const uint32_t hashed = (start + 600) / 30 * 30;
  const uint32_t diverged = hashed - 10;
  ASSERT_TRUE(a_.Ok("diverge " + std::to_string(diverged)));
  ASSERT_LT(StatsOf(a_).frame + 40, diverged);
  const std::string caught = "Reseau : DESYNCHRONISATION : l'image confirmee " + std::to_string(hashed) + " differe";
  const std::string named = "1re image differente " + std::to_string(diverged) + " (position J2), derniere identique avant elle " +
                            std::to_string(diverged - 1) + ",";
  for (GameProcess* game : {&a_, &b_}) {
    EXPECT_TRUE(game->WaitLog(caught)) << game->Log();
    EXPECT_TRUE(game->WaitLog(named)) << game->Log();
    EXPECT_EQ(FirstDifferingFrame(game->Log()), static_cast<long>(diverged)) << game->Log();
    EXPECT_EQ(Count(game->Log(), "Reseau : DESYNCHRONISATION"), 1u) << game->Log();
  }
  a_.Stop();
  b_.Stop();
}

// "ok f:h f:h ...": the (frame, hash) pairs in order.
std::vector<std::pair<uint32_t, std::string>> Records(const std::string& reply) {
  std::istringstream in(reply);
  std::string word;
  in >> word;
  std::vector<std::pair<uint32_t, std::string>> records;
  while (in >> word) {
    const size_t colon = word.find(':');
    records.push_back({static_cast<uint32_t>(std::stoul(word.substr(0, colon))), "ok " + word.substr(colon + 1)});
  }
  return records;
}

TEST_F(Match, ASpectatorReceivesEveryConfirmedFrameInOrderAndNeverAPredictedOne) {
  GameProcess spectator;
  StartFighters();
  ASSERT_FALSE(HasFatalFailure());
  Launch(spectator, kSpectator, MATCH_GAME_EXE);
  ASSERT_TRUE(spectator.WaitReady());
  ASSERT_TRUE(a_.Ok("stream " + IdText(kSpectator)));
  Play(2500);
  ASSERT_TRUE(BothInPhase()) << a_.Log() << b_.Log();
  const uint32_t start = static_cast<uint32_t>(ProbeOf(a_, "phaseStart"));
  // The spectator reads as it goes, as a client would: Steam's queue is bounded.
  for (int i = 0; i < 1200 && (StatsOf(a_).images < 2500 || StatsOf(b_).images < 2500); ++i) {
    ASSERT_TRUE(spectator.Ok("received"));
    Sleep(100);
  }
  Wait();
  const auto records = Records(spectator.Command("received"));
  const uint32_t last = StatsOf(a_).frame;
  uint32_t previous = 0;
  int inPhase = 0;
  for (const auto& [frame, hash] : records) {
    if (frame <= start) continue;
    if (previous != 0) ASSERT_EQ(frame, previous + 1) << "after " << previous << " start " << start;
    previous = frame;
    ++inPhase;
    // The state the fighter ends with for that frame: a replaced prediction never went out.
    EXPECT_EQ(hash, HashOf(a_, frame)) << "frame " << frame;
    EXPECT_LT(frame, last);
  }
  EXPECT_GT(inPhase, 1000) << a_.Log();
  EXPECT_GT(StatsOf(a_).rollbackImages, 0u);
  a_.Stop();
  b_.Stop();
  spectator.Stop();
}

TEST_F(Match, AForgedAbandonOrATakeoverFromAThirdProcessChangesNothing) {
  GameProcess spectator;
  StartFighters();
  ASSERT_FALSE(HasFatalFailure());
  Launch(spectator, kSpectator, FAKE_GAME_EXE);
  ASSERT_TRUE(spectator.WaitReady());
  ASSERT_TRUE(spectator.WaitLog("Pret : ")) << spectator.Log();
  ASSERT_TRUE(spectator.Ok("write 10877b8 ffffffff"));
  Play(2000);
  ASSERT_TRUE(BothInPhase()) << a_.Log() << b_.Log();
  const int64_t start = ProbeOf(a_, "phaseStart");
  // As slot 1, in this phase, with an abandon of slot 1 a few frames ahead: as input
  // packets on channel 4 (the first of them could have come before the opponent's), and
  // as an abandon packet on channel 2.
  const std::string hex = "5652424b" "0301" "0000" + HexLe(static_cast<uint32_t>(start)) +
                          HexLe(static_cast<uint32_t>(start) + 1) + std::string(28, '0') + "1060" +
                          std::string(16, '0');
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(spectator.Ok("send " + IdText(kFighterA) + " 4 " + hex));
    EXPECT_TRUE(spectator.Ok("send " + IdText(kFighterA) + " 2 56524241" + "00000000" + "01000000"));
    Sleep(20);
  }
  Wait();
  EXPECT_EQ(ProbeOf(a_, "phaseOpponent"), static_cast<int64_t>(kFighterB));
  EXPECT_EQ(ProbeOf(a_, "remoteAbandon"), 0);
  EXPECT_EQ(Count(a_.Log(), "abandon du joueur"), 0u) << a_.Log();
  EXPECT_EQ(Count(a_.Log(), "adversaire corrige"), 0u) << a_.Log();
  EXPECT_GE(CompareConfirmed(), 10);
  a_.Stop();
  b_.Stop();
  spectator.Stop();
}

// The takeover's keys and its take, rewind, release and exact-rewind buttons on one
// peer: it sleeps, so nothing of it moves and the match goes on as without them.
void PressTheTakeover(GameProcess& game) {
  for (const char* key : {"takeoverF5", "takeoverF7", "takeoverF6"}) EXPECT_TRUE(game.Ok(std::string("act ") + key));
  ASSERT_TRUE(game.Ok("buttons 4700"));
  const uint32_t from = StatsOf(game).images;
  EXPECT_TRUE(WaitUntil([&] { return StatsOf(game).images > from + 10; }, kReplyDeadline));
  ASSERT_TRUE(game.Ok("buttons 0"));
  EXPECT_EQ(ProbeOf(game, "takeoverAsleep"), 1);
  EXPECT_EQ(ProbeOf(game, "takeoverPlayer"), -1);
  EXPECT_EQ(ProbeOf(game, "catchUpTarget"), -1);
  EXPECT_EQ(ProbeOf(game, "restartPending"), 0);
}

// Plays images on one process, ten at a time, until done() holds; false when the
// images stop advancing or 3000 images did not do it.
bool PlayUntil(GameProcess& game, const std::function<bool()>& done) {
  for (int images = 0; images < 3000 && !done(); images += 10) {
    const uint32_t played = StatsOf(game).images + 10;
    if (!game.Ok("play 10 " + std::to_string(kImageMs))) return false;
    if (!WaitUntil([&] { return StatsOf(game).images >= played; }, kReplyDeadline) || !game.Ok("wait")) return false;
  }
  return done();
}

TEST_F(Match, TheTakeoverSleepsThroughTheMatchAndInItsReplayReturnsToTheTakeAndGivesControlBack) {
  StartFighters(true);
  ASSERT_FALSE(HasFatalFailure());
  Play(4000);
  ASSERT_TRUE(BothInPhase()) << a_.Log() << b_.Log();
  const uint32_t start = static_cast<uint32_t>(ProbeOf(a_, "phaseStart"));
  ASSERT_TRUE(WaitUntil([&] { return StatsOf(a_).frame > start + 600 && StatsOf(b_).frame > start + 600; },
                        kReplyDeadline));
  PressTheTakeover(a_);
  // After a fallback the host's netcode drives the round: still asleep.
  const uint32_t cut = std::min(StatsOf(a_).frame, StatsOf(b_).frame);
  steam_.SetLink(kFighterA, kFighterB, {.lossPerMille = 1000});
  steam_.SetLink(kFighterB, kFighterA, {.lossPerMille = 1000});
  ASSERT_TRUE(a_.WaitLog("(plus rien recu de l'adversaire depuis 5 s) : image ")) << a_.Log();
  ASSERT_EQ(ProbeOf(a_, "fallback"), 1);
  PressTheTakeover(a_);
  Wait();
  EXPECT_GE(CompareConfirmed(cut), 10);
  EXPECT_EQ(Count(a_.Log(), "Replay Takeover : retour"), 0u) << a_.Log();

  // The match replayed in a_, awake: fighter 1 taken at frame F, played otherwise.
  ASSERT_TRUE(a_.Ok("replay"));
  const uint32_t wanted = start + 300;
  ASSERT_TRUE(PlayUntil(a_, [&] { return StatsOf(a_).frame >= wanted; }));
  EXPECT_EQ(ProbeOf(a_, "takeoverAsleep"), 0);
  const uint32_t take = StatsOf(a_).frame;
  ASSERT_LE(take + 150 + kOpenFrames, cut);
  const std::string confirmed = HashOf(b_, take);
  ASSERT_EQ(a_.Command("matchhash " + std::to_string(take)), confirmed);
  ASSERT_EQ(HashOf(a_, take), confirmed);
  ASSERT_TRUE(a_.Ok("act takeoverF5"));
  EXPECT_EQ(ProbeOf(a_, "takeoverPlayer"), 0);
  EXPECT_EQ(ProbeOf(a_, "checkpointFrame"), static_cast<int64_t>(take));
  ASSERT_TRUE(PlayUntil(a_, [&] { return StatsOf(a_).frame >= take + 60; }));
  EXPECT_NE(HashOf(a_, take + 60), HashOf(b_, take + 60));

  // Back to the take: the replay restarts and runs fast to it, the user in control again.
  ASSERT_TRUE(a_.Ok("act takeoverF5"));
  EXPECT_EQ(ProbeOf(a_, "catchUpTarget"), static_cast<int64_t>(take));
  ASSERT_TRUE(PlayUntil(a_, [&] { return ProbeOf(a_, "catchUpTarget") == -1; })) << a_.Log();
  EXPECT_EQ(ProbeOf(a_, "takeoverPlayer"), 0);
  EXPECT_EQ(HashOf(a_, take), confirmed);
  EXPECT_EQ(HashOf(b_, take), confirmed);

  // Control given back: the same run to the take, then the replay by itself.
  ASSERT_TRUE(PlayUntil(a_, [&] { return StatsOf(a_).frame >= take + 20; }));
  ASSERT_TRUE(a_.Ok("act takeoverF6"));
  EXPECT_EQ(ProbeOf(a_, "takeoverPlayer"), -1);
  ASSERT_TRUE(PlayUntil(a_, [&] { return ProbeOf(a_, "catchUpTarget") == -1; })) << a_.Log();
  ASSERT_TRUE(PlayUntil(a_, [&] { return StatsOf(a_).frame >= take + 150; }));
  EXPECT_EQ(ProbeOf(a_, "takeoverPlayer"), -1);
  for (uint32_t f = take + 30; f <= take + 150; f += 30) EXPECT_EQ(HashOf(a_, f), HashOf(b_, f)) << "frame " << f;
  a_.Stop();
  b_.Stop();
}

}  // namespace
}  // namespace vesk::test
