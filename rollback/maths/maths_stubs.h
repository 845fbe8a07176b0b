// The x86-32 stubs that put the deterministic sine, cosine and arctangent in place of the
// host's x87 instructions, as byte builders (empty when an address does not fit in 32
// bits). Each reads the switch on every call and runs the host's own instructions
// while it is 0.
#pragma once

#include <cstdint>
#include <vector>

namespace vesk::rollback {

// Entered by the jump over the start of the host's single-precision cosine (sine):
// switch at 0: fld dword [esp+4]; fcos (fsin); ret. Otherwise a jump to value, a cdecl
// function of the same float argument that returns on the x87 stack.
std::vector<uint8_t> BuildDetCosStub(uintptr_t at, uintptr_t switchCell, uintptr_t value);
std::vector<uint8_t> BuildDetSinStub(uintptr_t at, uintptr_t switchCell, uintptr_t value);

// Called in place of fpatan; fstp dword [esp+0x18] with y in ST(1) and x in ST(0).
// Switch at 0: those two instructions on the caller's frame. Otherwise both values are
// popped as doubles and handed to store(y, x, slot) (cdecl) with the address of the
// caller's slot; eax, ecx, edx, xmm0..xmm7 and the flags come back unchanged.
std::vector<uint8_t> BuildDetAtan2Stub(uintptr_t at, uintptr_t switchCell, uintptr_t store);

}  // namespace vesk::rollback
