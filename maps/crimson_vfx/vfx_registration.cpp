/*
 * Checks that the host is in its stock state, then writes the part's entry points into the host's
 * effect descriptor slots. ReadyToRegister compares the code sites, the draw entry of the effect
 * class table, the stage query bytes and each callback descriptor. RegisterCallbacks then fills
 * all eight callback slots or restores those it filled. Handler descriptors may fill later, so
 * RunHandlerRegistration repeats HandlerRegistration::Round, whose done flags and count carry
 * across rounds.
 */
#include "maps/crimson_vfx/vfx_registration.h"

#include <cstdio>
#include <cstring>

#include "common/code/code_patch.h"
#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/test_seams.h"
#include "maps/crimson_vfx/vfx_log.h"
#include "maps/frame/part_helpers.h"

namespace TarnMaps::CrimsonVfx {
namespace {

constexpr char kIncomplete[] = "Refused: callback registration incomplete; restored our slots.";
constexpr size_t kLineMax = 160;

bool SiteMatches(uintptr_t hostBase, const CodeSite& site) {
  return site.length >= kCodeSiteMin && site.length <= kCodeSiteMax &&
         vesk::BytesAt(hostBase + site.offset, site.bytes, site.length);
}

bool StageQueryStock(uintptr_t hostBase) {
  uint32_t scene = 0;
  if (!vesk::ToHostPointer(hostBase + GameStageScenePtr, &scene)) return false;
  // Expected bytes, in order: the load byte, the scene pointer as a 32-bit host value, then the
  // stock tail.
  uint8_t expected[1 + sizeof scene + sizeof kStageQueryTail] = {kStageQueryLoad};
  std::memcpy(expected + 1, &scene, sizeof scene);
  std::memcpy(expected + 1 + sizeof scene, kStageQueryTail, sizeof kStageQueryTail);
  return HostBytesAre(hostBase + GameStageQueryB, expected);
}

bool DescriptorFree(uintptr_t hostBase, const EffectDescriptor& row) {
  // Free means the descriptor holds its effect id, its callback slot is still 0, and the word just
  // before the bank key offset holds the bank key.
  return row.descriptorOffset != 0 && HostU32Is(hostBase + row.descriptorOffset, row.effectId) &&
         HostU32Is(hostBase + row.descriptorOffset + kCallbackSlotAt, 0) &&
         HostU32Is(hostBase + row.bankKeyOffset - sizeof(uint32_t), row.bankKey);
}

uint32_t* SlotOf(uintptr_t hostBase, uint32_t descriptorOffset) {
  return reinterpret_cast<uint32_t*>(hostBase + descriptorOffset + kCallbackSlotAt);
}

uint32_t EntryValue(EffectEntry entry) {
  uint32_t value = 0;
  // An entry with no 32-bit host value gives 0, which both callers treat as a failure.
  return vesk::ToHostPointer(reinterpret_cast<uintptr_t>(entry), &value) ? value : 0;
}

}  // namespace

bool ReadyToRegister(uintptr_t hostBase, const VfxHostData& data) {
  for (const CodeSite& site : data.codeSites) {
    if (!SiteMatches(hostBase, site)) return false;
  }
  if (!HostU32Is(hostBase + GameEffectActorVtbl + 4 * kDrawEntry, HostValue(hostBase, GameEffectDraw))) return false;
  if (!StageQueryStock(hostBase)) return false;
  for (const EffectDescriptor& row : data.callbacks) {
    if (!DescriptorFree(hostBase, row)) return false;
  }
  return true;
}

bool RegisterCallbacks(uintptr_t hostBase, std::span<const EffectDescriptor, kCallbackRows> rows,
                       std::span<const EffectEntry, kCallbackRows> entries) {
  size_t written = 0;
  for (; written < kCallbackRows; ++written) {
    const uint32_t entry = EntryValue(entries[written]);
    bool exchanged = false;
    // The loop stops at the first row that cannot be written: a 0 entry, a failed exchange call,
    // or a slot that was not 0.
    if (entry == 0 || !vesk::CompareExchangeSlotU32(SlotOf(hostBase, rows[written].descriptorOffset), 0, entry,
                                                    &exchanged) ||
        !exchanged)
      break;
  }
  if (written == kCallbackRows) return true;
  for (size_t i = 0; i < written; ++i) {
    bool exchanged = false;
    // The rollback exchanges from our entry back to 0, so a slot changed since we wrote it stays
    // as it is; a failure at row 3 returns rows 0 to 2.
    vesk::CompareExchangeSlotU32(SlotOf(hostBase, rows[i].descriptorOffset), EntryValue(entries[i]), 0, &exchanged);
  }
  VfxLog(kIncomplete);
  return false;
}

bool HandlerRegistration::Round(uintptr_t hostBase) {
  bool all = true;
  for (size_t i = 0; i < kHandlerRows; ++i) {
    if (done_[i]) continue;
    const HandlerDescriptor& row = rows_[i];
    // A descriptor not yet holding its id is left for a later round.
    if (row.descriptorOffset == 0 || !HostU32Is(hostBase + row.descriptorOffset, row.effectId)) {
      all = false;
      continue;
    }
    const uint32_t entry = EntryValue(entries_[i]);
    uint32_t* slot = SlotOf(hostBase, row.descriptorOffset);
    bool exchanged = false;
    if (entry == 0 || !vesk::CompareExchangeSlotU32(slot, 0, entry, &exchanged)) {
      all = false;
      continue;
    }
    uint32_t held = entry;
    // A slot that was already non-zero counts as registered only when it holds our entry;
    // otherwise the row is logged as owned and closed uncounted.
    if (!exchanged && (!ReadHostBytes(reinterpret_cast<uintptr_t>(slot), &held, sizeof held) || held != entry)) {
      char line[kLineMax];
      std::snprintf(line, sizeof line, "CRM VFX v6: descriptor %lu already owned; generic recipe skipped.",
                    static_cast<unsigned long>(row.effectId));
      VfxLog(line);
    } else {
      ++registered_;
    }
    done_[i] = true;
  }
  return all;
}

void RunHandlerRegistration(uintptr_t hostBase) {
  HandlerRegistration registration(HostData().handlers, kHandlerEntries);
  for (uint32_t round = 1; round <= kRegistrationRounds; ++round) {
    if (registration.Round(hostBase)) break;
    if (round < kRegistrationRounds) vesk::Attendre(kRegistrationStepMs);
  }
  char line[kLineMax];
  std::snprintf(line, sizeof line, "CRM VFX v13: %u/%u generic PS4 recipes registered (CrimsonVFX.kvsd, deferred).",
                registration.Registered(), static_cast<unsigned>(kHandlerRows));
  VfxLog(line);
}

}  // namespace TarnMaps::CrimsonVfx
