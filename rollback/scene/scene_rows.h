// The scene-event rows of the start-up hook table (16 to 27): each compares the host's
// bytes, writes its stub into the stub page, then changes the host site. A row that
// finds other bytes writes nothing into the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vesk::rollback {

// Host sites (offsets from the host's image base).
inline constexpr uint32_t kGameKoCompare = 0x31B87A;
inline constexpr uint32_t kKoNotFatal = 0x31B884;
inline constexpr uint32_t kKoFatal = 0x31B9C3;
inline constexpr uint32_t kGameSoundEntry = 0x557C40;
inline constexpr uint32_t kGameCommandTable = 0xD0E048;
inline constexpr uint32_t kGameZoneSwitch = 0x597AF0;
inline constexpr uint32_t kGameFlowStateTwoCall = 0x5FF597;
inline constexpr uint32_t kGameFlowStateTwo = 0x5FEFA0;
inline constexpr uint32_t kGameFlowStateThreeCall = 0x603BA8;
inline constexpr uint32_t kGameFlowStateThree = 0x5FDF50;
inline constexpr uint32_t kGameRenderStackRemove = 0x7F1690;
inline constexpr uint32_t kGameCourtBreakCall = 0x5FBEDD;
inline constexpr uint32_t kGameSequenceLaunch = 0x323960;
inline constexpr uint32_t kGameCinematicRequests = 0x366100;
inline constexpr uint32_t kGameSequenceEndTest = 0x3241B3;
inline constexpr uint32_t kSequenceKeepsRunning = 0x3241B9;
inline constexpr uint32_t kSequenceEnds = 0x3241BD;
inline constexpr uint32_t kGameHeapFree = 0x7667C0;

// The command-table entries withheld as scene events, and what each holds in the
// supported build.
struct SceneCommand {
  uint32_t entry;
  uint32_t stockTarget;
};
inline constexpr SceneCommand kSceneCommands[] = {{56, 0x32A570}, {145, 0x326890}, {147, 0x32B490}};

// The twelve object-event thunks: their host offsets are not known for this build, so
// every entry is 0 (unknown, skipped) until they are.
inline constexpr size_t kObjectThunkCount = 12;
inline constexpr uint32_t kGameObjectThunks[kObjectThunkCount] = {};

// The sound wrapper's two cells: the host entry + 6, and another module's code that the
// wrapper continues in (0: none).
extern uint32_t SoundEntryContinuation;
extern uint32_t SoundEntryAlternative;

// Row 16: every thunk of kGameObjectThunks whose bytes match; silent.
bool InstallObjectEventHooks(uintptr_t base);
// The same for a given list of thunk offsets (0 entries skipped); the number placed.
size_t InstallObjectEventHooksAt(uintptr_t base, std::span<const uint32_t> thunks);
// Row 17: the KO blocker's trampoline over GameKoCompare.
bool InstallKoBlocker(uintptr_t base);
// Row 18: SoundEntryWrapper over the stock entry, or in front of another module's jump.
bool InstallSoundEntryWrapper(uintptr_t base);
// Row 19: each command-table entry that holds its stock value; true when all three did.
bool InstallSceneCommands(uintptr_t base);
// Row 20: the zone switch note.
bool InstallZoneSwitchHook(uintptr_t base);
// Row 21: both Flow state calls; logs its success line itself (both, or only the first).
bool InstallUpperFlowStubs(uintptr_t base);
// Row 22: RenderStackRemove in place of the host's function.
bool InstallRenderStackRemove(uintptr_t base);
// Row 23: CourtBreakGuard in place of the court-break call's target.
bool InstallCourtBreakGuard(uintptr_t base);
// Rows 24 to 27.
bool InstallSequenceLaunchHook(uintptr_t base);
bool InstallCinematicRequestHook(uintptr_t base);
bool InstallSequenceEndHook(uintptr_t base);
bool InstallHeapFreeHook(uintptr_t base);

}  // namespace vesk::rollback
