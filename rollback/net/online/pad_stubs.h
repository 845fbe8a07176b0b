// The online phase's rows of the start-up hook table: the two pad-copy call sites behind
// a stub that runs PadFeedHook and continues into the call's former target (the host's
// or another plug-in's), and the host's netcode call redirected to NetcodeStep. A row
// that finds other bytes writes nothing into the host.
#pragma once

#include <cstdint>
#include <vector>

namespace vesk::rollback {

// At at: calls hook (cdecl, no arguments) with the flags, the general registers and the
// x87/SSE state saved around it, then jumps to target with the caller's stack and
// registers as they came. Empty when a displacement cannot reach.
std::vector<uint8_t> BuildPadFeedStub(uintptr_t at, uintptr_t hook, uintptr_t target);

// Row 12: GamePadCopyCall (0x3F6829), chaining GamePadRead (0x3F52B0).
bool InstallPadCopyStub(uintptr_t base);
// Row 13: GamePadFiberCall (0x3F4B1A), chaining 0x423690.
bool InstallPadFiberStub(uintptr_t base);
// Row 28: GameNetcodeCall (0x3F7E97), from 0x52ABC0 to NetcodeStep.
bool InstallNetcodeCall(uintptr_t base);

}  // namespace vesk::rollback
