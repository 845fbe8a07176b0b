// The TITAN spectator-sync record: its 61 bits on the host's sync stream, the three
// callbacks the host's sync machinery calls, and the breakables' state put on the
// nodes. Game thread only.
#pragma once

#include <atomic>
#include <cstdint>

#include "maps/extra_stages/init/host_places.h"
#include "maps/extra_stages/init/sync_stream.h"
#include "maps/extra_stages/init/titan_wire.h"
#include "maps/extra_stages/runtime/scene_release.h"

namespace TarnMaps::ExtraStages {

// The live TITAN host (0 when none); the sync record hands its address to the host.
uint32_t& TitanHost();

// The side that set off a pending wagon scene (-1 = none): exchanged atomically, since
// the hit reaction and the driver both touch it.
inline constexpr int32_t kNoWagonSide = -1;
std::atomic<int32_t>& TitanWagonSide();
// Frames left before the timed wagon break (-1 = off).
inline constexpr int32_t kWagonTimerOff = -1;
int32_t& TitanWagonTimer();

// ---- the callbacks (cdecl, data = the record)

// True while the record's component is installed for the live TITAN host and its slot
// still holds it.
bool TitanSyncLive(const TitanSyncState& record);

void VESK_CDECL TitanSyncRead(uintptr_t data, uintptr_t reader);
void VESK_CDECL TitanSyncWrite(uintptr_t data, uintptr_t writer);
void VESK_CDECL TitanSyncApply(uintptr_t data);

// Brings the record to the state a fresh TITAN host starts in (restart pending), taking
// the component out of a slot that still holds it, then puts the component into the
// host's sync slot when that slot is free; a busy or missing slot leaves it out.
void InstallTitanSyncComponent(uintptr_t host);

// ---- the wagon's two nodes: the wagon a hit breaks (the fourth breakable, node 41 its
// broken form), and the wagon scene's node, whose collision follows the wagon scene and
// on which the titan figure posts the wagon node event

inline constexpr uint32_t kWagonNode = 40;
inline constexpr uint32_t kWagonSceneNode = 66;

// ---- the six breakables

inline constexpr uint32_t kTitanBreakables = 6;
struct TitanBreakable {
  uint32_t intact;
  uint32_t broken;
  uint32_t firstDebris;  // none when above lastDebris
  uint32_t lastDebris;
  uint32_t stateBit;  // of the host's +0x168
};
inline constexpr TitanBreakable kTitanBreakableNodes[kTitanBreakables] = {
    {16, 19, 22, 26, 0}, {17, 20, 27, 34, 1}, {18, 21, 35, 39, 2},
    {kWagonNode, 41, 1, 0, 30},  {42, 45, 47, 53, 3}, {44, 46, 54, 57, 4},
};
inline constexpr uint32_t kTitanBreakStateMask = 0x4000001F;  // the bits above
inline constexpr uint32_t kTitanBreakMinNodes = 67;

// Shows, hides, wakes and sleeps the breakables' nodes as the record's broken flags
// say, and packs them into the host's state bits. False (nothing called) for a host
// without its tag, fewer than 67 or more than 1023 nodes, or a needed node missing.
bool VESK_CDECL ApplyTitanBreakState(uintptr_t host, TitanSyncState* record);

}  // namespace TarnMaps::ExtraStages
