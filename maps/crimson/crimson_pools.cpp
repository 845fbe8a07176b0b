/*
 * Decides, at each stage load the host starts, which pool descriptors the load slot's host
 * pointers refer to. The stage-load stub calls CrimsonPoolHook with the request. The hook passes
 * it to the one process-wide CrimsonPools, with the host base and log stored beforehand by
 * SetPoolHookHost. OnLoad reads the request's state, skip byte, slot and stage. For 44 or 45 it
 * installs private model and texture descriptors over blocks reserved on first use; for other
 * stages it puts back the saved native pointers. records_ keeps, per slot and pool, the block, the
 * saved native pointer and the private descriptor.
 */
#include "maps/crimson/crimson_pools.h"

#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "maps/crimson/crimson_tables.h"
#include "maps/frame/host_tables.h"

namespace TarnMaps::Crimson {
namespace {

using ExtraStages::kLoadActive;
using ExtraStages::kLoadSideAt;
using ExtraStages::kLoadSkipAt;
using ExtraStages::kLoadStageAt;
using ExtraStages::kLoadStateAt;
using ExtraStages::kPoolSides;
using ExtraStages::kPoolsPerSide;

// One entry per pool of a slot, indexed like the second index of records_: the model pool first,
// the texture pool second.
struct PoolKind {
  uint32_t pointers;  // host offset of slot 0's descriptor pointer
  uint32_t size;
  uint32_t granularity;
  const char* installedLine;
};
constexpr PoolKind kPoolKinds[kPoolsPerSide] = {
    {GameModelPools, kCrimsonModelPoolSize, ExtraStages::kModelGranularity,
     "Pool: Crimson models 64 MiB."},
    {GameTexturePools, kCrimsonTexturePoolSize, ExtraStages::kTextureGranularity,
     "Pool: Crimson textures 192 MiB."},
};

constexpr char kLayoutDiffers[] = "Pool refused: descriptor layout differs.";
constexpr char kReplaced[] = "Pool refused: another module replaced this bank.";
constexpr char kAllocationFailed[] = "Pool refused: allocation failed.";
constexpr char kRestored[] = "Pool: restored native descriptor for non-Crimson stage.";

// Clearing the lowest bit maps 44 and 45 both to 44, so one comparison covers the pair; 43 gives
// 42 and 46 stays 46, so neither matches.
constexpr uint32_t kCrimsonPair = kCrimsonStage & ~1u;
static_assert(kCrimson2Stage == (kCrimsonStage | 1u), "45 shares 44's pools");

bool ReadU32(uintptr_t address, uint32_t* value) { return ReadHostBytes(address, value, sizeof *value); }

bool ReadU8(uintptr_t address, uint8_t* value) { return ReadHostBytes(address, value, sizeof *value); }

// A load the pools serve: state 1, the skip byte 0 and a slot of 0 or 1.
bool ServedLoad(uint32_t request, uint8_t* slot, uint8_t* stage) {
  // Request 0 is ignored before any read. skip starts at 1, so a failed read cannot pass as 0, and
  // the slot test bounds the records_ index OnLoad uses.
  if (request == 0) return false;
  const uintptr_t at = vesk::HostPointer(request);
  uint32_t state = 0;
  uint8_t skip = 1;
  return ReadU32(at + kLoadStateAt, &state) && state == kLoadActive && ReadU8(at + kLoadSkipAt, &skip) &&
         skip == 0 && ReadU8(at + kLoadSideAt, slot) && *slot < kPoolSides && ReadU8(at + kLoadStageAt, stage);
}

// A native descriptor the private pool can stand in for.
bool DescriptorFits(const PoolDescriptor& descriptor, const PoolKind& kind) {
  // The native pool must be consistent (end minus begin equals size), share the granularity, and
  // fit the private block. A 48 MiB native model pool fits the 64 MiB block; a 96 MiB one is
  // refused.
  return descriptor.end - descriptor.begin == descriptor.size && descriptor.granularity == kind.granularity &&
         descriptor.size <= kind.size;
}

// Gives 0 when the conversion fails, since word starts at 0 and the result is not checked.
uint32_t HostWord(const void* address) {
  uint32_t word = 0;
  vesk::ToHostPointer(reinterpret_cast<uintptr_t>(address), &word);
  return word;
}

// One instance for the process, whose descriptors the host is pointed at. g_hostBase stays 0 until
// SetPoolHookHost, and OnLoad ignores every call until then.
CrimsonPools g_pools(ExtraStages::ProcessPoolMemory());
uintptr_t g_hostBase = 0;
PartLog g_log;

}  // namespace

bool IsCrimsonStage(uint32_t stage) { return (stage & ~1u) == kCrimsonPair; }

void CrimsonPools::OnLoad(uintptr_t hostBase, uint32_t request, const PartLog& log) {
  uint8_t slot = 0;
  uint8_t stage = 0;
  if (hostBase == 0 || !ServedLoad(request, &slot, &stage)) return;
  // Both pools of the slot take the same decision. A refused install returns at once, so the
  // texture pool is not tried after a refused model pool.
  const bool crimson = IsCrimsonStage(stage);
  for (size_t pool = 0; pool < kPoolsPerSide; ++pool) {
    // One 4-byte pointer per slot, so slot 1 of the model pool sits at hostBase + GameModelPools +
    // 4.
    const uintptr_t pointerAt = hostBase + kPoolKinds[pool].pointers + 4 * slot;
    if (!crimson) {
      Restore(pointerAt, slot, pool, log);
    } else if (!Install(pointerAt, slot, pool, log)) {
      return;
    }
  }
}

// False when the pool was refused: the other pool of the load is then not tried.
bool CrimsonPools::Install(uintptr_t pointerAt, size_t slot, size_t pool, const PartLog& log) {
  PoolRecord& record = records_[slot][pool];
  const PoolKind& kind = kPoolKinds[pool];
  const uint32_t privateDescriptor = HostWord(&record.descriptor);
  uint32_t current = 0;
  // The slot already points at the private descriptor, for example 45 loading after 44. Nothing is
  // written or logged.
  if (ReadU32(pointerAt, &current) && current == privateDescriptor) return true;
  PoolDescriptor native{};
  if (current == 0 || !ReadHostBytes(vesk::HostPointer(current), &native, sizeof native) ||
      !DescriptorFits(native, kind)) {
    log(kLayoutDiffers);
    return false;
  }
  // A native pointer other than the saved one means the slot changed since; installing now would
  // make a later restore write back the stale pointer.
  if (record.savedNative != 0 && record.savedNative != current) {
    log(kReplaced);
    return false;
  }
  // Only the first Crimson load of a slot reserves memory and copies the native descriptor. Later
  // loads reuse both, keeping the first native's other fields, with begin, end and size replaced.
  if (record.block == nullptr) {
    void* block = memory_.reserve(kind.size);
    if (block == nullptr) {
      log(kAllocationFailed);
      return false;
    }
    record.block = block;
    record.savedNative = current;
    record.descriptor = native;
    record.descriptor.begin = HostWord(block);
    // Keeps end minus begin equal to size, e.g. begin + 0xC000000 for the 192 MiB texture block.
    record.descriptor.end = record.descriptor.begin + kind.size;
    record.descriptor.size = kind.size;
  }
  // A failed write returns false with no line, while block and saved pointer stay recorded for the
  // next load.
  if (!vesk::GuardedWrite(pointerAt, &privateDescriptor, sizeof privateDescriptor)) return false;
  log(kind.installedLine);
  return true;
}

void CrimsonPools::Restore(uintptr_t pointerAt, size_t slot, size_t pool, const PartLog& log) {
  const PoolRecord& record = records_[slot][pool];
  uint32_t current = 0;
  // Writes back only over a pointer this class installed. With nothing saved, or the slot pointing
  // elsewhere, it is left as it is.
  if (record.savedNative == 0 || !ReadU32(pointerAt, &current) || current != HostWord(&record.descriptor)) return;
  if (!vesk::GuardedWrite(pointerAt, &record.savedNative, sizeof record.savedNative)) return;
  log(kRestored);
}

void SetPoolHookHost(uintptr_t hostBase, const PartLog& log) {
  g_log = log;
  g_hostBase = hostBase;
}

void VESK_CDECL CrimsonPoolHook(uint32_t request) {
  // Runs on the host's loading thread: nothing may escape, and the thread's last
  // error stays as the host left it.
  const DWORD lastError = GetLastError();
  try {
    g_pools.OnLoad(g_hostBase, request, g_log);
  } catch (...) {
  }
  SetLastError(lastError);
}

}  // namespace TarnMaps::Crimson
