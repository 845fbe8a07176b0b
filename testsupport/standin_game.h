// A small deterministic stand-in for the host's fight step, for tests that run whole
// frames of a fight in the fake host (FightHost laid into it): a function planted at the
// host offset the fight step calls to simulate one frame. Each call advances the frame
// number (the replay manager's +0x1C and the reader's +0x2C) and the fight state that
// the photo layout keeps (the two player blocks, the shared random state and a word of
// the logic block) from what it finds there and from the two pads' buttons in the pad
// slot records, as the host's pad copy leaves them. The same state and pads give the
// same next state, so two runs fed the same pads end in the same bytes.
#pragma once

#include <cstdint>

namespace vesk::test {

class StandinGame {
 public:
  // The host function the fight step calls to simulate a frame (its simulation call's
  // target), where the stand-in is planted.
  static constexpr uint32_t kStepOffset = 0x337A10;
  // The pad slot records: pad i's buttons at +8 of record i (44 bytes each).
  static constexpr uint32_t kPadSlots = 0x10878F8;
  static constexpr uint32_t kPadSlotBytes = 44;
  static constexpr uint32_t kPadButtons = 8;
  // What the step changes: per player block (0xFD0540, 0x6C8 bytes each) a position
  // and a speed, the first word of the shared random state, and a running mix of the
  // positions in the logic block.
  static constexpr uint32_t kPlayerBlocks = 0xFD0540;
  static constexpr uint32_t kPlayerBlockBytes = 0x6C8;
  static constexpr uint32_t kPlayerPosition = 0x10;
  static constexpr uint32_t kPlayerSpeed = 0x14;
  static constexpr uint32_t kRandomState = 0x1087AB0;
  static constexpr uint32_t kLogicMix = 0xFCEE78;

  // Plants the step at kStepOffset (executable from then on).
  static void Plant();
  // The buttons of the two pads for the next step, as the host's pad copy writes them.
  static void WritePads(uint32_t pad0, uint32_t pad1);
  // One simulated frame, called through the host address as the fight step calls it.
  static void Step();
  // A stage part of the step, run at its end (nullptr: none): the stage's objects that
  // the test host keeps, advanced from what the step left.
  static void SetStageStep(void (*stage)());
  // How many times the planted step ran.
  static uint32_t Steps();
};

}  // namespace vesk::test
