/*
 * Maps record targets to process addresses and runs a list of expected-bytes changes as one
 * transaction, turning the shared result into the parts' PatchOutcome.
 */
#include "maps/frame/patch_record.h"

#include "common/host/host_address.h"

namespace TarnMaps {

uintptr_t PatchAddress(uint32_t target, PatchTargets targets) {
  // FromHostBase adds the target to the host's image base; otherwise HostPointer takes it as an
  // address in this process.
  return targets == PatchTargets::FromHostBase ? vesk::HostAt(target) : vesk::HostPointer(target);
}

PatchOutcome ApplyPatchChanges(std::span<const vesk::ByteChange> changes, const PatchRules& rules) {
  vesk::TransactionOptions options;
  options.checkAllFirst = rules.checkAllFirst;
  const vesk::TransactionResult result = vesk::ApplyChanges(changes, options);
  PatchOutcome outcome;
  outcome.applied = result.applied;
  outcome.failedIndex = result.failedIndex;
  outcome.written = result.written;
  outcome.rollbackComplete = result.rollbackComplete;
  // badRecord stays false here; only ApplyPatchTransaction sets it, before anything reaches this
  // call.
  outcome.unexpected = result.failure == vesk::ChangeFailure::Unexpected;
  return outcome;
}

}  // namespace TarnMaps
