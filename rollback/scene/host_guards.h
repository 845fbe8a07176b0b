// Guards that let the host survive states only a rollback produces: a heap block
// released twice because the restored state still pointed at it, a render object that
// is no longer at the head of its list, a Home court break naming an object that is not
// in the scene.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/host/host_call.h"

namespace vesk::rollback {

inline constexpr uint32_t kDoubleReleaseLines = 30;
// Double releases skipped in this process; the first kDoubleReleaseLines are logged.
extern std::atomic<uint32_t> DoubleReleaseCount;

// The host's heap release: notes the allocator among the host heaps (once, while the
// list has room); 1 skips the release (a double release, logged while the running count
// is at most 30). stack is the address of the release's return address.
uint32_t VESK_CDECL DoubleFreeFilter(uint32_t allocator, uint32_t block, uintptr_t stack);

// Replaces the host's render-stack removal: unlinks object wherever it stands in the
// list at GameRenderStackHead (at most 256 nodes; next pointer at +4).
inline constexpr uint32_t kGameRenderStackHead = 0x20842BC;
inline constexpr uint32_t kRenderNext = 4;
inline constexpr uint32_t kMaxRenderNodes = 256;
void VESK_CDECL RenderStackRemove(uint32_t object);

// In place of the host's court-break call (thiscall, one stack argument: the object
// index, kNoCourtObject for none): the host function runs only for an index the stage
// scene holds. Fastcall with an unused second register, so the callee removes the
// index as the host function does; the host function's result is handed back (0 when
// it is skipped).
inline constexpr uint32_t kGameCourtBreak = 0x5FB5E0;
inline constexpr uint32_t kNoCourtObject = 0x3FF;
inline constexpr uint32_t kSceneObjects = 0x2C;
inline constexpr uint32_t kSceneObjectCount = 0x30;
inline constexpr uint32_t kMaxSceneObjects = 0x1000;
uint32_t VESK_FASTCALL CourtBreakGuard(uintptr_t object, uintptr_t unused, uint32_t index);
// The decision: the scene's object array holds index.
bool CourtBreakApplies(uintptr_t object, uint32_t index);

}  // namespace vesk::rollback
