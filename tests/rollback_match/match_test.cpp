// Two fake host processes, each with VeskRollback loaded and the stand-in game at the
// host's step address, play an online match through the shared fake Steam over links
// that delay, lose and reorder: both agree a start, exchange inputs, roll back when a
// prediction was wrong, and end with the same confirmed states. A cut link ends the
// phase by the timeout, an abandon ends the round at the same frame on both sides, and
// a third process can neither forge an abandon nor take the opponent's place. A state
// that diverges on one side is caught and bisected on both, and a spectator gets the
// stream of confirmed frames only. One scenario per CTest entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstring>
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
// The plug-in's waits in the fighters' processes are shortened less than elsewhere: its
// service pass of 40 ms then comes every 8 ms, not every millisecond. Three processes
// polling the shared Steam that often load a busy machine enough to delay the start
// agreement's packets past its windows (which are not shortened).
constexpr char kMatchWaitDivisor[] = "5";
// A loop that plays until it is stopped, and the frame both fighters pass before.
constexpr uint32_t kUntilStopped = 1000000;
constexpr uint32_t kFightFrames = 1600;
// Rounds the hosts play at most until both sides run an online phase.
constexpr int kStartRounds = 4;
// How far ahead of the play commands both loops start.
constexpr ULONGLONG kPlayLeadMs = 100;
// How often the spectator reads what came while the fighters play.
constexpr DWORD kReadPauseMs = 100;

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

  void Launch(GameProcess& game, uint64_t id, const char* program) {
    GameOptions options;
    options.program = program;
    options.plugin = VESKROLLBACK_ASI;
    options.steamDll = FAKE_STEAM_DLL;
    options.world = world_;
    options.steamId = id;
    options.settings = "Indicator=0\r\nDelay=AUTO\r\n";
    options.waitDivisor = kMatchWaitDivisor;
    ASSERT_TRUE(steam_.AddMember(kLobby, id));
    ASSERT_TRUE(game.Launch(options));
  }

  static void Join(GameProcess& game, int slot) {
    ASSERT_TRUE(game.WaitReady());
    ASSERT_TRUE(game.WaitLog("Pret : ")) << game.Log();
    ASSERT_TRUE(game.Ok("join " + std::to_string(slot) + " " + IdText(kLobby)));
  }

  // Both fighters in the lobby, each with the other as opponent.
  void StartFighters() {
    Launch(a_, kFighterA, MATCH_GAME_EXE);
    Launch(b_, kFighterB, MATCH_GAME_EXE);
    Join(a_, 0);
    Join(b_, 1);
    ASSERT_TRUE(a_.WaitLog("Reseau : adversaire avec le mod choisi dans le salon")) << a_.Log();
    ASSERT_TRUE(b_.WaitLog("Reseau : adversaire avec le mod choisi dans le salon")) << b_.Log();
  }

  void Play(uint32_t images) {
    playedA_ = StatsOf(a_).images + images;
    playedB_ = StatsOf(b_).images + images;
    // Both loops start on the same tick, however long each command takes to arrive.
    const std::string play = "play " + std::to_string(images) + " " + std::to_string(kImageMs) + " " +
                             std::to_string(GetTickCount64() + kPlayLeadMs);
    ASSERT_TRUE(a_.Ok(play));
    ASSERT_TRUE(b_.Ok(play));
  }

  // How long a loop takes follows the machine's load: a count of a side is waited for as
  // long as it moves, and only one that stops moving fails the wait.
  template <typename Read>
  static bool Reaches(Read read, uint32_t until) {
    for (uint32_t seen = read(); seen < until;) {
      uint32_t now = seen;
      if (!WaitUntil([&] { return (now = read()) != seen; }, kReplyDeadline)) return false;
      seen = now;
    }
    return true;
  }

  static bool LoopEnds(GameProcess& game, uint32_t played) {
    return Reaches([&] { return StatsOf(game).images; }, played) && game.Ok("wait");
  }

  static bool FramePasses(GameProcess& game, uint32_t frame) {
    return Reaches([&] { return StatsOf(game).frame; }, frame + 1);
  }

  void Wait() {
    ASSERT_TRUE(LoopEnds(a_, playedA_));
    ASSERT_TRUE(LoopEnds(b_, playedB_));
  }

  // Both sides run the same online phase; its number is kept. The start agreement holds
  // a side at the agreed frame for 0.3 s (1.5 s once confirmed) and then leaves the round
  // to the host's netcode, as the game does when the confirmation comes late: on a busy
  // machine it can. Both hosts then begin another round, as the game's next one would,
  // and the sides agree anew, a few rounds at most.
  bool BothInPhase() {
    for (int round = 0; round < kStartRounds; ++round) {
      bool fellBack = false;
      const bool began = WaitUntil(
          [&] {
            fellBack = ProbeOf(a_, "fallback") == 1 || ProbeOf(b_, "fallback") == 1;
            return fellBack || (ProbeOf(a_, "phaseActive") == 1 && ProbeOf(b_, "phaseActive") == 1 &&
                                ProbeOf(a_, "phaseStart") == ProbeOf(b_, "phaseStart"));
          },
          kReplyDeadline);
      if (!began) return false;
      if (!fellBack) {
        phase_ = ProbeOf(a_, "phaseNumber");
        return true;
      }
      if (!a_.Ok("round") || !b_.Ok("round")) return false;
    }
    return false;
  }

  // "Reseau : phase en ligne nN : rollback a partir de l'image " of the phase both run.
  std::string PhaseLine() const {
    return "Reseau : phase en ligne n" + std::to_string(phase_) + " : rollback a partir de l'image ";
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
  int64_t phase_ = 0;
};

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

}  // namespace
}  // namespace vesk::test
