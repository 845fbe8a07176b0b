// The online phase's input rings: local inputs, the opponent's received inputs and the
// opponent's inputs each step used (256 frames each, by frame & 255), and the records
// the rollback decision compares (128 frames, by frame & 127), each tagged with its frame
// so that a record of a frame 128 steps back never reads as present.
#pragma once

#include <cstdint>

#include "rollback/loop/state/loop_seams.h"

namespace vesk::rollback {

inline constexpr uint32_t kInputRingSize = 256;
inline constexpr uint32_t kRecordRingSize = 128;

class InputRing {
 public:
  uint32_t& operator[](uint32_t frame) { return words_[frame % kInputRingSize]; }
  uint32_t operator[](uint32_t frame) const { return words_[frame % kInputRingSize]; }
  void Clear();

 private:
  uint32_t words_[kInputRingSize] = {};
};

class RecordRing {
 public:
  void Store(uint32_t frame, uint32_t input);
  // The record of frame, or null while none is present.
  const InputRecord* Find(uint32_t frame) const;
  void Clear();

 private:
  InputRecord records_[kRecordRingSize] = {};
  uint32_t tags_[kRecordRingSize] = {};  // frame + 1, 0: not present
};

}  // namespace vesk::rollback
