/*
 * Installs the start-up detours over the host's allocator entry, its actor-update entry and two
 * streaming entries. Each install first checks the expected bytes at base plus offset and returns
 * false on a mismatch. Only then does it build a stub at the next stub place, commit it, and place
 * the detour. The post-allocation stub is committed and registered before the entry stub that
 * returns its address exists, so no allocation is redirected to an unwritten place.
 */
#include "rollback/objects/hooks/object_rows.h"

#include <cstddef>

#include "common/code/code_patch.h"
#include "common/host/host_address.h"
#include "rollback/loop/hooks/loop_stubs.h"
#include "rollback/memory/host_memory.h"
#include "rollback/objects/hooks/object_stubs.h"
#include "rollback/objects/tracking/allocation_stack.h"
#include "rollback/objects/tracking/allocation_table.h"
#include "rollback/objects/tracking/recent_objects.h"
#include "rollback/photo/photo_layout.h"

namespace vesk::rollback {
namespace {

constexpr uint32_t GameAllocEntry = 0x7CBB80;
// push ebp; mov ebp, esp; add ecx, 4; mov eax, [ecx]; mov eax, [eax+14]; pop ebp; jmp eax
constexpr uint8_t kAllocEntryBytes[] = {0x55, 0x8B, 0xEC, 0x83, 0xC1, 0x04, 0x8B,
                                        0x01, 0x8B, 0x40, 0x14, 0x5D, 0xFF, 0xE0};
// Only the first 6 of the 14 checked bytes are overwritten. The entry stub never jumps back into
// the entry. It redoes the entry's work itself (ecx + 4 and the jump through the table), so the
// remaining bytes are never run.
constexpr size_t kAllocDetourLength = 6;

constexpr uint32_t GameActorUpdate = 0xC64D0;
// push ebp; mov ebp, esp; push esi; mov esi, ecx
constexpr uint8_t kActorUpdatePrologue[] = {0x55, 0x8B, 0xEC, 0x56, 0x8B, 0xF1};

constexpr uint32_t GameAllocSiteA = 0x59EC00;
constexpr uint32_t GameAllocSiteB = 0x59ED20;
// push ebp; mov ebp, esp; push -1
constexpr uint8_t kStreamedPrologue[] = {0x55, 0x8B, 0xEC, 0x6A, 0xFF};

uintptr_t Address(auto* function) { return reinterpret_cast<uintptr_t>(function); }

// The object-update hooks: their stub replays the prologue the jump covers.
template <size_t N>
bool InstallRecordingHook(uintptr_t base, uint32_t offset, const uint8_t (&prologue)[N], uintptr_t record) {
  const uintptr_t site = base + offset;
  if (!BytesAt(site, prologue, N)) return false;
  const uintptr_t stub = NextStubPlace();
  // The stub replays the N prologue bytes the detour covers and resumes at site + N.
  if (!CommitStub(stub, BuildObjectRecordStub(stub, record, prologue, N, site + N))) return false;
  return InstallDetour(site, prologue, N, stub, nullptr);
}

}  // namespace

bool ReserveAllocationTracking(uintptr_t) { return ReserveAllocationTable(); }

bool InstallAllocationHook(uintptr_t base) {
  const uintptr_t site = base + GameAllocEntry;
  if (!BytesAt(site, kAllocEntryBytes, sizeof kAllocEntryBytes)) return false;
  const uintptr_t post = NextStubPlace();
  uint32_t postAddress = 0;
  if (!ToHostPointer(post, &postAddress) || !CommitStub(post, BuildPostAllocationStub(post, Address(&AllocationLeave))))
    return false;
  SetPostAllocationStub(postAddress);
  const uintptr_t hook = NextStubPlace();
  if (!CommitStub(hook, BuildAllocationHookStub(hook, Address(&AllocationEnter)))) return false;
  return InstallDetour(site, kAllocEntryBytes, kAllocDetourLength, hook, nullptr);
}

bool InstallObjectTrackHook(uintptr_t base) {
  if (!InstallRecordingHook(base, GameActorUpdate, kActorUpdatePrologue, Address(&RecordUpdatedObject))) return false;
  // The layouts are given the tables the update hook fills only after the hook is in place.
  SetPhotoPhysicsSource(PhysicsObjects, &FightStepCounter);
  SetCheckpointPhysicsSource(CheckpointPhysicsObjects, &CheckpointStep);
  return true;
}

bool InstallStreamedHookA(uintptr_t base) {
  return InstallRecordingHook(base, GameAllocSiteA, kStreamedPrologue, Address(&RecordStreamedObject));
}

bool InstallStreamedHookB(uintptr_t base) {
  return InstallRecordingHook(base, GameAllocSiteB, kStreamedPrologue, Address(&RecordStreamedObject));
}

}  // namespace vesk::rollback
