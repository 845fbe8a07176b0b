/*
 * Turns compacted notation into pad steps with a small state machine: Read takes one character at
 * a time, holding the latest direction and button group until the next character shows how they
 * end, and Finish emits the last group. Each button group becomes a wait step when any step came
 * before it, a one-frame direction lead when a direction is held, two frames of direction plus
 * buttons, and one frame of release. For example, "6P" gives forward for 1 frame, forward plus P
 * for 2, and release for 1.
 */
#include "extra/training/vozoro_zudozivu/logic/notation.h"

namespace vesk::extra::VozoroZudozivu {
namespace {

constexpr uint8_t kPressFrames = 2;
constexpr uint8_t kDirectionLeadFrames = 1;
constexpr uint8_t kReleaseFrames = 1;

bool Direction(char c, uint16_t* bits) {
  if (c == 'y') c = '2';
  // Example: 9 gives up and forward, 1 down and back, and 5 no bits, yet still counts as a
  // direction.
  if (c < '1' || c > '9') return false;
  const int digit = c - '0';
  uint16_t value = 0;
  if (digit >= 7) value |= kPadUp;
  if (digit <= 3) value |= kPadDown;
  if (digit % 3 == 1) value |= kPadBack;
  if (digit % 3 == 0) value |= kPadForward;
  *bits = value;
  return true;
}

bool Button(char c, uint16_t* bits) {
  switch (c) {
    case 'P': *bits = kPadButtonB; return true;
    case 'K': *bits = kPadButtonC; return true;
    case 'H':
    case 'F': *bits = kPadButtonA; return true;
    case 'N': *bits = kPadButtonA | kPadButtonB; return true;
    default: return false;
  }
}

enum class Last : uint8_t { Nothing, Digit, Group, Join };

class Compiler {
 public:
  explicit Compiler(ExerciseInput (&inputs)[kMaxInputs]) : inputs_(inputs) {}

  bool Read(char c) {
    uint16_t bits = 0;
    if (Direction(c, &bits)) return ReadDigit(bits);
    if (Button(c, &bits)) return ReadButton(bits);
    if (c != '+') return false;
    // "+" joins buttons; after a direction it adds nothing, the button still takes it.
    if (last_ == Last::Group) {
      last_ = Last::Join;
      return true;
    }
    // A '+' is refused at the start and after another '+'.
    return last_ == Last::Digit;
  }

  int Finish() {
    // An empty notation, or one ending in a direction or '+', gives -1.
    if (last_ != Last::Group) return -1;
    EmitGroup();
    return overflow_ ? -1 : count_;
  }

 private:
  bool ReadDigit(uint16_t bits) {
    if (last_ == Last::Join) return false;
    // Two directions in a row press the earlier one alone for two frames and release it for one:
    // "236P" plays 2 and 3 this way, then a wait step, and 6 leads into P.
    if (last_ == Last::Digit) {
      Emit(direction_, kPressFrames, 0);
      Emit(0, kReleaseFrames, 0);
    }
    if (last_ == Last::Group) EmitGroup();
    direction_ = bits;
    last_ = Last::Digit;
    return true;
  }

  bool ReadButton(uint16_t bits) {
    if (last_ == Last::Join) {
      group_ |= bits;
    } else {
      if (last_ == Last::Group) {
        EmitGroup();
        // A group right after a group carries no direction: "PK" plays P, a wait step, then K
        // alone, five steps in all.
        direction_ = 0;
      }
      group_ = bits;
    }
    last_ = Last::Group;
    return true;
  }

  void EmitGroup() {
    if (count_ > 0) Emit(0, 0, 1);
    if (direction_ != 0) Emit(direction_, kDirectionLeadFrames, 0);
    Emit(static_cast<uint16_t>(direction_ | group_), kPressFrames, 0);
    Emit(0, kReleaseFrames, 0);
  }

  void Emit(uint16_t buttons, uint8_t frames, uint8_t wait) {
    if (count_ >= kMaxInputs) {
      // Steps past 48 are dropped, and Finish then refuses the whole notation.
      overflow_ = true;
      return;
    }
    inputs_[count_++] = ExerciseInput{buttons, frames, wait};
  }

  ExerciseInput (&inputs_)[kMaxInputs];
  int count_ = 0;
  bool overflow_ = false;
  Last last_ = Last::Nothing;
  uint16_t direction_ = 0;
  uint16_t group_ = 0;
};

}  // namespace

int CompileNotation(std::string_view compacted, ExerciseInput (&inputs)[kMaxInputs]) {
  Compiler compiler(inputs);
  for (const char c : compacted) {
    // The first refused character ends the compile; inputs may already hold steps then.
    if (!compiler.Read(c)) return -1;
  }
  return compiler.Finish();
}

}  // namespace vesk::extra::VozoroZudozivu
