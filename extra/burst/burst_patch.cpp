/*
 * Builds the burst's host patches as expected/replacement byte pairs and hands them to the shared
 * transaction. A call patch re-targets a 5-byte relative call at its site, and a slot patch swaps
 * one class-table word from the stock function's address to the hook's. ApplyPatches points each
 * change at the patches' own vectors, so the list must outlive that call.
 */
#include "extra/burst/burst_patch.h"

#include "common/code/code_bytes.h"
#include "common/code/code_patch.h"
#include "common/host/host_address.h"

namespace vesk::extra::OpenBurst {

bool MakeCallPatch(PatchList& list, uintptr_t hostBase, uint32_t siteVa, uintptr_t hook,
                   const uint8_t (&expected)[kCallLength]) {
  const uintptr_t address = hostBase + OffsetFromPreferred(siteVa);
  // Measured from the end of the call, e.g. site 0x1000, hook 0x2000 gives rel32 0x2000 - 0x1005 =
  // 0xFFB.
  const int64_t distance = static_cast<int64_t>(hook) - static_cast<int64_t>(address + kCallLength);
  uint32_t site = 0;
  // Checked before anything is appended, so a refusal leaves the list unchanged.
  if (!ToHostPointer(address, &site) || distance < INT32_MIN || distance > INT32_MAX) return false;
  Patch patch;
  patch.address = site;
  patch.expected.assign(expected, expected + kCallLength);
  patch.replacement.push_back(kCallOpcode);
  AppendU32(patch.replacement, static_cast<uint32_t>(distance));
  list.push_back(std::move(patch));
  return true;
}

bool MakeSlotPatch(PatchList& list, uintptr_t hostBase, uint32_t slot, uint32_t stockVa, uintptr_t hook) {
  const uintptr_t address = hostBase + GameBurstEffectClass + kSlotLength * slot;
  uint32_t site = 0;
  uint32_t target = 0;
  if (!ToHostPointer(address, &site) || !ToHostPointer(hook, &target)) return false;
  Patch patch;
  patch.address = site;
  // The stock address is rebased by hostBase, so a host loaded away from its preferred base still
  // matches.
  AppendU32(patch.expected, static_cast<uint32_t>(hostBase + OffsetFromPreferred(stockVa)));
  AppendU32(patch.replacement, target);
  list.push_back(std::move(patch));
  return true;
}

bool WritePatchBytes(uintptr_t address, const std::vector<uint8_t>& bytes) {
  return WriteProtectedBytes(address, bytes.data(), bytes.size());
}

bool ApplyPatches(const PatchList& list) {
  std::vector<ByteChange> changes;
  changes.reserve(list.size());
  for (const Patch& patch : list) {
    // A list whose halves differ in length is no patch the module builds: refused whole.
    if (patch.expected.size() != patch.replacement.size()) return false;
    changes.push_back({patch.address, patch.expected.data(), patch.replacement.data(), patch.expected.size()});
  }
  return ApplyChangesSuspended(changes).applied;
}

}  // namespace vesk::extra::OpenBurst
