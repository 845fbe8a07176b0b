/*
 * Judges and rewrites the host's sweat constant c62, decides when the per-second summary is
 * logged, and builds the summary's text. SetsSweatRegister picks out calls that touch c62,
 * IsHostSweat checks the register's shape, and SweatValue gives the value to pass on. Each second,
 * SummaryDue is asked first and RememberSecond then stores option, flag and sends for the next
 * comparison. ReadModelsText walks the host's model list, and ProbeList keeps each texture
 * description only once.
 */
#include "extra/skin/skin_sweat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/host/host_address.h"
#include "common/memory/memory_region.h"

namespace vesk::extra::VoriZUR {
namespace {

constexpr float kMarkerTolerance = 0.0001f;  // of z and w
constexpr float kSumTolerance = 0.001f;      // of x + y
constexpr float kSweatZ = 0.25f;
constexpr float kSweatW = 0.75f;

// The values themselves: two that print alike may still have moved, and two whose
// printed thousandths differ by ten may not have.
bool LargestMoved(float now, float last) { return std::fabs(now - last) >= kLargestMove; }

}  // namespace

bool SetsSweatRegister(unsigned start, const float* data, unsigned count) {
  // The 64-bit sum cannot wrap: start 60 with count 3 ends at 63 and covers c62, while start 62
  // with count 0 covers nothing.
  return data != nullptr && start <= kSweatRegister &&
         static_cast<uint64_t>(start) + count > kSweatRegister;
}

bool IsHostSweat(const float (&c)[kRegisterFloats]) {
  const float x = c[0], y = c[1], z = c[2], w = c[3];
  // For example, (0.3, 0.7, 0.25, 0.75) passes, but x 0.3 with y 0.6 fails the sum.
  return std::fabs(z - kSweatZ) < kMarkerTolerance && std::fabs(w - kSweatW) < kMarkerTolerance &&
         std::fabs(x + y - 1.0f) < kSumTolerance && x >= -kMarkerTolerance && x <= 1.0f + kMarkerTolerance;
}

float SweatValue(float x, const SkinSettings& s, bool consultEnabled) {
  float value = x;
  // For x 0.4, Gain 2, Add 0.1 and Max 1, this gives min(0.9, 1) = 0.9; an Override of 0.5 gives
  // 0.5 whatever x is.
  if (!consultEnabled || s.sweatEnabled) value = s.override >= 0.0f ? s.override : std::min(x * s.gain + s.add, s.max);
  if (value > 1.0f) return 1.0f;
  // A NaN fails both comparisons and so comes out as 0.
  return value >= 0.0f ? value : 0.0f;
}

bool SummaryDue(SweatMemory& memory, const SweatSecond& second) {
  const bool sends = second.sends != 0;
  // A change is due at once, without counting a quiet second.
  if (second.option != memory.lastOption || second.flag != memory.lastFlag || sends != memory.lastHadSends) return true;
  if (!sends) return false;
  if (LargestMoved(second.largest, memory.lastLargest)) return true;
  // The counter is not reset here: the 15th call in a row that reaches this line returns true.
  return ++memory.quiet >= kQuietSeconds;
}

void RememberSecond(SweatMemory& memory, const SweatSecond& second) {
  memory.lastHadSends = second.sends != 0;
  memory.lastOption = second.option;
  memory.lastFlag = second.flag;
}

bool AppendModel(char (&text)[kModelsText], const ModelRecord& record) {
  const size_t used = std::strlen(text);
  const size_t room = sizeof text - used;
  const int written = std::snprintf(text + used, room, "%sJ%u/%u %.3f", used != 0 ? " " : "",
                                    static_cast<unsigned>(record.player) + 1, static_cast<unsigned>(record.slot),
                                    static_cast<double>(record.value));
  // snprintf returns the length it wanted to write, so a value at or above room means the entry
  // was cut.
  return written >= 0 && static_cast<size_t>(written) < room;
}

void ReadModelsText(uintptr_t hostBase, char (&text)[kModelsText]) {
  text[0] = '\0';
  const uintptr_t head = hostBase + GameScenePtrB;
  // An unreadable head gives 0, which skips the loop and leaves "aucun".
  uint32_t record = RangeReadable(head, sizeof(uint32_t)) ? LoadHostU32(head) : 0;
  for (int n = 0; n < kMaxModels && record != 0; ++n) {
    const uintptr_t at = HostPointer(record);
    if (!RangeReadable(at, kModelReadable)) break;
    ModelRecord model;
    std::memcpy(&model.player, reinterpret_cast<const void*>(at + kModelPlayer), sizeof model.player);
    std::memcpy(&model.slot, reinterpret_cast<const void*>(at + kModelSlot), sizeof model.slot);
    std::memcpy(&model.value, reinterpret_cast<const void*>(at + kModelValue), sizeof model.value);
    // A cut entry ends the walk with the text as it is, without "aucun".
    if (!AppendModel(text, model)) return;
    record = LoadHostU32(at + kModelNext);
  }
  if (text[0] == '\0') std::snprintf(text, sizeof text, "%s", kNoModels);
}

bool ProbeList::Add(const TextureSeen& seen) {
  // A full list or a description already kept gives false, so it is not logged again.
  if (size_ == kMaxProbeEntries || std::find(seen_, seen_ + size_, seen) != seen_ + size_) return false;
  seen_[size_++] = seen;
  return true;
}

const char* StageName(uint32_t stage) {
  switch (stage) {
    case 1:
      return "carte de sueur";
    case 2:
      return "volume normales peau/gouttes";
    case 3:
      return "salete";
    default:
      return "";
  }
}

}  // namespace vesk::extra::VoriZUR
