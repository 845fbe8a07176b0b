// The notation compiler: exact step lists worked out from the notation rules, and the
// notations that cannot be played by pad.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extra/training/vozoro_zudozivu/logic/notation.h"

namespace vesk::extra::VozoroZudozivu {
namespace {

struct Step {
  uint16_t buttons;
  uint8_t frames;
  uint8_t wait;
  bool operator==(const Step&) const = default;
};

std::vector<Step> Compile(const std::string& notation, int* count) {
  ExerciseInput inputs[kMaxInputs] = {};
  *count = CompileNotation(notation, inputs);
  std::vector<Step> steps;
  for (int i = 0; i < *count; ++i) steps.push_back({inputs[i].buttons, inputs[i].frames, inputs[i].wait});
  return steps;
}

constexpr Step W{0, 0, 1};   // wait for the dummy's move to change
constexpr Step R{0, 1, 0};   // release for one frame

TEST(Notation, CompilesToExactSteps) {
  struct Case {
    const char* notation;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"P", {{0x02, 2, 0}, R}},
      {"6P", {{0x40, 1, 0}, {0x42, 2, 0}, R}},
      {"PK", {{0x02, 2, 0}, R, W, {0x04, 2, 0}, R}},
      {"P+K", {{0x06, 2, 0}, R}},
      {"6P+K", {{0x40, 1, 0}, {0x46, 2, 0}, R}},
      {"6PK", {{0x40, 1, 0}, {0x42, 2, 0}, R, W, {0x04, 2, 0}, R}},
      {"P6K", {{0x02, 2, 0}, R, W, {0x40, 1, 0}, {0x44, 2, 0}, R}},
      // Steps were emitted before the group: it waits like any group after the first step.
      {"236P", {{0x10, 2, 0}, R, {0x50, 2, 0}, R, W, {0x40, 1, 0}, {0x42, 2, 0}, R}},
      {"1N", {{0x90, 1, 0}, {0x93, 2, 0}, R}},
      {"yH", {{0x10, 1, 0}, {0x11, 2, 0}, R}},
      {"9F", {{0x60, 1, 0}, {0x61, 2, 0}, R}},
      {"7K", {{0xA0, 1, 0}, {0xA4, 2, 0}, R}},
      {"3K", {{0x50, 1, 0}, {0x54, 2, 0}, R}},
      {"5P", {{0x02, 2, 0}, R}},
      {"4+K", {{0x80, 1, 0}, {0x84, 2, 0}, R}},
  };
  for (const Case& c : cases) {
    int count = 0;
    EXPECT_EQ(Compile(c.notation, &count), c.steps) << c.notation;
    EXPECT_EQ(count, static_cast<int>(c.steps.size())) << c.notation;
  }
}

TEST(Notation, UnusableNotationsGiveMinusOne) {
  for (const char* notation : {"", "6", "P6", "P+", "+P", "6p", "P0", "6P_", "P K", "P++K", "8Y"}) {
    int count = 0;
    Compile(notation, &count);
    EXPECT_EQ(count, -1) << notation;
  }
}

TEST(Notation, FortyEightStepsAtMost) {
  // 15 buttons: 2 + 14 x 3 = 44 steps; "6P" adds 4 more.
  const std::string fortyEight = std::string(15, 'P') + "6P";
  int count = 0;
  Compile(fortyEight, &count);
  EXPECT_EQ(count, 48);
  Compile(fortyEight + "P", &count);
  EXPECT_EQ(count, -1);
}

}  // namespace
}  // namespace vesk::extra::VozoroZudozivu
