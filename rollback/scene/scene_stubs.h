// The x86-32 stubs of the scene-event hooks, as byte builders: each returns the stub's
// bytes for the address it will stand at (empty when an address does not fit in 32
// bits or a displacement cannot reach). Unless said otherwise a stub pushes all
// general registers, calls its decision (cdecl), stores the result into the saved eax,
// restores the registers and tests the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vesk::rollback {

// Over the host's KO compare (10 bytes): replays the compare; a blow that is not fatal
// continues at notFatal; a fatal one goes to fatal unless the u32 at armedCell is set,
// when it raises the u32 at countCell (locked) and turns the damage into life - 1.
inline constexpr size_t kKoTrampolineSize = 45;
std::vector<uint8_t> BuildKoTrampoline(uintptr_t at, uintptr_t notFatal, uintptr_t fatal, uintptr_t armedCell,
                                       uintptr_t countCell);

// In front of the host's sound entry. A format other plug-ins recognise: exactly these
// 58 bytes. continuationCell holds the entry + 6; alternativeCell another module's code
// to continue in (0: none).
inline constexpr size_t kSoundEntryWrapperSize = 58;
std::vector<uint8_t> BuildSoundEntryWrapper(uintptr_t at, uintptr_t filter, uintptr_t continuationCell,
                                            uintptr_t alternativeCell);

// In front of an object-event thunk whose method is at slotOffset in the inner object's
// table: asks filter(outer object, slotOffset / 4, address of the first argument) with
// the flags saved too; for the three slots that can be withheld a nonzero answer
// returns 0 removing the thunk's arguments; otherwise the thunk's own forwarding.
std::vector<uint8_t> BuildObjectEventStub(uintptr_t at, uint8_t slotOffset, uintptr_t filter);

// In place of the target of a Flow state call: nonzero returns to the call site at once,
// zero jumps to the host's target with the caller's arguments untouched.
std::vector<uint8_t> BuildUpperFlowStub(uintptr_t at, uintptr_t filter, uintptr_t hostTarget);

// In place of a command-table entry: asks filter(entry); nonzero returns 6, zero jumps
// to the entry's previous value.
std::vector<uint8_t> BuildSceneCommandStub(uintptr_t at, uint32_t entry, uintptr_t filter, uintptr_t previous);

// Over the host's heap release: filter(allocator in ECX, block, address of the return
// address); nonzero: ret 4; zero: the replaced head, then continuation.
std::vector<uint8_t> BuildHeapFreeStub(uintptr_t at, uintptr_t filter, std::span<const uint8_t> head,
                                       uintptr_t continuation);

// Over the host's sequence launch: filter(scene object in ECX, first and second
// arguments, address of the return address); nonzero: ret 0x10; zero: the replaced
// head, then continuation.
std::vector<uint8_t> BuildSequenceLaunchStub(uintptr_t at, uintptr_t filter, std::span<const uint8_t> head,
                                             uintptr_t continuation);

// Over the host's cinematic request processing: filter(); nonzero: ret; zero: the
// replaced head, then continuation.
std::vector<uint8_t> BuildCinematicRequestStub(uintptr_t at, uintptr_t filter, std::span<const uint8_t> head,
                                               uintptr_t continuation);

// Over the end test of a running script (cmp byte [esi+0x0C], 0; je): a set byte goes
// to keepRunning at once; otherwise filter(esi) decides: nonzero keepRunning, zero
// endPath. Mid-function: every register comes back unchanged.
std::vector<uint8_t> BuildSequenceEndStub(uintptr_t at, uintptr_t filter, uintptr_t endPath, uintptr_t keepRunning);

// Over the host's zone switch: filter(first argument, return address), its result
// ignored and every register kept; then the replaced head and continuation.
std::vector<uint8_t> BuildZoneSwitchStub(uintptr_t at, uintptr_t filter, std::span<const uint8_t> head,
                                         uintptr_t continuation);

}  // namespace vesk::rollback
