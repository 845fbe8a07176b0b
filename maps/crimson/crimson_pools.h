// The private memory pools of the Crimson stages. Stages 44 and 45 are too large for
// the host's stage pools: while one of them loads, the host's pointers to its model and
// texture pool descriptors of the load slot are turned to private descriptors over
// blocks of 64 MiB and 192 MiB, and the next other stage gets the native ones back.
// The blocks are allocated at the first Crimson load of a slot and kept for the process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/host/host_call.h"
#include "maps/extra_stages/menu/stage_pools.h"
#include "maps/frame/part_helpers.h"

namespace TarnMaps::Crimson {

using ExtraStages::PoolDescriptor;
using ExtraStages::PoolMemory;
using ExtraStages::PoolRecord;

inline constexpr uint32_t kCrimsonModelPoolSize = 0x4000000;     // 64 MiB
inline constexpr uint32_t kCrimsonTexturePoolSize = 0xC000000;   // 192 MiB

// Stage 44 or 45: the id with its lowest bit cleared is 44.
bool IsCrimsonStage(uint32_t stage);

// The pool records of both load slots and the decision of each load. An instance must
// lie below 4 GiB: the host is pointed at its descriptors.
class CrimsonPools {
 public:
  explicit CrimsonPools(PoolMemory memory) : memory_(memory) {}

  // One stage load: request is the host's stage-load request; each decision is one line
  // of log.
  void OnLoad(uintptr_t hostBase, uint32_t request, const PartLog& log);

  const PoolRecord& Record(size_t slot, size_t pool) const { return records_[slot][pool]; }

 private:
  bool Install(uintptr_t pointerAt, size_t slot, size_t pool, const PartLog& log);
  void Restore(uintptr_t pointerAt, size_t slot, size_t pool, const PartLog& log);

  PoolMemory memory_;
  PoolRecord records_[ExtraStages::kPoolSides][ExtraStages::kPoolsPerSide];
};

// What the hook needs, stored by the Crimson part before its transaction makes the
// stage-load stub reachable: the host base (0 until then: every call is ignored) and
// the part log.
void SetPoolHookHost(uintptr_t hostBase, const PartLog& log);

// Called by the stage-load stub before every stage load (cdecl, the request from ECX),
// on the process's pool records.
void VESK_CDECL CrimsonPoolHook(uint32_t request);

}  // namespace TarnMaps::Crimson
