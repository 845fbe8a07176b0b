// The x86-32 stubs of the Replay Takeover's host hooks, as byte builders: each returns
// the stub's bytes for the address it will stand at (empty when an address does not
// fit in 32 bits or a displacement cannot reach). Every call into the plug-in saves the
// flags, the general registers and the x87/SSE state around it.
//
// The reader and the input update are host functions the hook runs whole and then
// follows: the hook keeps the caller's return address in a cell of its own and hands
// the host function the address of an after-stub to return to, so that the host's own
// ret (with whatever arguments it removes) comes back to the plug-in. The host calls
// them from one thread, never nested.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vesk::rollback {

// Entered by the jump over the host's replay reader (ecx = the reader): stores ECX at
// readerCell, keeps the return address at returnCell, hands the reader afterStub as its
// return address, replays the head and jumps to continuation.
std::vector<uint8_t> BuildReaderHookStub(uintptr_t at, uintptr_t readerCell, uintptr_t returnCell,
                                         uintptr_t afterStub, std::span<const uint8_t> head, uintptr_t continuation);

// Entered by the jump over the host's input update: calls before(), keeps the return
// address at returnCell, hands the update afterStub as its return address, then replays
// the head and jumps to continuation (an empty head: continuation is another module's
// hook, which does the update).
std::vector<uint8_t> BuildInputHookStub(uintptr_t at, uintptr_t before, uintptr_t returnCell, uintptr_t afterStub,
                                        std::span<const uint8_t> head, uintptr_t continuation);

// Where the host function returns to: calls after() and returns to the address kept at
// returnCell, with the host function's registers.
std::vector<uint8_t> BuildAfterStub(uintptr_t at, uintptr_t after, uintptr_t returnCell);

// Entered by a jump (over a function's head, or from a method table's entry): calls
// note(ECX) when passEcx, else note(); then replays the head and jumps to continuation.
std::vector<uint8_t> BuildNoteStub(uintptr_t at, uintptr_t note, bool passEcx, std::span<const uint8_t> head,
                                   uintptr_t continuation);

// The host function's head as a function of its own: the head replayed, then a jump to
// continuation.
std::vector<uint8_t> BuildHeadTrampoline(uintptr_t at, std::span<const uint8_t> head, uintptr_t continuation);

}  // namespace vesk::rollback
