// The exercise the per-frame logic chooses and the dummy's driver performs, shared
// between the Present thread (writer) and the host thread that asks the dummy's AI
// (reader), always under the exercise lock; and the signal words the driver publishes.
#pragma once

#include <atomic>
#include <cstdint>

namespace vesk::extra::VozoroZudozivu {

inline constexpr int kMaxInputs = 48;
inline constexpr int kMaxChainMoves = 6;

struct ExerciseInput {
  uint16_t buttons = 0;
  uint8_t frames = 0;
  uint8_t wait = 0;  // non-zero: wait until the dummy's move changed, press nothing
};
static_assert(sizeof(ExerciseInput) == 4);

struct ExerciseProgram {
  uint32_t armed = 0;
  int32_t chainLength = 0;  // 0..6; moves[chainLength] is the target when non-zero
  uint32_t serial = 0;
  int32_t inputCount = 0;  // 0 or less: none
  uint32_t character = 0;
  uint32_t stance = 0;
  uint32_t moves[1 + kMaxChainMoves] = {};  // [0] demo move, [1..6] chain moves
  int32_t delays[kMaxChainMoves] = {};      // MoveFrameSum of moves[k + 1]
  ExerciseInput inputs[kMaxInputs] = {};
};

// Signals of the driver (single 32-bit words, exchanged or incremented atomically) and
// the words the per-frame logic sets for it.
struct ExerciseSignals {
  std::atomic<uint32_t> observedMove{0};
  std::atomic<uint32_t> targetReached{0};
  std::atomic<uint32_t> followUpWindowSeen{0};
  std::atomic<uint32_t> forceFailed{0};
  std::atomic<uint32_t> exerciseStarts{0};
  std::atomic<uint32_t> exerciseMisses{0};
  std::atomic<uint32_t> holdExercise{0};
  std::atomic<uint32_t> pendingCue{0};
};
ExerciseSignals& Signals();

}  // namespace vesk::extra::VozoroZudozivu
