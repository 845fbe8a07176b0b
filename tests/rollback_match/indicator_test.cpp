// The online indicator on both peers, read back from the back buffer of each fake game's
// device (a Present hook placed before the plug-in's copies what the indicator drew): in
// a phase both show green and the delay, and after the link is cut both turn orange
// before the timeout ends the phase; after a divergence both show purple and "DESYNC";
// with different [Gimmicks] values both show "SETTINGS".
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/rollback_match/match_fixture.h"

namespace vesk::test {
namespace {

// In the corner at size 1: the square at (8, 8), the digits from (30, 7), the word at
// y 9, after the digits (x 50 for one digit, 64 for two) or at x 30 without them.
constexpr int kCorner = 8;
constexpr int kDigitX = 30;
constexpr int kDigitY = 7;
constexpr int kWordY = 9;
const std::string kGreen = "20d020";
const std::string kPurple = "b040f0";
const std::string kOrange = "f09010";
const std::string kWhite = "ffffff";

// A point inside each of the seven segments (top, upper right, lower right, bottom,
// lower left, upper left, middle) of a digit at (x, y), and the masks of 0-9.
const int kSegmentPoints[7][2] = {{5, 0}, {9, 4}, {9, 13}, {5, 17}, {0, 13}, {0, 4}, {5, 8}};
const uint8_t kMasks[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

std::vector<std::string> Pixels(GameProcess& game, const std::vector<std::pair<int, int>>& points) {
  std::string line = "pixels";
  for (const auto& [x, y] : points) line += " " + std::to_string(x) + " " + std::to_string(y);
  std::istringstream in(game.Command(line));
  std::string word;
  in >> word;
  std::vector<std::string> colours;
  if (word != "ok") return colours;
  while (in >> word) colours.push_back(word);
  return colours;
}

std::string SquareOf(GameProcess& game) {
  const std::vector<std::string> colour = Pixels(game, {{kCorner + 8, kCorner + 8}});
  return colour.empty() ? "" : colour[0];
}

// The digits drawn show delay: every segment white exactly where its digit's mask says.
bool ShowsDelay(GameProcess& game, int64_t delay) {
  std::vector<std::pair<int, int>> points;
  std::vector<bool> lit;
  const int digits = delay < 10 ? 1 : 2;
  for (int i = 0; i < digits; ++i) {
    const int value = static_cast<int>(digits == 1 ? delay : (i == 0 ? delay / 10 : delay % 10));
    for (int segment = 0; segment < 7; ++segment) {
      points.push_back({kDigitX + 14 * i + kSegmentPoints[segment][0], kDigitY + kSegmentPoints[segment][1]});
      lit.push_back((kMasks[value] >> segment) & 1);
    }
  }
  const std::vector<std::string> colours = Pixels(game, points);
  if (colours.size() != lit.size()) return false;
  for (size_t i = 0; i < lit.size(); ++i)
    if ((colours[i] == kWhite) != lit[i]) return false;
  return true;
}

// The word's first letter at x: "F" (1F 10 ...) has its leftmost column lit in row 1 and
// its second column dark there; "D" (1E 11 ...) lights its rightmost column in row 1;
// "S" (0F ...) leaves its leftmost column dark in row 0.
char FirstLetter(GameProcess& game, int x) {
  const std::vector<std::string> c = Pixels(game, {{x, kWordY}, {x + 8, kWordY + 2}, {x + 2, kWordY + 2}});
  if (c.size() != 3) return '?';
  if (c[0] != kWhite) return c[2] == kWhite ? '?' : 'S';
  return c[1] == kWhite ? 'D' : 'F';
}


TEST_F(Match, TheIndicatorShowsTheSessionOnBothPeers) {
  indicator_ = true;
  StartInPhase();
  ASSERT_FALSE(HasFatalFailure());

  // Green, the delay the probe gives and "FRAMES" (or "FRAME"), read while the delay holds.
  for (GameProcess* game : {&a_, &b_}) {
    EXPECT_TRUE(WaitUntil([&] { return SquareOf(*game) == kGreen; }, kReplyDeadline)) << game->Log();
    EXPECT_TRUE(WaitUntil(
        [&] {
          const int64_t delay = ProbeOf(*game, "delay");
          const bool shown = ShowsDelay(*game, delay) && FirstLetter(*game, delay < 10 ? 50 : 64) == 'F';
          return shown && ProbeOf(*game, "delay") == delay;
        },
        kReplyDeadline));
  }

  // The link cut: no input arrives any more, and both squares turn orange before the
  // timeout ends the phase (each side is watched until it showed orange or its phase ended).
  steam_.SetLink(kFighterA, kFighterB, {.lossPerMille = 1000});
  steam_.SetLink(kFighterB, kFighterA, {.lossPerMille = 1000});
  bool orange[2] = {false, false};
  bool ended[2] = {false, false};
  GameProcess* sides[2] = {&a_, &b_};
  EXPECT_TRUE(WaitUntil(
      [&] {
        for (int i = 0; i < 2; ++i) {
          if (orange[i] || ended[i]) continue;
          orange[i] = SquareOf(*sides[i]) == kOrange;
          ended[i] = !orange[i] && ProbeOf(*sides[i], "phaseActive") == 0;
        }
        return (orange[0] || ended[0]) && (orange[1] || ended[1]);
      },
      kReplyDeadline));
  EXPECT_TRUE(orange[0]) << a_.Log();
  EXPECT_TRUE(orange[1]) << b_.Log();
  a_.Stop();
  b_.Stop();
}

TEST_F(Match, AfterADivergenceTheIndicatorShowsPurpleAndDesyncOnBothPeers) {
  indicator_ = true;
  StartInPhase();
  ASSERT_FALSE(HasFatalFailure());
  // Hash packets lost on the way would only put the catch off: the links lose nothing now.
  for (const auto& [from, to, seed] : {std::tuple{kFighterA, kFighterB, 1ull}, std::tuple{kFighterB, kFighterA, 2ull}})
    steam_.SetLink(from, to, {.delayMs = 12, .reorderPerMille = 100, .reorderExtraMs = 20, .seed = seed});
  const uint32_t diverged = StatsOf(a_).frame + 120;
  ASSERT_TRUE(a_.Ok("diverge " + std::to_string(diverged)));
  for (GameProcess* game : {&a_, &b_}) {
    ASSERT_TRUE(game->WaitLog("Reseau : DESYNCHRONISATION")) << game->Log();
    EXPECT_TRUE(WaitUntil([&] { return SquareOf(*game) == kPurple; }, kReplyDeadline)) << game->Log();
    EXPECT_EQ(FirstLetter(*game, kDigitX), 'D');  // the word where the digits were
  }
  a_.Stop();
  b_.Stop();
}

TEST_F(Match, WithDifferentGimmicksTheIndicatorShowsSettingsOnBothPeers) {
  indicator_ = true;
  gimmicksB_ = "[Gimmicks]\r\nAZUCHI2_MeshFallback=0\r\n";
  StartInPhase();
  ASSERT_FALSE(HasFatalFailure());
  for (GameProcess* game : {&a_, &b_}) {
    ASSERT_EQ(ProbeOf(*game, "mismatch"), 1) << game->Log();
    EXPECT_TRUE(WaitUntil(
        [&] {
          const int64_t delay = ProbeOf(*game, "delay");
          return FirstLetter(*game, delay < 10 ? 50 : 64) == 'S' && ProbeOf(*game, "delay") == delay;
        },
        kReplyDeadline))
        << game->Log();
  }
  a_.Stop();
  b_.Stop();
}

}  // namespace
}  // namespace vesk::test
