/*
 * Implements the pure rules declared beside it: angle arithmetic on 16-bit turns, single-precision
 * distances, a nearest-point search, use counting for log lines, and the mapping from a TITAN node
 * id to an event byte. TitanEventByte and SecondMapIgnores both search the event table linearly
 * through EventOf. QueueTitanHit uses both of them to write into a caller's TitanSyncState. No
 * state is kept here apart from the caller's counters and records.
 */
#include "maps/extra_stages/slots/slot_rules.h"

#include <cfloat>
#include <cmath>
#include <cstddef>

namespace TarnMaps::ExtraStages {
namespace {

constexpr float kTurnUnits = 65536.0f;
constexpr uint32_t kQuarterTurn = 0x4000;
constexpr uint32_t kAngleMask = 0xFFFF;
constexpr uint32_t kTurn = 0x10000;

struct EventEntry {
  uint32_t nodeId;
  uint32_t byte;  // offset in TitanSyncState
  bool secondMapIgnores;
};
// Each node id maps to one byte offset in TitanSyncState; EventOf returns the first entry that
// matches.
constexpr EventEntry kTitanEvents[] = {
    {0x0BD40003, 0x21, false}, {0x0BD40006, 0x22, false}, {0x0BD40009, 0x18, true},  {0x0BD4000A, 0x19, true},
    {0x0BD40010, 0x12, false}, {0x0BD40011, 0x13, false}, {0x0BD40012, 0x14, false}, {0x0BD40028, 0x15, true},
    {0x0BD40029, 0x1A, false}, {0x0BD4002A, 0x16, false}, {0x0BD4002C, 0x17, false}, {0x0BD40045, 0x1B, false},
    {0x0BD40046, 0x1C, false}, {0x0BD40049, 0x1D, false}, {0x0BD4004A, 0x1E, false}, {0x0BD4004B, 0x1F, false},
    {0x0BD4004C, 0x20, false},
};

const EventEntry* EventOf(uint32_t nodeId) {
  for (const EventEntry& entry : kTitanEvents) {
    if (entry.nodeId == nodeId) return &entry;
  }
  return nullptr;
}

}  // namespace

// A NaN fails the comparison, so it counts as not finite, as do both infinities.
bool FiniteFloat(float value) { return std::fabs(value) <= FLT_MAX; }

uint16_t Heading(float x, float z) {
  const float radians = std::atan2(x, z - kHeadingAxisZ);
  // The cast truncates toward zero, so a negative angle stays negative here, and the cast to
  // uint32_t wraps it before the mask. Example: x = -1, z = 7.74027 gives -pi/2, so turns is
  // -16384, and adding 0x4000 and masking gives 0; x = 1 gives 0x8000.
  const auto turns = static_cast<int32_t>(radians * kTurnUnits / kFullTurnRadians);
  return static_cast<uint16_t>((static_cast<uint32_t>(turns) + kQuarterTurn) & kAngleMask);
}

bool AnglesClose(uint32_t a, uint32_t b) {
  // Unsigned wrap makes the order of a and b irrelevant: a = 0x10, b = 0xFFF0 gives 0x20, which is
  // close. The lower bound of 0xE001 on the other side catches the same gap measured the other way
  // round.
  const uint32_t difference = (a - b) & kAngleMask;
  return difference <= kCloseAngle || difference >= kTurn - kCloseAngle;
}

float Length3(float x, float y, float z) {
  const float squared = x * x + y * y + z * z;
  // The test is written as a negated >=, so a NaN sum also returns 0.
  if (!(squared >= FLT_MIN)) return 0.0f;
  return std::sqrt(squared);
}

// With count 0, or with no point nearer than 9999, index 0 comes back; on a tie the earlier index
// is kept.
uint32_t NearestPoint(const PlanarPoint* points, uint32_t count, float x, float z) {
  uint32_t nearest = 0;
  float best = kNearestStart;
  for (uint32_t i = 0; i < count; ++i) {
    const float distance = Length3(points[i].x - x, 0.0f, points[i].z - z);
    if (distance < best) {
      best = distance;
      nearest = i;
    }
  }
  return nearest;
}

// fetch_add returns the value before the add, so the first use reports 1.
long CountUse(std::atomic<long>& counter) { return counter.fetch_add(1) + 1; }

bool AtMilestone(long count, std::initializer_list<long> marks) {
  for (long mark : marks) {
    if (count == mark) return true;
  }
  return false;
}

std::optional<uint32_t> TitanEventByte(uint32_t nodeId, bool firstMap) {
  const EventEntry* entry = EventOf(nodeId);
  if (entry == nullptr || (!firstMap && entry->secondMapIgnores)) return std::nullopt;
  return entry->byte;
}

bool SecondMapIgnores(uint32_t nodeId) {
  const EventEntry* entry = EventOf(nodeId);
  return entry != nullptr && entry->secondMapIgnores;
}

void QueueTitanHit(TitanSyncState& record, uint32_t nodeId, uint32_t side, bool firstMap) {
  // This returns before the side byte is written too, so an ignored hit on the second map leaves
  // the whole record unchanged.
  if (!firstMap && SecondMapIgnores(nodeId)) return;
  auto* bytes = reinterpret_cast<uint8_t*>(&record);
  if (const std::optional<uint32_t> byte = TitanEventByte(nodeId, firstMap)) bytes[*byte] = 1;
  record.side = side != 0 ? 1 : 0;
}

}  // namespace TarnMaps::ExtraStages
