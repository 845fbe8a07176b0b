// The allocation hook's bookkeeping: the host's allocator entry is left with its
// caller's return address replaced by the post-allocation stub, so the block address
// comes back through the plug-in. Each thread keeps its pending allocations on a
// stack of its own, deep enough for the host's nested allocations.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"

namespace vesk::rollback {

inline constexpr uint32_t kAllocationStackDepth = 16;

// Where allocations come back to (set before the hook is placed).
void SetPostAllocationStub(uint32_t address);

// Called by the allocation hook with the requested size and the caller's return
// address: pushes both on this thread's stack and returns the post-allocation stub,
// or, with 16 allocations already pending, pushes nothing and returns the caller's own
// address (that allocation goes unrecorded).
uint32_t VESK_CDECL AllocationEnter(uint32_t size, uint32_t returnAddress);
// Called by the post-allocation stub with the block the allocation returned: pops
// this thread's newest entry, records the block with its size, and returns the
// caller's return address.
uint32_t VESK_CDECL AllocationLeave(uint32_t block);

}  // namespace vesk::rollback
