// The map of private read-write memory: heap data lives there, so a value that points
// into it may be followed as live data. Built when a phase is armed (the photo side,
// with a bitmap of 64 KiB units for a quick first test) and when a checkpoint is
// captured (the checkpoint side, a list alone).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::rollback {

inline constexpr uint32_t kMaxPrivateRegions = 16384;
inline constexpr uintptr_t kRegionScanStart = 0x10000;
// The checkpoint side's own blocks, which look like heap data and are not.
inline constexpr uint32_t kCheckpointPoolBytes = 0x810000;
inline constexpr uint32_t kCheckpointRecordBlockBytes = 352704;

// Lists every committed, private, unguarded region whose protection is exactly
// read-write, from kRegionScanStart on, in address order.
void BuildPrivateRegionMap();
// True, with the region's end, when address is a multiple of 4 inside a listed region
// and not inside the plug-in's own heap-object pool or the photo CheckBuffer.
bool FindPrivateRegion(uintptr_t address, uintptr_t* end);
// A pointer into a private region; else, inside the host image, exactly when host
// pointers are allowed; else into committed memory (private when host pointers are
// forbidden).
bool IsLiveDataPointer(uintptr_t pointer, bool hostPointersForbidden);

void ListCheckpointRegions();
// FindPrivateRegion over the checkpoint list, excluding the checkpoint pool, the
// checkpoint CheckBuffer and the checkpoint record block.
bool FindCheckpointPrivateRegion(uintptr_t address, uintptr_t* end);

// The plug-in's own buffers (set by their owners when they are reserved).
void SetObjectPoolSpan(uintptr_t base, size_t bytes);
void SetCheckpointBlocks(uintptr_t pool, uintptr_t recordBlock);

}  // namespace vesk::rollback
