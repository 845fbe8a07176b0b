// The pure rules of the stage-interface slot overrides: the heading of a position seen
// from the stage's axis, when two 16-bit angles count as close, distances, the nearest
// of a table of points, and how a TITAN hit turns into a queued event.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <optional>

#include "maps/extra_stages/runtime/scene_release.h"

namespace TarnMaps::ExtraStages {

// An f32 counts as finite when its magnitude is at most the largest finite f32.
bool FiniteFloat(float value);

// (truncate(atan2(x, z - 7.74027) x 65536 / 6.2831855) + 0x4000) AND 0xFFFF, single
// precision: 65536 is a full turn.
inline constexpr float kHeadingAxisZ = 7.74027f;
inline constexpr float kFullTurnRadians = 6.2831855f;
uint16_t Heading(float x, float z);

// Two angles (65536 a turn) are close when they differ by at most 0x1FFF either way.
inline constexpr uint32_t kCloseAngle = 0x1FFF;
bool AnglesClose(uint32_t a, uint32_t b);

// Euclidean length in single precision; a squared length below the smallest normal f32
// counts as 0.
float Length3(float x, float y, float z);

// The point (x, z pairs) nearest to (x, z): the search starts at 9999.0 on index 0 and a
// later point wins only when strictly nearer.
struct PlanarPoint {
  float x;
  float z;
};
inline constexpr float kNearestStart = 9999.0f;
uint32_t NearestPoint(const PlanarPoint* points, uint32_t count, float x, float z);

// A use counter of a slot's log line: one more use (an atomic add), and whether this
// use is one of the counts whose line is written.
long CountUse(std::atomic<long>& counter);
bool AtMilestone(long count, std::initializer_list<long> marks);

// ---- the TITAN hit events

// The event byte of TitanSyncState a hit on the node id sets, for the first map
// (GameStageQueryE true) or the second; none for an id outside the table or one the
// second map ignores.
std::optional<uint32_t> TitanEventByte(uint32_t nodeId, bool firstMap);
// True for the three ids the second map ignores.
bool SecondMapIgnores(uint32_t nodeId);

// Queues a hit: its event byte (when it has one) = 1, then the side byte = (side != 0);
// an id the second map ignores changes nothing with the second map.
void QueueTitanHit(TitanSyncState& record, uint32_t nodeId, uint32_t side, bool firstMap);

}  // namespace TarnMaps::ExtraStages
