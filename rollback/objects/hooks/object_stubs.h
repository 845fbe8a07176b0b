// The x86-32 stubs of the allocation and object-update hooks, as byte builders: each
// returns the stub's bytes for the address it will stand at (empty when an address does
// not fit in 32 bits or a displacement cannot reach). They are written into the stub
// page of this plug-in's image; only the game runs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesk::rollback {

// Entered by the jump over GameAllocEntry (ecx = the allocator, [esp] = the caller's
// return address, [esp+4] = the requested size): calls enter(size, return address)
// with eax, ecx and edx kept, stores its result over the caller's return address, then
// does what the host entry does: ecx + 4, and a jump through slot 5 of the table at
// [ecx].
std::vector<uint8_t> BuildAllocationHookStub(uintptr_t at, uintptr_t enter);

// Reached when an allocation returns (eax = the block): calls leave(block) with eax
// and edx kept and returns to the address it gives.
std::vector<uint8_t> BuildPostAllocationStub(uintptr_t at, uintptr_t leave);

// Entered by the jump over an object-update entry (ecx = the object): calls
// record(object) with the flags and every general register kept, replays the n bytes
// of the entry's prologue that the jump covers, and jumps to continuation.
std::vector<uint8_t> BuildObjectRecordStub(uintptr_t at, uintptr_t record, const uint8_t* prologue, size_t n,
                                           uintptr_t continuation);

}  // namespace vesk::rollback
