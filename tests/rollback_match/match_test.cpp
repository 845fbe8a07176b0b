// Two fake host processes, each with VeskRollback loaded and the stand-in game at the
// host's step address, play an online match through the shared fake Steam over links
// that delay, lose and reorder: both agree a start, exchange inputs, roll back when a
// prediction was wrong, and end with the same confirmed states. A cut link ends the
// phase by the timeout, an abandon ends the round at the same frame on both sides, and
// a third process can neither forge an abandon nor take the opponent's place. A state
// that diverges on one side is caught and bisected on both, and a spectator gets the
// stream of confirmed frames only. With the Replay Takeover on in both, its keys and
// buttons change nothing in the match and build no checkpoint; the match then replays
// in one of the processes, where a fighter taken, played otherwise and returned to is
// back at the state both sides confirmed: at once while a checkpoint of the take is
// held, by a restart and a fast run otherwise, with the control bar on the image while
// in control; and so is the replay after control is given back, the bar gone. A stage
// object in the host's heap is streamed back by a return that rebuilds the scene, or
// adopted where a stage reset made it anew. One scenario per CTest entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "match_fixture.h"

namespace vesk::test {
namespace {

// A loop that plays until it is stopped, and the frame both fighters pass before.
constexpr uint32_t kUntilStopped = 1000000;
constexpr uint32_t kFightFrames = 1600;
// How often the spectator reads what came while the fighters play.
constexpr DWORD kReadPauseMs = 100;
// The opponent's inputs reach the streaming fighter this late (ms): several images of a
// phase, so that it predicts them and rolls back whether the machine is busy or quiet
// (with both links short, a fighter that runs a little behind its opponent can play a
// whole match on inputs that came in time).
constexpr uint32_t kLateLinkDelayMs = 40;

// The smoothed ping the plug-in chose its delay with (the bits of its float).
float DelayPingOf(GameProcess& game) {
  const auto bits = static_cast<uint32_t>(ProbeOf(game, "delayPingBits"));
  float ping = 0.0f;
  std::memcpy(&ping, &bits, sizeof ping);
  return ping;
}

// The automatic delay's bands: a smoothed ping up to each bound (ms) gives its delay;
// 0 is an unknown ping.
struct DelayBand {
  float upTo;
  int64_t delay;
};
constexpr DelayBand kDelayBands[] = {{0.0f, 2}, {60.0f, 1}, {100.0f, 2}, {150.0f, 3}, {FLT_MAX, 4}};

int64_t BandDelay(float ping) {
  for (const DelayBand& band : kDelayBands)
    if (ping <= band.upTo) return band.delay;
  return -1;
}

// The delay a phase began with, from its line "... (J1, retard D image(s) AUTO, ...": D,
// or -1.
int64_t BeganWithDelay(const std::string& log, const std::string& line) {
  const size_t at = log.find(line);
  const std::string mark = "retard ";
  const size_t delay = at == std::string::npos ? at : log.find(mark, at);
  return delay == std::string::npos ? -1 : std::stoll(log.substr(delay + mark.size()));
}

TEST_F(Match, TwoPeersPlayTheSameFightWithRollbacksAndADelayFromThePing) {
  StartFighters();
  ASSERT_FALSE(HasFatalFailure());
  Play(kUntilStopped);
  ASSERT_TRUE(BothInPhase()) << a_.Log() << b_.Log();
  // Both play until each has passed the frame, then both loops stop together: a side
  // whose opponent stopped well before it would hold, and after 5 s end the phase.
  ASSERT_TRUE(FramePasses(a_, kFightFrames) && FramePasses(b_, kFightFrames));
  for (GameProcess* game : {&a_, &b_}) ASSERT_TRUE(game->Ok("stop"));
  for (GameProcess* game : {&a_, &b_}) ASSERT_TRUE(game->Ok("wait"));
  const Stats a = StatsOf(a_);
  const Stats b = StatsOf(b_);
  EXPECT_GT(a.frame, 1500u);
  EXPECT_GE(CompareConfirmed(), 40);
  EXPECT_GT(a.rollbackImages + b.rollbackImages, 0u) << a_.Log();
  EXPECT_LE(std::max(a.mostSteps, b.mostSteps) - 1, 31);
  EXPECT_TRUE(a_.WaitLog(PhaseLine())) << a_.Log();
  EXPECT_TRUE(b_.WaitLog(PhaseLine())) << b_.Log();
  EXPECT_EQ(ProbeOf(a_, "phaseActive"), 1);
  // AUTO begins the phase with the band of the ping known then (none yet: a soft start);
  // once the soft start has its ping samples the delay comes down to the band of the ping
  // measured then (never up). That ping, not the one at the end of the match, decides:
  // the load of the machine moves it.
  for (GameProcess* game : {&a_, &b_}) {
    EXPECT_EQ(ProbeOf(*game, "softStart"), 0);
    const float ping = DelayPingOf(*game);
    EXPECT_GT(ping, 0.0f);
    const int64_t began = BeganWithDelay(game->Log(), PhaseLine());
    EXPECT_EQ(ProbeOf(*game, "delay"), std::min(began, BandDelay(ping))) << ping << " " << began;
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
  ASSERT_TRUE(FramePasses(a_, start + 60) && FramePasses(b_, start + 60));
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
  EXPECT_TRUE(FramePasses(a_, handedBack + 30));
  a_.Stop();
  b_.Stop();
}

TEST_F(Match, AnAbandonReachesBothSidesAtTheSameFrame) {
  StartFighters();
  ASSERT_FALSE(HasFatalFailure());
  Play(2000);
  ASSERT_TRUE(BothInPhase()) << a_.Log() << b_.Log();
  const uint32_t start = static_cast<uint32_t>(ProbeOf(a_, "phaseStart"));
  ASSERT_TRUE(FramePasses(a_, start + 400));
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
  Link(kFighterB, kFighterA, 2, kLateLinkDelayMs);
  StartFighters();
  ASSERT_FALSE(HasFatalFailure());
  Launch(spectator, kSpectator, MATCH_GAME_EXE);
  ASSERT_TRUE(spectator.WaitReady());
  ASSERT_TRUE(a_.Ok("stream " + IdText(kSpectator)));
  Play(2500);
  ASSERT_TRUE(BothInPhase()) << a_.Log() << b_.Log();
  const uint32_t start = static_cast<uint32_t>(ProbeOf(a_, "phaseStart"));
  // The spectator reads as it goes, as a client would (Steam's queue is bounded), for as
  // long as the loops advance. While the phase runs, a record goes out only once its
  // frame is confirmed (the opponent's input for it came) and the following frame was
  // stepped (its record carries that frame's sync): each record is of a frame at or
  // before the fighter's last received frame and before its current frame, both read
  // after the record came. Records that come after the phase ended (the last ones
  // flushed, then the host's own stream of its current frames) are not the phase's.
  size_t duringPhase = 0;
  const auto read = [&] {
    const auto records = Records(spectator.Command("received"));
    const int64_t confirmed = ProbeOf(a_, "lastRemote");
    const uint32_t current = StatsOf(a_).frame;
    if (ProbeOf(a_, "phaseActive") != 1 || ProbeOf(a_, "phaseNumber") != phase_) return;
    for (size_t i = duringPhase; i < records.size(); ++i) {
      if (records[i].first <= start) continue;
      EXPECT_LE(records[i].first, confirmed) << "sent before the frame was confirmed";
      EXPECT_LT(records[i].first, current) << "sent before the next frame was stepped";
    }
    duringPhase = records.size();
  };
  for (uint32_t seen = 0, now = 0;; seen = now) {
    const uint32_t imagesA = StatsOf(a_).images;
    const uint32_t imagesB = StatsOf(b_).images;
    if (imagesA >= playedA_ && imagesB >= playedB_) break;
    now = imagesA + imagesB;
    if (now == seen) {
      ASSERT_TRUE(WaitUntil([&] { return StatsOf(a_).images + StatsOf(b_).images != seen; }, kReplyDeadline))
          << "the loops stopped advancing";
      continue;
    }
    read();
    Sleep(kReadPauseMs);
  }
  Wait();
  read();
  auto records = Records(spectator.Command("received"));
  records.resize(duringPhase);
  uint32_t previous = 0;
  int inPhase = 0;
  for (const auto& [frame, hash] : records) {
    if (frame <= start) continue;
    if (previous != 0) ASSERT_EQ(frame, previous + 1) << "after " << previous << " start " << start;
    previous = frame;
    ++inPhase;
    // The state the fighter ends with for that frame: a replaced prediction never went out.
    EXPECT_EQ(hash, HashOf(a_, frame)) << "frame " << frame;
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
// peer: it sleeps, so nothing of it moves, no checkpoint is built and the match goes on
// as without them.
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
  EXPECT_EQ(ProbeOf(game, "checkpointCount"), 0);
  EXPECT_EQ(ProbeOf(game, "checkpointReady"), 0);
}

// Plays count images on one process and waits for its loop to end; false when the
// images stop advancing.
bool PlayImages(GameProcess& game, uint32_t count) {
  const uint32_t played = StatsOf(game).images + count;
  if (!game.Ok("play " + std::to_string(count) + " " + std::to_string(kImageMs))) return false;
  return WaitUntil([&] { return StatsOf(game).images >= played; }, kReplyDeadline) && game.Ok("wait");
}

// Plays images on one process, ten at a time, until done() holds; false when the
// images stop advancing or 3000 images did not do it.
bool PlayUntil(GameProcess& game, const std::function<bool()>& done) {
  for (int images = 0; images < 3000 && !done(); images += 10) {
    if (!PlayImages(game, 10)) return false;
  }
  return done();
}

// The takeover's control bar on the image the host device presents: "bar" when a point
// at the bar's left end (2 pixels in, left of its rule and label) is the clear colour
// darkened by the bar's black of alpha 215 and a point just above the bar is the clear
// colour, "clear" when both are the clear colour, what was read otherwise. The bar is
// 0.065 of the image's 16:9 area high, from 0.765 of it down.
std::string ControlBarOn(GameProcess& game) {
  std::istringstream size(game.Command("size"));
  std::string word;
  double width = 0, height = 0;
  if (!(size >> word >> width >> height) || word != "ok") return "no size";
  const double areaHeight = height * 16 / 9 > width ? width * 9 / 16 : height;
  const double top = (height - areaHeight) / 2 + 0.765 * areaHeight;
  const int middle = static_cast<int>(top) + static_cast<int>(0.065 * areaHeight) / 2;
  const int above = static_cast<int>(top) - 2;
  const std::string read = game.Command("pixels 2 " + std::to_string(middle) + " 2 " + std::to_string(above));
  std::istringstream reply(read);
  std::string inBar, overBar;
  if (!(reply >> word >> inBar >> overBar) || word != "ok" || overBar != "000040") return read;
  if (inBar == "000040") return "clear";
  const uint32_t blue = std::stoul(inBar, nullptr, 16) & 0xFF;
  const uint32_t darkened = 0x40 * 40 / 255;
  return inBar.substr(0, 4) == "0000" && blue + 1 >= darkened && blue <= darkened + 1 ? "bar" : read;
}

// Frames after the phase's start where the replay's takes are made.
constexpr uint32_t kFirstTake = 150;
constexpr uint32_t kSecondTake = 270;
// Frames after a take that the user plays along with the match before playing
// otherwise: the checkpoint set at the take's next step holds the match's state.
constexpr uint32_t kAlongFrames = 10;

// A return asked for lands at the next fight step, within one image: the return count
// reaches returns and the fight stands at the checkpoint's frame, without a restart.
testing::AssertionResult InstantReturn(GameProcess& game, uint32_t point, int64_t returns) {
  if (!PlayImages(game, 1)) return testing::AssertionFailure() << "the images stopped";
  const int64_t count = ProbeOf(game, "returnCount");
  const uint32_t frame = StatsOf(game).frame;
  const int64_t target = ProbeOf(game, "catchUpTarget");
  const int64_t restart = ProbeOf(game, "restartPending");
  if (count == returns && frame == point && target == -1 && restart == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "returns " << count << ", frame " << frame << ", catch-up target " << target
                                     << ", restart " << restart;
}

// Both links cut while the phase runs: the phase ends by the timeout and the host's
// netcode drives the round. Both loops stopped; the lowest frame both reached before.
uint32_t CutAndStop(SharedSteam& steam, GameProcess& a, GameProcess& b) {
  const uint32_t cut = std::min(StatsOf(a).frame, StatsOf(b).frame);
  steam.SetLink(kFighterA, kFighterB, {.lossPerMille = 1000});
  steam.SetLink(kFighterB, kFighterA, {.lossPerMille = 1000});
  EXPECT_TRUE(a.WaitLog("(plus rien recu de l'adversaire depuis 5 s) : image ")) << a.Log();
  EXPECT_EQ(ProbeOf(a, "fallback"), 1);
  return cut;
}

void StopBoth(GameProcess& a, GameProcess& b) {
  for (GameProcess* game : {&a, &b}) ASSERT_TRUE(game->Ok("stop"));
  for (GameProcess* game : {&a, &b}) ASSERT_TRUE(game->Ok("wait"));
}

TEST_F(Match, TheTakeoverSleepsThroughTheMatchAndInItsReplayReturnsToTheTakeAndGivesControlBack) {
  StartFighters(true);
  ASSERT_FALSE(HasFatalFailure());
  Play(kUntilStopped);
  ASSERT_TRUE(BothInPhase()) << a_.Log() << b_.Log();
  const uint32_t start = static_cast<uint32_t>(ProbeOf(a_, "phaseStart"));
  ASSERT_TRUE(FramePasses(a_, start + 600) && FramePasses(b_, start + 600));
  PressTheTakeover(a_);
  // After a fallback the host's netcode drives the round: still asleep.
  const uint32_t cut = CutAndStop(steam_, a_, b_);
  ASSERT_FALSE(HasFailure());
  PressTheTakeover(a_);
  StopBoth(a_, b_);
  EXPECT_GE(CompareConfirmed(cut), 10);
  EXPECT_EQ(Count(a_.Log(), "Replay Takeover : retour"), 0u) << a_.Log();

  // The match replayed in a_, awake: fighter 1 taken at frame F while a stage sequence
  // runs, so that no checkpoint is set; played otherwise.
  ASSERT_TRUE(a_.Ok("replay"));
  ASSERT_TRUE(PlayUntil(a_, [&] { return StatsOf(a_).frame >= start + kFirstTake; }));
  EXPECT_EQ(ProbeOf(a_, "takeoverAsleep"), 0);
  const uint32_t take = StatsOf(a_).frame;
  const std::string confirmed = HashOf(b_, take);
  ASSERT_EQ(a_.Command("matchhash " + std::to_string(take)), confirmed);
  ASSERT_EQ(HashOf(a_, take), confirmed);
  ASSERT_TRUE(a_.Ok("sequence 1"));
  ASSERT_TRUE(a_.Ok("act takeoverF5"));
  EXPECT_EQ(ProbeOf(a_, "takeoverPlayer"), 0);
  EXPECT_EQ(ProbeOf(a_, "checkpointFrame"), static_cast<int64_t>(take));
  EXPECT_EQ(ControlBarOn(a_), "bar");
  ASSERT_TRUE(PlayUntil(a_, [&] { return StatsOf(a_).frame >= take + 60; }));
  EXPECT_NE(HashOf(a_, take + 60), HashOf(b_, take + 60));

  // Back to the take without a checkpoint: the replay restarts and runs fast to it, the
  // user in control again.
  ASSERT_TRUE(a_.Ok("act takeoverF5"));
  EXPECT_EQ(ProbeOf(a_, "catchUpTarget"), static_cast<int64_t>(take));
  ASSERT_TRUE(PlayUntil(a_, [&] { return ProbeOf(a_, "catchUpTarget") == -1; })) << a_.Log();
  EXPECT_EQ(ProbeOf(a_, "takeoverPlayer"), 0);
  EXPECT_EQ(HashOf(a_, take), confirmed);
  EXPECT_EQ(HashOf(b_, take), confirmed);

  // Control given back without a checkpoint: the same run to the take, then the replay
  // by itself.
  ASSERT_TRUE(PlayUntil(a_, [&] { return StatsOf(a_).frame >= take + 20; }));
  ASSERT_TRUE(a_.Ok("act takeoverF6"));
  EXPECT_EQ(ProbeOf(a_, "takeoverPlayer"), -1);
  ASSERT_TRUE(PlayUntil(a_, [&] { return ProbeOf(a_, "catchUpTarget") == -1; })) << a_.Log();
  ASSERT_TRUE(PlayUntil(a_, [&] { return StatsOf(a_).frame >= take + 90; }));
  EXPECT_EQ(ProbeOf(a_, "takeoverPlayer"), -1);
  EXPECT_EQ(ControlBarOn(a_), "clear");
  for (uint32_t f = take + 30; f <= take + 90; f += 30) EXPECT_EQ(HashOf(a_, f), HashOf(b_, f)) << "frame " << f;
  EXPECT_EQ(ProbeOf(a_, "checkpointCount"), 0);

  // The sequence over, a take at frame G sets its checkpoint at the next step; a return
  // to it is instant.
  ASSERT_TRUE(PlayUntil(a_, [&] { return StatsOf(a_).frame >= start + kSecondTake; }));
  const uint32_t second = StatsOf(a_).frame;
  ASSERT_TRUE(a_.Ok("along " + std::to_string(second + kAlongFrames)));
  ASSERT_TRUE(a_.Ok("sequence 0"));
  ASSERT_TRUE(a_.Ok("act takeoverF5"));
  ASSERT_TRUE(PlayImages(a_, 1));
  const uint32_t point = second + 1;
  ASSERT_EQ(ProbeOf(a_, "checkpointReady"), 1);
  ASSERT_EQ(ProbeOf(a_, "checkpointReadyFrame"), static_cast<int64_t>(point));
  ASSERT_LE(point + 150 + kOpenFrames, cut);
  const std::string atPoint = HashOf(b_, point);
  EXPECT_EQ(HashOf(a_, point), atPoint);
  ASSERT_TRUE(PlayUntil(a_, [&] { return StatsOf(a_).frame >= point + 60; }));
  EXPECT_NE(HashOf(a_, point + 60), HashOf(b_, point + 60));
  ASSERT_TRUE(a_.Ok("act takeoverF5"));
  EXPECT_TRUE(InstantReturn(a_, point, 1));
  EXPECT_EQ(ProbeOf(a_, "takeoverPlayer"), 0);
  EXPECT_EQ(HashOf(a_, point), atPoint);

  // Control given back with the checkpoint: an instant return, then the replay by itself.
  ASSERT_TRUE(PlayUntil(a_, [&] { return StatsOf(a_).frame >= point + 20; }));
  ASSERT_TRUE(a_.Ok("act takeoverF6"));
  EXPECT_EQ(ProbeOf(a_, "takeoverPlayer"), -1);
  EXPECT_TRUE(InstantReturn(a_, point, 2));
  ASSERT_TRUE(PlayUntil(a_, [&] { return StatsOf(a_).frame >= point + 150; }));
  EXPECT_EQ(ProbeOf(a_, "takeoverPlayer"), -1);
  for (uint32_t f = point; f <= point + 150; f += 30) EXPECT_EQ(HashOf(a_, f), HashOf(b_, f)) << "frame " << f;
  a_.Stop();
  b_.Stop();
}

TEST_F(Match, NoCheckpointIsBuiltInTheMatchAndInItsReplayEveryReturnToTheTakeIsInstant) {
  StartFighters(true);
  ASSERT_FALSE(HasFatalFailure());
  Play(kUntilStopped);
  ASSERT_TRUE(BothInPhase()) << a_.Log() << b_.Log();
  const uint32_t start = static_cast<uint32_t>(ProbeOf(a_, "phaseStart"));
  ASSERT_TRUE(FramePasses(a_, start + 600) && FramePasses(b_, start + 600));
  for (GameProcess* game : {&a_, &b_}) PressTheTakeover(*game);
  const uint32_t cut = CutAndStop(steam_, a_, b_);
  ASSERT_FALSE(HasFailure());
  StopBoth(a_, b_);
  EXPECT_GE(CompareConfirmed(cut), 10);
  for (GameProcess* game : {&a_, &b_}) EXPECT_EQ(ProbeOf(*game, "checkpointCount"), 0);

  // The match replayed in a_: fighter 1 taken at frame F, its checkpoint set at the next
  // step, with the match's state there.
  ASSERT_TRUE(a_.Ok("replay"));
  ASSERT_TRUE(PlayUntil(a_, [&] { return StatsOf(a_).frame >= start + kFirstTake; }));
  const uint32_t take = StatsOf(a_).frame;
  ASSERT_TRUE(a_.Ok("along " + std::to_string(take + kAlongFrames)));
  ASSERT_TRUE(a_.Ok("act takeoverF5"));
  ASSERT_TRUE(PlayImages(a_, 1));
  ASSERT_EQ(ProbeOf(a_, "checkpointCount"), 1);
  ASSERT_EQ(ProbeOf(a_, "checkpointReady"), 1);
  const uint32_t point = take + 1;
  ASSERT_EQ(ProbeOf(a_, "checkpointReadyFrame"), static_cast<int64_t>(point));
  EXPECT_EQ(ProbeOf(a_, "checkpointFrame"), static_cast<int64_t>(take));
  ASSERT_LE(point + 60 + kOpenFrames, cut);
  const std::string confirmed = HashOf(b_, point);
  ASSERT_EQ(a_.Command("matchhash " + std::to_string(point)), confirmed);
  ASSERT_EQ(HashOf(a_, point), confirmed);

  // Played otherwise, then back: each return lands on the checkpoint at once.
  for (int64_t returns = 1; returns <= 3; ++returns) {
    ASSERT_TRUE(PlayUntil(a_, [&] { return StatsOf(a_).frame >= point + 60; }));
    EXPECT_NE(HashOf(a_, point + 60), HashOf(b_, point + 60)) << "return " << returns;
    ASSERT_TRUE(a_.Ok("act takeoverF5"));
    EXPECT_TRUE(InstantReturn(a_, point, returns));
    EXPECT_EQ(ProbeOf(a_, "takeoverPlayer"), 0);
    EXPECT_EQ(HashOf(a_, point), confirmed) << "return " << returns;
  }
  EXPECT_EQ(ProbeOf(a_, "checkpointCount"), 1);
  EXPECT_EQ(Count(a_.Log(), "Reprise : point de controle abandonne"), 0u) << a_.Log();
  a_.Stop();
  b_.Stop();
}

// The replay's three rounds begin these frames after the phase's start: each one a
// FIGHT moment of the stand-in, far enough apart to be three rounds.
constexpr uint32_t kRoundStarts[] = {150, 300, 450};
// The pad buttons of the round menu and skip at their defaults.
constexpr char kRewind[] = "200";
constexpr char kRewindPrevious[] = "1200";
constexpr char kRewindNext[] = "2200";
constexpr char kUp[] = "1";
constexpr char kConfirm[] = "10";

// The buttons held for one image.
bool HoldFor1Image(GameProcess& game, const char* buttons) {
  return game.Ok(std::string("buttons ") + buttons) && PlayImages(game, 1);
}

// The match replayed in a_ with its three rounds, to 30 frames into the third: the
// round menu opened there by rewind + previous round and round 1 chosen (two rows up).
// The images stay on the held buttons only from the replay on.
void ChooseRound1FromRound3(GameProcess& a, uint32_t start) {
  std::string fights = "fights";
  for (const uint32_t round : kRoundStarts) fights += " " + std::to_string(start + round);
  ASSERT_TRUE(a.Ok(fights));
  ASSERT_TRUE(a.Ok("script 0"));
  ASSERT_TRUE(a.Ok("replay"));
  ASSERT_TRUE(PlayUntil(a, [&] { return StatsOf(a).frame >= start + kRoundStarts[2] + 30; }));
  EXPECT_EQ(ProbeOf(a, "roundCount"), 3);
  ASSERT_TRUE(HoldFor1Image(a, kRewind));
  ASSERT_TRUE(HoldFor1Image(a, kRewindPrevious));
  ASSERT_EQ(ProbeOf(a, "roundMenuOpen"), 1) << a.Log();
  EXPECT_EQ(ProbeOf(a, "roundMenuSelection"), 2);
  const uint32_t frozen = StatsOf(a).frame;
  for (const char* buttons : {"0", kUp, "0", kUp, "0"}) ASSERT_TRUE(HoldFor1Image(a, buttons));
  EXPECT_EQ(ProbeOf(a, "roundMenuSelection"), 0);
  EXPECT_EQ(StatsOf(a).frame, frozen);  // the fight waits while the menu is open
  ASSERT_TRUE(a.Ok(std::string("buttons ") + kConfirm));
}

TEST_F(Match, InItsReplayTheRoundMenuJumpsInstantlyToABankedRoundAndNextRoundRunsToTheNextStart) {
  StartFighters(true);
  ASSERT_FALSE(HasFatalFailure());
  Play(kUntilStopped);
  ASSERT_TRUE(BothInPhase()) << a_.Log() << b_.Log();
  const uint32_t start = static_cast<uint32_t>(ProbeOf(a_, "phaseStart"));
  ASSERT_TRUE(FramePasses(a_, start + 600) && FramePasses(b_, start + 600));
  for (GameProcess* game : {&a_, &b_}) PressTheTakeover(*game);
  const uint32_t cut = CutAndStop(steam_, a_, b_);
  ASSERT_FALSE(HasFailure());
  StopBoth(a_, b_);
  const uint32_t first = start + kRoundStarts[0];
  const uint32_t second = start + kRoundStarts[1];
  ASSERT_LE(start + kRoundStarts[2] + 30 + kOpenFrames, cut);

  // Each round's checkpoint set at its start and banked; from round 3, round 1 at once.
  ChooseRound1FromRound3(a_, start);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(ProbeOf(a_, "checkpointCount"), 3);
  EXPECT_TRUE(InstantReturn(a_, first, 1)) << a_.Log();
  ASSERT_TRUE(a_.Ok("buttons 0"));
  EXPECT_EQ(ProbeOf(a_, "roundMenuOpen"), 0);
  EXPECT_EQ(ProbeOf(a_, "bankRound"), 0);
  EXPECT_EQ(ProbeOf(a_, "fromBank"), 1);
  const std::string confirmed = HashOf(b_, first);
  EXPECT_EQ(a_.Command("matchhash " + std::to_string(first)), confirmed);
  EXPECT_EQ(HashOf(a_, first), confirmed);

  // NEXT ROUND: a run to round 2's start, the replay by itself again there.
  ASSERT_TRUE(PlayImages(a_, 2));
  ASSERT_TRUE(HoldFor1Image(a_, kRewind));
  ASSERT_TRUE(HoldFor1Image(a_, kRewindNext));
  EXPECT_EQ(ProbeOf(a_, "roundJump"), 1);
  EXPECT_EQ(ProbeOf(a_, "catchUpTarget"), static_cast<int64_t>(second));
  ASSERT_TRUE(a_.Ok("buttons 0"));
  ASSERT_TRUE(PlayUntil(a_, [&] { return ProbeOf(a_, "catchUpTarget") == -1; })) << a_.Log();
  EXPECT_EQ(ProbeOf(a_, "roundJump"), 0);
  EXPECT_EQ(ProbeOf(a_, "takeoverPlayer"), -1);
  EXPECT_EQ(ProbeOf(a_, "restartPending"), 0);
  EXPECT_EQ(HashOf(a_, second), HashOf(b_, second));
  EXPECT_EQ(a_.Command("matchhash " + std::to_string(second)), HashOf(b_, second));
  a_.Stop();
  b_.Stop();
}

TEST_F(Match, WithoutRoundPointsTheRoundMenuRestartsTheReplayAndRunsFastToTheRoundsStart) {
  StartFighters(true, "RoundPoints=0\r\n");
  ASSERT_FALSE(HasFatalFailure());
  Play(kUntilStopped);
  ASSERT_TRUE(BothInPhase()) << a_.Log() << b_.Log();
  const uint32_t start = static_cast<uint32_t>(ProbeOf(a_, "phaseStart"));
  ASSERT_TRUE(FramePasses(a_, start + 600) && FramePasses(b_, start + 600));
  for (GameProcess* game : {&a_, &b_}) PressTheTakeover(*game);
  const uint32_t cut = CutAndStop(steam_, a_, b_);
  ASSERT_FALSE(HasFailure());
  StopBoth(a_, b_);
  const uint32_t first = start + kRoundStarts[0];
  ASSERT_LE(start + kRoundStarts[2] + 30 + kOpenFrames, cut);

  ChooseRound1FromRound3(a_, start);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(ProbeOf(a_, "checkpointCount"), 0);
  ASSERT_TRUE(PlayImages(a_, 1));
  ASSERT_TRUE(a_.Ok("buttons 0"));
  EXPECT_EQ(ProbeOf(a_, "roundJump"), 1);
  EXPECT_EQ(ProbeOf(a_, "catchUpTarget"), static_cast<int64_t>(first));
  ASSERT_TRUE(PlayUntil(a_, [&] { return ProbeOf(a_, "catchUpTarget") == -1; })) << a_.Log();
  EXPECT_EQ(ProbeOf(a_, "roundJump"), 0);
  EXPECT_EQ(ProbeOf(a_, "returnCount"), 0);
  EXPECT_EQ(ProbeOf(a_, "takeoverPlayer"), -1);
  const std::string confirmed = HashOf(b_, first);
  EXPECT_EQ(a_.Command("matchhash " + std::to_string(first)), confirmed);
  EXPECT_EQ(HashOf(a_, first), confirmed);
  a_.Stop();
  b_.Stop();
}

// "ok <frame> <hash>" of the state standing now, as "now" answers it, from "ok <hash>".
std::string StandingAt(uint32_t frame, const std::string& hashReply) {
  return "ok " + std::to_string(frame) + " " + hashReply.substr(std::min<size_t>(3, hashReply.size()));
}

// The handle and object of "stageobject"'s reply, and how often the zone apply ran.
struct StagePlace {
  std::string handle;
  std::string object;
  int applies = -1;
};

StagePlace StageObjectOf(GameProcess& game) {
  std::istringstream in(game.Command("stageobject"));
  std::string ok;
  StagePlace place;
  in >> ok >> place.handle >> place.object >> place.applies;
  EXPECT_EQ(ok, "ok");
  return place;
}

TEST_F(Match, AStageObjectIsStreamedBackByAReturnAndAdoptedWhereTheStageResetMadeItAnew) {
  StartFighters(true);
  ASSERT_FALSE(HasFatalFailure());
  // Both stages hold the object; its words count in both sides' state hashes.
  for (GameProcess* game : {&a_, &b_}) ASSERT_TRUE(game->Ok("stage"));
  Play(kUntilStopped);
  ASSERT_TRUE(BothInPhase()) << a_.Log() << b_.Log();
  const uint32_t start = static_cast<uint32_t>(ProbeOf(a_, "phaseStart"));
  ASSERT_TRUE(FramePasses(a_, start + 600) && FramePasses(b_, start + 600));
  const uint32_t cut = CutAndStop(steam_, a_, b_);
  ASSERT_FALSE(HasFailure());
  StopBoth(a_, b_);
  EXPECT_GE(CompareConfirmed(cut), 10);

  // The match replayed in a_: fighter 1 taken at frame F, its checkpoint set at the next
  // step with the object among its records.
  ASSERT_TRUE(a_.Ok("replay"));
  ASSERT_TRUE(PlayUntil(a_, [&] { return StatsOf(a_).frame >= start + kFirstTake; }));
  const uint32_t take = StatsOf(a_).frame;
  ASSERT_TRUE(a_.Ok("along " + std::to_string(take + kAlongFrames)));
  ASSERT_TRUE(a_.Ok("act takeoverF5"));
  ASSERT_TRUE(PlayImages(a_, 1));
  ASSERT_EQ(ProbeOf(a_, "checkpointReady"), 1);
  const uint32_t point = take + 1;
  ASSERT_EQ(ProbeOf(a_, "checkpointReadyFrame"), static_cast<int64_t>(point));
  EXPECT_EQ(ProbeOf(a_, "checkpointRecords"), 1);
  ASSERT_LE(point + 60 + kOpenFrames, cut);
  const std::string confirmed = HashOf(b_, point);
  ASSERT_EQ(a_.Command("matchhash " + std::to_string(point)), confirmed);
  ASSERT_EQ(a_.Command("now"), StandingAt(point, confirmed));
  const StagePlace first = StageObjectOf(a_);
  EXPECT_EQ(first.applies, 0);

  // Played otherwise, then back: the changed object asks for the scene's rebuild; the
  // zone functions leave it where it is and the return streams it back.
  ASSERT_TRUE(PlayUntil(a_, [&] { return StatsOf(a_).frame >= point + 60; }));
  EXPECT_NE(HashOf(a_, point + 60), HashOf(b_, point + 60));
  ASSERT_TRUE(a_.Ok("act takeoverF5"));
  EXPECT_TRUE(InstantReturn(a_, point, 1));
  EXPECT_EQ(a_.Command("now"), StandingAt(point, confirmed));
  const StagePlace streamed = StageObjectOf(a_);
  EXPECT_EQ(streamed.object, first.object);
  EXPECT_EQ(streamed.applies, 1);

  // F7: the stage reset rebuilds the scene, whose zone functions free the object and
  // make it anew elsewhere; the return adopts the new one and streams the point into it.
  ASSERT_TRUE(a_.Ok("recreate 1"));
  ASSERT_TRUE(PlayUntil(a_, [&] { return StatsOf(a_).frame >= point + 60; }));
  EXPECT_NE(HashOf(a_, point + 60), HashOf(b_, point + 60));
  ASSERT_TRUE(a_.Ok("act takeoverF7"));
  EXPECT_TRUE(InstantReturn(a_, point, 2));
  const StagePlace adopted = StageObjectOf(a_);
  EXPECT_NE(adopted.handle, first.handle);
  EXPECT_NE(adopted.object, first.object);
  EXPECT_EQ(adopted.applies, 2);
  EXPECT_EQ(a_.Command("now"), StandingAt(point, confirmed));
  EXPECT_EQ(HashOf(b_, point), confirmed);
  EXPECT_EQ(ProbeOf(a_, "checkpointCount"), 1);
  EXPECT_EQ(Count(a_.Log(), "Reprise : point de controle abandonne"), 0u) << a_.Log();
  a_.Stop();
  b_.Stop();
}

}  // namespace
}  // namespace vesk::test
