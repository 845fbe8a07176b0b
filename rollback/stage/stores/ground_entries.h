// The stage's ground entries: a vector of 24-byte entries inside an object reached from
// one of the stage object's elements, each entry naming an object of its own. Both are
// kept per ring slot on the stages that need them and written back after a restore
// while the vector has not moved.
#pragma once

#include <cstdint>

namespace vesk::rollback {

inline constexpr uint32_t kGroundEntryBytes = 24;
inline constexpr uint32_t kMaxGroundEntries = 400;
inline constexpr uint32_t kGroundObjectBytes = 188;

// The ground vector [begin, end) of the stage object: true when begin is set and the
// vector holds 1 .. kMaxGroundEntries whole entries.
bool FindGroundEntries(uint32_t* begin, uint32_t* end);
void SaveGroundEntries(uint32_t frame);
void RestoreGroundEntries(uint32_t t);

}  // namespace vesk::rollback
