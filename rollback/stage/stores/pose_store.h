// The pose controllers of a stage (found when a phase is armed): their track and pose
// arrays, whose addresses change from frame to frame, are kept per ring slot as records
// {address, size, bytes} in a 64 KiB region of one 2 MiB block reserved on first use,
// and written back after a restore to the addresses that still hold live data.
#pragma once

#include <cstdint>

namespace vesk::rollback {

inline constexpr uint32_t kMaxPoseControllers = 4;
inline constexpr uint32_t kPoseRegionBytes = 0x10000;
inline constexpr uint32_t kPoseRecordHeaderBytes = 8;
inline constexpr uint32_t kNoPoseTag = 0xFFFFFFFF;

// Filled by the phase arming.
extern uint32_t PoseControllers[kMaxPoseControllers];
extern uint32_t PoseControllerCount;

// Copies size bytes from address after a header {address, size} at *cursor and moves
// the cursor past them; nothing for an address below 0x10000, a size of 0, a record
// that does not fit before end (a later, smaller one may), an address that is not live
// data, or bytes that do not read.
void AddPoseRecord(uint8_t** cursor, const uint8_t* end, uint32_t address, uint32_t size);
void SavePoseControllers(uint32_t frame);
void RestorePoseControllers(uint32_t t);

}  // namespace vesk::rollback
