// What the match scenarios share: two fake host processes with VeskRollback, each with
// the stand-in game at the host's step address, in one lobby of the shared fake Steam
// over links that delay, lose and reorder; their loops, stats, probes and state hashes.
#pragma once

#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <sstream>
#include <string>

#include "testsupport/fake_steam_backend.h"
#include "testsupport/game_process/game_process.h"

namespace vesk::test {

inline constexpr uint64_t kLobby = 0x0186000000005678ull;
inline constexpr uint64_t kFighterA = 0x0110000100000A01ull;
inline constexpr uint64_t kFighterB = 0x0110000100000B02ull;
inline constexpr uint64_t kSpectator = 0x0110000100000C03ull;
inline constexpr uint32_t kImageMs = 4;
// How late a link delivers a packet (ms), beside its losses and reorders.
inline constexpr uint32_t kLinkDelayMs = 12;
// Frames at the end that may not be confirmed yet on both sides.
inline constexpr uint32_t kOpenFrames = 64;
// The plug-in's waits in the fighters' processes are shortened less than elsewhere: its
// service pass of 40 ms then comes every 8 ms, not every millisecond. Three processes
// polling the shared Steam that often load a busy machine enough to delay the start
// agreement's packets past its windows (which are not shortened).
inline constexpr char kMatchWaitDivisor[] = "5";
// Rounds the hosts play at most until both sides run an online phase.
inline constexpr int kStartRounds = 4;
// How far ahead of the play commands both loops start.
inline constexpr ULONGLONG kPlayLeadMs = 100;
// "1": the scenario runs with the indicator on (its CTest entry sets it).
inline constexpr char kIndicatorVariable[] = "VESK_MATCH_INDICATOR";

struct Stats {
  uint32_t frame = 0;
  uint32_t images = 0;
  uint32_t rollbackImages = 0;
  int32_t mostSteps = 0;
  uint32_t heldImages = 0;
};

inline Stats StatsOf(GameProcess& game) {
  std::istringstream in(game.Command("stats"));
  std::string ok;
  Stats stats;
  in >> ok >> stats.frame >> stats.images >> stats.rollbackImages >> stats.mostSteps >> stats.heldImages;
  EXPECT_EQ(ok, "ok");
  return stats;
}

inline int64_t ProbeOf(GameProcess& game, const char* name) {
  int64_t value = -1;
  EXPECT_TRUE(game.Probe(name, &value)) << name;
  return value;
}

inline std::string HashOf(GameProcess& game, uint32_t frame) { return game.Command("hash " + std::to_string(frame)); }

inline std::string HexLe(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF,
                value >> 24);
  return text;
}

inline std::string IdText(uint64_t id) {
  char text[20];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(id));
  return text;
}

inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// "Reseau : abandon du joueur 1 a l'image N." of a log: N, or -1.
inline long AbandonFrame(const std::string& log) {
  const std::string mark = "Reseau : abandon du joueur 1 a l'image ";
  const size_t at = log.find(mark);
  return at == std::string::npos ? -1 : std::stol(log.substr(at + mark.size()));
}

class Match : public testing::Test {
 protected:
  void SetUp() override {
    // A scenario run again with the indicator on, as the plug-in's default has it.
    char on[2] = {};
    indicator_ = GetEnvironmentVariableA(kIndicatorVariable, on, sizeof on) == 1 && on[0] == '1';
    world_ = "vesk-match-" + std::to_string(GetCurrentProcessId()) + "-" +
             testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_TRUE(steam_.Create(world_));
    ASSERT_TRUE(steam_.AddLobby(kLobby));
    // Over links that delay, lose and reorder: inputs come late, some out of order.
    Link(kFighterA, kFighterB, 1);
    Link(kFighterB, kFighterA, 2);
  }

  void Link(uint64_t from, uint64_t to, uint64_t seed, uint32_t delayMs = kLinkDelayMs) {
    steam_.SetLink(from, to, {.delayMs = delayMs, .lossPerMille = 50, .reorderPerMille = 100, .reorderExtraMs = 20,
                              .seed = seed});
  }

  void Launch(GameProcess& game, uint64_t id, const char* program, const std::string& more = "") {
    GameOptions options;
    options.program = program;
    options.plugin = VESKROLLBACK_ASI;
    options.steamDll = FAKE_STEAM_DLL;
    options.world = world_;
    options.steamId = id;
    // The indicator, when on, in the back buffer's corner at size 1.
    options.settings = std::string(indicator_ ? "Indicator=1\r\nIndicatorPosition=0\r\n" : "Indicator=0\r\n") +
                       "Delay=AUTO\r\n" + more;
    options.waitDivisor = kMatchWaitDivisor;
    if (id == kFighterB) options.gimmicks = gimmicksB_;
    ASSERT_TRUE(steam_.AddMember(kLobby, id));
    ASSERT_TRUE(game.Launch(options));
  }

  static void Join(GameProcess& game, int slot, const char* installed = "Pret : ") {
    ASSERT_TRUE(game.WaitReady());
    ASSERT_TRUE(game.WaitLog(installed)) << game.Log();
    ASSERT_TRUE(game.Ok("join " + std::to_string(slot) + " " + IdText(kLobby)));
  }

  // Both fighters in the lobby, each with the other as opponent; with the takeover on
  // (and these more keys of its section), once it is installed (its last start-up step);
  // with the indicator on, once each hooked its device.
  void StartFighters(bool takeover = false, const std::string& takeoverKeys = "") {
    const std::string more = takeover ? "[ReplayTakeover]\r\nEnabled=1\r\n" + takeoverKeys : "";
    const char* installed = takeover ? "Replay Takeover 2.7 integre : ACTIF" : "Pret : ";
    Launch(a_, kFighterA, MATCH_GAME_EXE, more);
    Launch(b_, kFighterB, MATCH_GAME_EXE, more);
    Join(a_, 0, installed);
    Join(b_, 1, installed);
    ASSERT_TRUE(a_.WaitLog("Reseau : adversaire avec le mod choisi dans le salon")) << a_.Log();
    ASSERT_TRUE(b_.WaitLog("Reseau : adversaire avec le mod choisi dans le salon")) << b_.Log();
    if (indicator_) {
      for (GameProcess* game : {&a_, &b_}) ASSERT_TRUE(game->WaitLog("Indicateur : affichage accroche.")) << game->Log();
    }
  }

  // Both fighters, in a phase whose inputs went both ways.
  void StartInPhase() {
    StartFighters();
    if (HasFatalFailure()) return;
    Play(6000);
    ASSERT_TRUE(BothInPhase()) << a_.Log() << b_.Log();
    const uint32_t start = static_cast<uint32_t>(ProbeOf(a_, "phaseStart"));
    ASSERT_TRUE(FramePasses(a_, start + 60) && FramePasses(b_, start + 60));
  }

  // ms: between two images of a phase. Both loops start on the same tick, however long
  // each command takes to arrive.
  void Play(uint32_t images, uint32_t ms = kImageMs) {
    playedA_ = StatsOf(a_).images + images;
    playedB_ = StatsOf(b_).images + images;
    const std::string play = "play " + std::to_string(images) + " " + std::to_string(ms) + " " +
                             std::to_string(GetTickCount64() + kPlayLeadMs);
    ASSERT_TRUE(a_.Ok(play));
    ASSERT_TRUE(b_.Ok(play));
  }

  // Waits while the side's frames advance until done holds; false once they stop
  // advancing for a reply's deadline first.
  template <typename Done>
  static bool WhileFramesAdvance(GameProcess& game, Done done) {
    for (uint32_t seen = StatsOf(game).frame; !done();) {
      uint32_t now = seen;
      if (!WaitUntil([&] { return done() || (now = StatsOf(game).frame) != seen; }, kReplyDeadline)) return false;
      seen = now;
    }
    return true;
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
  bool indicator_ = false;
  std::string gimmicksB_;  // the second fighter's [Gimmicks] file ("" for none)
  SharedSteam steam_;
  GameProcess a_;
  GameProcess b_;
  uint32_t playedA_ = 0;
  uint32_t playedB_ = 0;
  int64_t phase_ = 0;
};

}  // namespace vesk::test
