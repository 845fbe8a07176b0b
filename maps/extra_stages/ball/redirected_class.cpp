/*
 * Builds class records whose third slot points at a private copy of a host routine, with the
 * copy's first call aimed at a new target. BuildRedirectedClass checks that all three call sites
 * still hold their stock bytes. It then copies the routine into low memory, re-encodes each call's
 * rel32 for the copy's address and fills the record. Records A and B are separate process-wide
 * statics.
 */
#include "maps/extra_stages/ball/redirected_class.h"

#include <windows.h>

#include <cstring>

#include "common/code/x86_code.h"
#include "common/memory/guarded.h"
#include "common/memory/low_memory.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/effects/effect_host.h"

namespace TarnMaps::ExtraStages {
namespace {

// The stock call at a site: E8 and the rel32 that reaches its callee.
bool StockCall(const RoutineCall& call) {
  uint8_t expected[vesk::kRel32Size];
  const uintptr_t site = HostBase() + call.site;
  // Encodes what a stock call would be (E8 plus the rel32 from site to target) and compares it
  // with the host's bytes; an unreadable site counts as a mismatch.
  if (!vesk::EncodeRel32(vesk::kOpCall, site, HostBase() + call.target, expected)) return false;
  uint8_t actual[vesk::kRel32Size];
  return vesk::GuardedRead(actual, site, sizeof actual) && std::memcmp(actual, expected, sizeof actual) == 0;
}

// Re-aims the copy's call that stood at the host site to target (host offset).
bool Reaim(uint8_t* copy, const RoutineCall& call, uint32_t target) {
  // The call sits in the copy at the same distance from the start as it does in the host routine.
  const uint32_t at = call.site - kRedirectedRoutine;
  // A rel32 is relative to the instruction's own address, so even calls kept on their stock target
  // must be re-encoded once the code has moved.
  return vesk::EncodeRel32(vesk::kOpCall, reinterpret_cast<uintptr_t>(copy + at), HostBase() + target, copy + at);
}

}  // namespace

ModuleClassRecord& RedirectedClassA() {
  static ModuleClassRecord record = {};
  return record;
}

ModuleClassRecord& RedirectedClassB() {
  static ModuleClassRecord record = {};
  return record;
}

uint32_t BuildRedirectedClass(ModuleClassRecord* record, uint32_t newTarget) {
  if (record == nullptr) return 0;
  // A non-zero slot 0 means the record is already built; it returns 1 without touching it.
  if (record->slots[0] != 0) return 1;
  for (const RoutineCall& call : kRedirectedCalls) {
    if (!StockCall(call)) return 0;
  }
  auto* copy = static_cast<uint8_t*>(vesk::AllocateLow(kRedirectedRoutineBytes, PAGE_READWRITE));
  if (copy == nullptr) return 0;
  bool filled = vesk::GuardedRead(copy, HostBase() + kRedirectedRoutine, kRedirectedRoutineBytes) &&
                Reaim(copy, kRedirectedCalls[0], newTarget) && Reaim(copy, kRedirectedCalls[1], kRedirectedCalls[1].target) &&
                Reaim(copy, kRedirectedCalls[2], kRedirectedCalls[2].target);
  // FinishLowCode is given the fill result, so a failed read or re-encode returns 0 here.
  if (!vesk::FinishLowCode(copy, kRedirectedRoutineBytes, filled)) return 0;
  const uintptr_t table = EffectHostAt(kRedirectedClassTable);
  uint32_t slot0 = 0, slot1 = 0;
  vesk::GuardedReadU32(table, &slot0);
  vesk::GuardedReadU32(table + 4, &slot1);
  record->slots[1] = slot1;
  record->slots[2] = EffectHostWord(copy);
  // Slot 0 is stored last, so the record reads as built only once slots 1 and 2 are in place.
  record->slots[0] = slot0;
  return 1;
}

}  // namespace TarnMaps::ExtraStages
