/*
 * Swaps the host's model and texture pool pointers between native and private descriptors around
 * each stage load. The chain that EmitPoolChain writes calls StagePoolHook. The hook forwards to
 * the file's one StagePools instance, together with the host base, the ready bytes and the release
 * switch. OnLoad keeps only loads that pass ServedLoad. In phase BeforeCrimson it restores native
 * pointers for a stage that is not ready; in phase AfterCrimson it installs private ones for a
 * ready stage. Each side and pool has one PoolRecord, whose block and descriptor, once made, are
 * reused by every later load.
 */
#include "maps/extra_stages/menu/stage_pools.h"

#include <windows.h>

#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "common/memory/low_memory.h"
#include "maps/extra_stages/menu/answer_code.h"
#include "maps/frame/part_helpers.h"

namespace TarnMaps::ExtraStages {
namespace {

// Per pool kind, in records_ order (0 models, 1 textures): the private block size, the granularity
// a native descriptor must have to be replaced, and the line logged on install.
struct PoolKind {
  uint32_t slots;  // host offset of side 0's pointer
  uint32_t size;
  uint32_t granularity;
  const char* installedLine;
};
constexpr PoolKind kPoolKinds[kPoolsPerSide] = {
    {GameModelPools, kModelPoolSize, kModelGranularity, "Pool: models 128 MiB."},
    {GameTexturePools, kTexturePoolSize, kTextureGranularity, "Pool: textures 192 MiB."},
};

constexpr uint8_t kStageLoadPrologue[] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x18};
// The chain replays these 6 bytes itself, so the jump back must land just behind them, at
// GameStageLoadSite + 6.
constexpr uint32_t kStageLoadResume = GameStageLoadSite + sizeof kStageLoadPrologue;

void* ReserveLow(size_t size) { return vesk::AllocateLow(size, PAGE_READWRITE); }

// MEM_RESET marks the pages' contents as no longer needed while keeping them committed;
// VirtualAlloc returns null on failure, which becomes false.
bool ResetPages(void* block, size_t size) { return VirtualAlloc(block, size, MEM_RESET, PAGE_READWRITE) != nullptr; }

// A failed host read yields 0, which callers treat as no load or no pointer.
uint32_t ReadU32Or0(uintptr_t address) {
  uint32_t value = 0;
  return ReadHostBytes(address, &value, sizeof value) ? value : 0;
}

// Callers pick a fallback that fails their own check: skip byte 1 is a skipped load, and side
// kPoolSides is out of range.
uint8_t ReadU8Or(uintptr_t address, uint8_t fallback) {
  uint8_t value = 0;
  return ReadHostBytes(address, &value, sizeof value) ? value : fallback;
}

// The load the pools serve: state 1, the skip byte 0, a side of 0 or 1.
bool ServedLoad(uint32_t object, uint8_t* side, uint8_t* stage) {
  if (object == 0) return false;
  const uintptr_t at = vesk::HostPointer(object);
  if (ReadU32Or0(at + kLoadStateAt) != kLoadActive || ReadU8Or(at + kLoadSkipAt, 1) != 0) return false;
  *side = ReadU8Or(at + kLoadSideAt, kPoolSides);
  *stage = ReadU8Or(at + kLoadStageAt, 0);
  // A failed side read leaves kPoolSides, so the load is refused.
  return *side < kPoolSides;
}

// A native descriptor the private pool can stand in for.
bool DescriptorFits(const PoolDescriptor& descriptor, const PoolKind& kind) {
  // The native block must be contiguous (end minus begin equals size), share the private pool's
  // granularity and be no larger than it. For example, a texture descriptor with granularity 256
  // is refused.
  return descriptor.end - descriptor.begin == descriptor.size && descriptor.granularity == kind.granularity &&
         descriptor.size <= kind.size;
}

// The one instance StagePoolHook works on. Its records last for the process, so a block reserved
// at one load is reused at the next.
StagePools g_pools(ProcessPoolMemory());

}  // namespace

PoolMemory ProcessPoolMemory() { return {&ReserveLow, &ResetPages}; }

void StagePools::OnLoad(uintptr_t hostBase, uint32_t object, PoolPhase phase,
                        std::span<const uint8_t, kHostStageIds> ready, bool release) {
  uint8_t side = 0;
  uint8_t stage = 0;
  if (!ServedLoad(object, &side, &stage)) return;
  // A stage id outside the ready table counts as not ours, so that load gets native pools back.
  const bool ours = stage < kHostStageIds && ready[stage] == 1;
  // Pools are handled models first, then textures; a refused install ends the loop, so textures
  // are not tried after models are refused.
  for (size_t pool = 0; pool < kPoolsPerSide; ++pool) {
    const uintptr_t slot = hostBase + kPoolKinds[pool].slots + 4 * side;
    if (phase == PoolPhase::BeforeCrimson && !ours) Restore(slot, side, pool, release);
    if (phase == PoolPhase::AfterCrimson && ours && !Install(slot, side, pool)) return;
  }
}

void StagePools::Restore(uintptr_t slot, size_t side, size_t pool, bool release) {
  PoolRecord& record = records_[side][pool];
  // Only a slot still pointing at this record's private descriptor is turned back. If nothing was
  // saved, or the slot has since changed, it is left alone.
  if (record.savedNative == 0 || ReadU32Or0(slot) != HostWordOf(&record.descriptor)) return;
  if (!vesk::GuardedWrite(slot, &record.savedNative, sizeof record.savedNative)) return;
  // With release on, the block's pages are reset but the block stays in the record, so the next
  // install reuses it without reserving again.
  const bool released = release && record.block != nullptr && memory_.reset(record.block, kPoolKinds[pool].size);
  EsLog(released ? "Pool: native descriptor restored, private pool memory released."
                 : "Pool: native descriptor restored.");
}

// False when the pool was refused: the other pool of the load is then not tried.
bool StagePools::Install(uintptr_t slot, size_t side, size_t pool) {
  PoolRecord& record = records_[side][pool];
  const PoolKind& kind = kPoolKinds[pool];
  const uint32_t privateDescriptor = HostWordOf(&record.descriptor);
  const uint32_t current = ReadU32Or0(slot);
  // The slot already points at the private descriptor, so nothing is written and this counts as
  // success.
  if (current == privateDescriptor) return true;
  PoolDescriptor native{};
  if (current == 0 || !ReadHostBytes(vesk::HostPointer(current), &native, sizeof native) ||
      !DescriptorFits(native, kind)) {
    EsLog("Pool refused: descriptor layout differs.");
    return false;
  }
  // A later install must find the same native pointer it saved before; a different one means the
  // slot now holds another module's descriptor.
  if (record.savedNative != 0 && record.savedNative != current) {
    EsLog("Pool refused: another module replaced this bank.");
    return false;
  }
  // First install for this side and pool: the private descriptor copies the native one, keeping
  // granularity and the 16 further bytes, and takes the new block's range. For models that is
  // begin B, end B + 0x8000000, size 0x8000000.
  if (record.block == nullptr) {
    void* block = memory_.reserve(kind.size);
    if (block == nullptr) {
      EsLog("Pool refused: allocation failed.");
      return false;
    }
    record.block = block;
    record.savedNative = current;
    record.descriptor = native;
    record.descriptor.begin = HostWordOf(block);
    record.descriptor.end = record.descriptor.begin + kind.size;
    record.descriptor.size = kind.size;
  }
  if (!vesk::GuardedWrite(slot, &privateDescriptor, sizeof privateDescriptor)) return false;
  EsLog(kind.installedLine);
  return true;
}

// Phase 0 is BeforeCrimson; any other value is treated as AfterCrimson.
void VESK_CDECL StagePoolHook(uint32_t object, uint32_t phase) {
  g_pools.OnLoad(HostBase(), object, phase == 0 ? PoolPhase::BeforeCrimson : PoolPhase::AfterCrimson,
                 HostReadyBytes(), ReleaseSwitch());
}

void EmitPoolChain(CodeCursor& cursor, uint32_t hook, uint32_t crimsonHook, uintptr_t hostBase) {
  EmitPoolHookCall(cursor, hook, static_cast<uint8_t>(PoolPhase::BeforeCrimson));
  // Without a Crimson hook, the two phase calls follow each other directly.
  if (crimsonHook != 0) EmitCrimsonPoolCall(cursor, crimsonHook);
  EmitPoolHookCall(cursor, hook, static_cast<uint8_t>(PoolPhase::AfterCrimson));
  cursor.Put(kStageLoadPrologue);
  cursor.PutRel32(vesk::kOpJump, static_cast<uint32_t>(hostBase + kStageLoadResume));
}

}  // namespace TarnMaps::ExtraStages
