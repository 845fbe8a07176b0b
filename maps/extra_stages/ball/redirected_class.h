// The class records that make some host module objects inside the FIREWORKS ball actors
// run a private copy of a host routine with one call redirected. Game thread only; the
// copies live for the process.
#pragma once

#include <cstdint>

namespace TarnMaps::ExtraStages {

// A 3-slot module class record; built once its first word is non-zero.
struct ModuleClassRecord {
  uint32_t slots[3];
};

ModuleClassRecord& RedirectedClassA();
ModuleClassRecord& RedirectedClassB();

// The host routine copied and its three calls (host offsets).
inline constexpr uint32_t kRedirectedRoutine = 0x569A0;
inline constexpr uint32_t kRedirectedRoutineBytes = 210;
inline constexpr uint32_t kRedirectedClassTable = 0x96DE98;  // slots 0 and 1 taken from it
struct RoutineCall {
  uint32_t site;    // host offset of the E8
  uint32_t target;  // host offset it calls
};
inline constexpr RoutineCall kRedirectedCalls[3] = {{0x56A4E, 0x43600}, {0x56A57, 0x23ED0}, {0x56A67, 0x85B156}};

// 1 when the record is (or already was) built: the three calls at their stock bytes, a
// private execute-read copy of the routine whose first call reaches newTarget (a host
// offset: GameQuadBuild for record A, GameQuadPrepare for record B, both
// effects/effect_host.h's) and whose other two still reach their callees, slots 0 and 1
// from the host's table and slot 2 the copy. 0 on refusal, with host memory untouched
// and nothing kept; a later call tries again.
uint32_t BuildRedirectedClass(ModuleClassRecord* record, uint32_t newTarget);

}  // namespace TarnMaps::ExtraStages
