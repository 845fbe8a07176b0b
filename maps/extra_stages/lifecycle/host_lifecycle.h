// The two class slots every console-stage host class puts over the Dojo's: the teardown
// (slot 2), which takes back everything the plug-in attached to the host before the
// native release, and the update (slot 6), which applies the queued TITAN break events
// around the per-frame gimmick driver. Both run on the host's game thread; the AZUCHI2
// roof host calls them from its own slots.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"

namespace TarnMaps::ExtraStages {

// ---- host functions (host offsets)

inline constexpr uint32_t GameAllocSiteA = 0x59EC00;    // this-call (sync component): receive step
inline constexpr uint32_t GameSolidRelease = 0xF9170;   // this-call (solid list)
inline constexpr uint32_t kBodyOwnerFreeSlot = 27;    // the body list owner's class slot that frees its array

// The TITAN broken flags: the node ids re-applied while set (the wagon, fourth, acts once).
inline constexpr uint32_t kBrokenNodeIds[6] = {0x0BD40010, 0x0BD40011, 0x0BD40012, 0, 0x0BD4002A, 0x0BD4002C};
inline constexpr uint32_t kWagonBrokenFlag = 3;
inline constexpr uint32_t kWagonSoundNode = 40;
inline constexpr uint32_t kWagonSound = 3;
inline constexpr uint32_t kWagonCollisionNode = 66;
// The hold byte of the sync component and the byte it sets.
inline constexpr uint32_t kComponentHold = 0x18;
inline constexpr uint32_t kComponentHeld = 0x09;

// Class slot 2: this-call on the host, no argument.
void VESK_THISCALL HostTeardown(uintptr_t host);
// Class slot 6: this-call on the host with the step of this update; the callee removes it.
void VESK_THISCALL HostUpdate(uintptr_t host, float step);

// The plain rules the slots apply, called by the tests directly too.
void TearDownHost(uintptr_t host);
void UpdateHost(uintptr_t host, float step);

}  // namespace TarnMaps::ExtraStages
