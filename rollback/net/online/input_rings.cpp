/*
 * Clears the input rings and keeps the tagged records. Store zeroes the record's slot, keeps the
 * input as its first word and tags the slot frame + 1. Find then answers only for the exact frame
 * stored: frame 130 lands in slot 2 with tag 131, so Find(2) sees 131 rather than 3 and returns
 * null. Clear only has to reset the tags.
 */
#include "rollback/net/online/input_rings.h"

#include <algorithm>
#include <iterator>

namespace vesk::rollback {

void InputRing::Clear() { std::fill(std::begin(words_), std::end(words_), 0u); }

void RecordRing::Store(uint32_t frame, uint32_t input) {
  const uint32_t at = frame % kRecordRingSize;
  records_[at] = {};
  records_[at].words[0] = input;
  tags_[at] = frame + 1;
}

const InputRecord* RecordRing::Find(uint32_t frame) const {
  const uint32_t at = frame % kRecordRingSize;
  return tags_[at] == frame + 1 ? &records_[at] : nullptr;
}

void RecordRing::Clear() { std::fill(std::begin(tags_), std::end(tags_), 0u); }

}  // namespace vesk::rollback
