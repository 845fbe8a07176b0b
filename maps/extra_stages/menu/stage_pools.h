// Memory for the console stages' large resources. The host loads a stage's models and
// textures into two fixed pools per side, too small for the console stages; while a
// console stage loads, the host's pool pointers are turned to private descriptors of
// larger blocks, and the next other stage gets the native descriptors back.
//
// The stage-load chain calls StagePoolHook twice per load: phase 0 before the Crimson
// part's pool hook (which looks after its own stages), phase 1 after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/host/host_call.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/installer/transaction/code_block.h"

namespace TarnMaps::ExtraStages {

// Per side (0 or 1), the host's pointers to its models and textures pool descriptors
// are GameModelPools and GameTexturePools (maps/frame/host_tables.h).

// A host pool descriptor: {begin, end, size, granularity, 16 further bytes}.
struct PoolDescriptor {
  uint32_t begin;
  uint32_t end;
  uint32_t size;
  uint32_t granularity;
  uint8_t rest[16];
};
static_assert(sizeof(PoolDescriptor) == 32);

inline constexpr uint32_t kModelPoolSize = 128u << 20;
inline constexpr uint32_t kModelGranularity = 256;
inline constexpr uint32_t kTexturePoolSize = 192u << 20;
inline constexpr uint32_t kTextureGranularity = 4096;

// The host's stage-load object as the hook reads it.
inline constexpr uint32_t kLoadStateAt = 8;     // u32, 1 while a stage loads
inline constexpr uint32_t kLoadStageAt = 16;    // byte, the stage id
inline constexpr uint32_t kLoadSideAt = 32;     // byte, 0 or 1
inline constexpr uint32_t kLoadSkipAt = 45;     // byte, 0 for a load the pools serve
inline constexpr uint32_t kLoadActive = 1;
inline constexpr size_t kPoolSides = 2;
inline constexpr size_t kPoolsPerSide = 2;      // models, textures

enum class PoolPhase : uint32_t { BeforeCrimson = 0, AfterCrimson = 1 };

// Where private pool memory comes from: a committed read-write block (null on
// failure), and the reset of its pages when a pool is given back.
struct PoolMemory {
  void* (*reserve)(size_t size);
  bool (*reset)(void* block, size_t size);
};
// The process's memory: VirtualAlloc, below 4 GiB in the test build too (the
// descriptors hold 32-bit addresses).
PoolMemory ProcessPoolMemory();

// One pool's record: the native descriptor pointer saved (0: none), the private
// descriptor the host is pointed at, and the private block, kept for the process.
struct PoolRecord {
  uint32_t savedNative = 0;
  PoolDescriptor descriptor{};
  void* block = nullptr;
};

// The pool records of both sides and the decisions of each load. An instance must lie
// below 4 GiB: the host is pointed at its descriptors.
class StagePools {
 public:
  explicit StagePools(PoolMemory memory) : memory_(memory) {}

  // One call of the chain: object is the host's stage-load object, ready the ready
  // byte per host stage id, release the [Pools] Release switch.
  void OnLoad(uintptr_t hostBase, uint32_t object, PoolPhase phase, std::span<const uint8_t, kHostStageIds> ready,
              bool release);

  const PoolRecord& Record(size_t side, size_t pool) const { return records_[side][pool]; }

 private:
  void Restore(uintptr_t slot, size_t side, size_t pool, bool release);
  bool Install(uintptr_t slot, size_t side, size_t pool);

  PoolMemory memory_;
  PoolRecord records_[kPoolSides][kPoolsPerSide];
};

// The hook the chain calls (cdecl, the load object then the phase), on the part's
// records with HostBase, HostReadyBytes and the release switch.
void VESK_CDECL StagePoolHook(uint32_t object, uint32_t phase);

// The chain in front of the host's stage load: phase 0, the Crimson pool hook when
// crimsonHook is not 0, phase 1, the host's own 55 8B EC 83 EC 18 and a jump back
// behind them.
void EmitPoolChain(CodeCursor& cursor, uint32_t hook, uint32_t crimsonHook, uintptr_t hostBase);

}  // namespace TarnMaps::ExtraStages
