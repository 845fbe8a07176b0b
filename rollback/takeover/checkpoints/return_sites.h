// Host places and object shapes the instant return relies on (offsets from the host's
// image base, and offsets into the stage objects of the named classes).
#pragma once

#include <cstdint>

#include "rollback/takeover/checkpoints/checkpoint_tables.h"

namespace vesk::rollback {

// Stage-object classes (stream tables).
inline constexpr uint32_t kGameBenchClass = 0x9AA22C;
inline constexpr uint32_t kGameBreakableClass = 0xBFEC80;
inline constexpr uint32_t kGameRebuildStageClass = 0xBF1548;

// Words of a stage object that the stage's own code changes only through a scene
// change; one changed outside the bench and tank rules makes the return impossible.
struct WatchedField {
  uint32_t table;
  uint32_t first;
  uint32_t end;
};
inline constexpr WatchedField kWatchedFields[] = {
    {0xBED5D8, 0x1A4, 0x1B4},
    {0x9818C8, 0x194, 0x198},
    {kGameTankClass, 0x1D0, 0x1D4},
    {0xBF4570, 0x1A0, 0x1A8},
    {kGameBreakableClass, 0x1C8, 0x1D4},
    {kGameBenchClass, 0x1E8, 0x1EC},
    {0xBFB100, 0x190, 0x194},
    {0xBFB100, 0x1AC, 0x1B0},
    {kGameTankClass, 0x1C4, 0x1C8},
};
inline constexpr uint32_t kBenchWord = 0x1E8;        // 1 while the bench stands
inline constexpr uint32_t kBenchCopyBytes = 0x1EC;
inline constexpr uint32_t kTankWatchedWord = 0x1C4;

// The breakable: three words 0 while it is whole.
inline constexpr uint32_t kBreakableWords[] = {0x1C8, 0x1CC, 0x1D0};
inline constexpr uint32_t kBreakableCopyBytes = 468;

// The tank component.
inline constexpr uint32_t kTankState = 0x17C;  // 0 to 6
inline constexpr uint32_t kTankStateThree = 3;
inline constexpr uint32_t kTankStateFour = 4;
inline constexpr uint32_t kTankStateReady[] = {kTankStateThree, kTankStateFour};
inline constexpr uint32_t kTankGoneStates[] = {5, 6};
inline constexpr uint32_t kTankStateCopyBytes = 0x180;
inline constexpr uint32_t kTankReadyCopyBytes = 480;
inline constexpr uint32_t kTankTargetCopyBytes = 0x1D0;  // the copy must be larger to name a target
inline constexpr uint32_t kTankByteA = 0x1C4;
inline constexpr uint32_t kTankByteB = 0x1C5;
inline constexpr uint32_t kTankStep = 0x1C8;  // u32: 1 on the way to state 3, 2 to state 4
inline constexpr uint32_t kTankStepToThree = 1;
inline constexpr uint32_t kTankStepToFour = 2;
inline constexpr uint32_t kTankFlagA = 0x1CC;
inline constexpr uint32_t kTankFlagB = 0x1CD;
inline constexpr uint32_t kTankFlagC = 0x1CE;
inline constexpr uint32_t kTankBusy[] = {0x1CF, 0x1D5, 0x1D7};  // bytes 0 while the tank is ready
inline constexpr uint32_t kTankTarget = 0x1D0;                   // u32, kTankNoTarget while unset
inline constexpr uint32_t kTankNoTarget = 0xFFFFFFFF;
inline constexpr uint32_t kTankTargetCheckBytes = 0x1D4;
// Bytes copied from the tank's raw copy once its transitions were replayed.
inline constexpr uint32_t kTankRestoreBytes[] = {0x1D0, 0x1D3, 0x1D4, 0x1D6, 0x1D8, 0x1E0, 0x1E4};
inline constexpr uint32_t kTankStateBeforeThree = 2;

// Host functions, thiscall on the tank with EDX 0.
inline constexpr uint32_t kGameTankInitState = 0x5C9630;
inline constexpr uint32_t kGameTankToState3 = 0x5B2170;
inline constexpr uint32_t kGameTankToState4 = 0x5B2450;
inline constexpr uint32_t kGameTankCollisionReset = 0x5ABC00;

// Heap objects of these classes are never counted as destroyed; the last two are not
// counted as retyped either.
inline constexpr uint32_t kUncountedClass = 0x9C0BC8;
inline constexpr uint32_t kUnretypedClasses[] = {kUncountedClass, 0x96CCEC, 0x96CC40};
// A freed heap object counts when it kept more than this many bytes.
inline constexpr uint32_t kLargeObjectBytes = 128;

// Run-time type information behind a class table: the locator in front of the table,
// its type descriptor at +12, the decorated name at descriptor +8.
inline constexpr uint32_t kLocatorDescriptor = 12;
inline constexpr uint32_t kDescriptorName = 8;
inline constexpr uint32_t kDescriptorLow = 0x966000;
inline constexpr uint32_t kDescriptorHigh = 0x21F0000;
inline constexpr uint32_t kTypeNameBytes = 95;
inline constexpr char kFlashTypeMark[] = "@TFlash@@";

// Scene rebuild: zones 0 and 1 exist; a stage object streamed in gets this many zero
// bytes after its data.
inline constexpr uint32_t kRebuildZones = 2;
inline constexpr uint32_t kStreamInPadding = 16;
// Records the rebuild mask covers, and the fight steps the adoption goes on for.
inline constexpr uint32_t kAdoptedRecords = 32;
inline constexpr uint32_t kAdoptSteps = 60;
// A recent streamed object counts as new while seen within this many checkpoint steps.
inline constexpr uint32_t kNewObjectSteps = 2;
// The index rule: a word right after {pointer, count} with count in [1, 64].
inline constexpr uint32_t kIndexTableMost = 64;
// Scene flag words: four bytes of 0 or 1 each.
inline constexpr uint32_t kSceneFlagBits = 0x01010101;

}  // namespace vesk::rollback
