/*
 * Checks that a loaded image is the supported host build by its PE header fields under a per-part
 * rule; HostBuildSupported applies that check to the host executable.
 */
#include "maps/frame/host_check.h"

#include "common/host/host_check.h"
#include "maps/frame/part_helpers.h"

namespace TarnMaps {

bool HostImageSupported(uintptr_t imageBase, const HostImageRule& rule) {
  vesk::PeIdentity identity;
  if (!vesk::ReadPeIdentity(imageBase, &identity)) return false;
  const int64_t lfanew = identity.ntHeaderOffset;
  // Both bounds are inclusive: with kPartHostRule an e_lfanew of 0 fails and 4096 passes.
  if (lfanew < rule.minLfanew || lfanew > rule.maxLfanew) return false;
  if (rule.requireI386 && identity.machine != kMachineI386) return false;
  return identity.timeDateStamp == kHostTimeDateStamp && identity.sizeOfImage == kHostSizeOfImage;
}

bool HostBuildSupported(const HostImageRule& rule) {
  return HostImageSupported(reinterpret_cast<uintptr_t>(ModuleHandleFor(nullptr)), rule);
}

}  // namespace TarnMaps
