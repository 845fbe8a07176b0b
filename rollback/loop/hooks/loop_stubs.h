// The x86-32 stubs between the host's step loop and the frame loop's hooks, as byte
// builders: each returns the stub's bytes for the address it will stand at (empty when
// an address does not fit in 32 bits or a displacement cannot reach). The same bytes
// are built and written in both builds; only the game runs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/code/code_patch.h"
#include "common/code/x86_code.h"

namespace vesk::rollback {

// Appends opcode and the rel32 of an instruction that stands at at + out.size() and
// reaches target; false (nothing appended) when the displacement does not fit.
bool AppendRel32(std::vector<uint8_t>& out, uint8_t opcode, uintptr_t at, uintptr_t target);

// Length of the instruction that GameFightStep starts with (mov al, [abs32]).
inline constexpr size_t kFightStepHeadLength = 5;

// Replaces the whole of GameStepCount: calls hook (cdecl, no arguments, i32 result)
// with EDX kept, and returns its value.
std::vector<uint8_t> BuildStepCountStub(uintptr_t at, uintptr_t hook);

// Entered by the jump over GameFightStep's first instruction: returns at once while
// the u32 at heldFlag is not 0; otherwise replays that instruction and continues.
std::vector<uint8_t> BuildFightStepGate(uintptr_t at, uintptr_t heldFlag, const uint8_t head[kFightStepHeadLength],
                                        uintptr_t continuation);

// The fight step's call target: calls the replaced target with the caller's registers,
// then calls hook (cdecl, no arguments) with the flags, the general registers and the
// x87/SSE state saved around it, and returns the replaced target's result.
std::vector<uint8_t> BuildFightStepCallStub(uintptr_t at, uintptr_t replacedTarget, uintptr_t hook);

// The stubs' page: inside this plug-in's own image, so every stub lies below 4 GiB and
// within a rel32 of the host in both builds. Executable, written only at start-up.
inline constexpr size_t kStubAlignment = 16;
// Where the next stub will stand.
uintptr_t NextStubPlace();
// Writes bytes at place (which NextStubPlace gave) and moves past them; false when the
// bytes are empty, the page is full or cannot be written.
bool CommitStub(uintptr_t place, const std::vector<uint8_t>& bytes);
// Builds a stub for the next place (build(place) gives its bytes) and commits it; the
// stub's address, or 0 when it could not be built or written.
template <typename Build>
uintptr_t CommitNewStub(Build build) {
  const uintptr_t place = NextStubPlace();
  return CommitStub(place, build(place)) ? place : 0;
}
// Compares the site, commits the stub that build makes, then the detour to it over the
// compared bytes.
template <typename Build>
bool DetourThroughStub(uintptr_t site, std::span<const uint8_t> expected, Build build) {
  if (!BytesAt(site, expected.data(), expected.size())) return false;
  const uintptr_t stub = CommitNewStub(build);
  uintptr_t continuation = 0;
  return stub != 0 && InstallDetour(site, expected.data(), expected.size(), stub, &continuation);
}

}  // namespace vesk::rollback
