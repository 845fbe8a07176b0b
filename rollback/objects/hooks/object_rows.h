// The allocation-tracking rows of the start-up hook table: each compares the host's
// bytes, writes its stubs into the stub page, then jumps from the host site to them.
// A row that finds other bytes writes nothing into the host.
#pragma once

#include <cstdint>

namespace vesk::rollback {

// Row 2: the allocation table.
bool ReserveAllocationTracking(uintptr_t base);
// Row 3: GameAllocEntry (0x7CBB80, its 14 bytes checked) behind the allocation hook.
bool InstallAllocationHook(uintptr_t base);
// Row 4: GameActorUpdate (0xC64D0) behind the object-track stub, E9 rel32 + 90: other
// plug-ins recognise exactly this shape. The photo layouts then read its tables.
bool InstallObjectTrackHook(uintptr_t base);
// Rows 5 and 6: GameAllocSiteA (0x59EC00) and GameAllocSiteB (0x59ED20) behind their
// streamed-object stubs.
bool InstallStreamedHookA(uintptr_t base);
bool InstallStreamedHookB(uintptr_t base);

}  // namespace vesk::rollback
