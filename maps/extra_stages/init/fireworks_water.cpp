/*
 * Sets up the FIREWORKS water by calling two host water functions directly, but only after
 * confirming that the host code at fixed offsets holds the expected bytes and address words. The
 * contract is re-read on every setup call, with guarded reads relative to HostBase(). The slot
 * word is checked first. The setup call runs before the variant call, and the slot is recorded per
 * host only after both.
 */
#include "maps/extra_stages/init/fireworks_water.h"

#include <cstddef>
#include <cstring>

#include "common/host/host_call.h"
#include "common/memory/guarded.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/installer/install_hooks.h"

namespace TarnMaps::ExtraStages {
namespace {

using WaterSetupFn = void(VESK_CDECL*)(uintptr_t block, uintptr_t slot);
using WaterVariantFn = void(VESK_CDECL*)(uintptr_t variant);

// Host code the calls rely on: both prologues, the setup's slot scaling and its table
// operand, and the variant function's store of its argument.
struct CodeSite {
  // Offset from HostBase() of the bytes to compare.
  uint32_t offset;
  uint8_t bytes[13];
  // How many leading entries of bytes are compared. The rest of the array is never looked at.
  size_t size;
};
// Each row's size equals the number of bytes listed. Rows with 5 listed bytes leave the trailing
// array entries zero and uncompared.
constexpr CodeSite kCodeSites[] = {
    {GameWaterSetup, {0x55, 0x8B, 0xEC, 0x6A, 0xFF}, 5},
    {GameWaterVariant, {0x55, 0x8B, 0xEC, 0x6A, 0xFF}, 5},
    {0x3E6873, {0x8B, 0x45, 0x0C, 0x8B, 0x4D, 0x08, 0xF3, 0x0F, 0x7E, 0x01, 0xC1, 0xE0, 0x05}, 13},
    {0x3E692A, {0x8B, 0x4D, 0x08, 0x89, 0x0D}, 5},
};
// Words of host code that must name these host data addresses (host offsets).
struct AddressSite {
  uint32_t offset;
  uint32_t target;
};
// Each word must hold the absolute address HostBase() + target, truncated to 32 bits.
constexpr AddressSite kAddressSites[] = {{0x3E6881, 0x1084FD8}, {0x3E692F, 0x1085018}};

bool CodeSiteHolds(const CodeSite& site) {
  uint8_t read[sizeof site.bytes];
  // A failed read counts as a mismatch. Only site.size bytes are compared, so the 13-byte buffer
  // fits every row.
  return vesk::GuardedRead(read, HostBase() + site.offset, site.size) && std::memcmp(read, site.bytes, site.size) == 0;
}

bool AddressSiteHolds(const AddressSite& site) {
  uint32_t word = 0;
  return vesk::GuardedReadU32(HostBase() + site.offset, &word) &&
         word == static_cast<uint32_t>(HostBase() + site.target);
}

}  // namespace

// A function-local static keyed by the host's low 32 bits. Setting up the same host again
// overwrites its slot.
std::map<uint32_t, uint32_t>& FireworksWaterSlots() {
  static std::map<uint32_t, uint32_t> slots;
  return slots;
}

bool FireworksWaterContractHolds() {
  // Stops at the first site that differs, so later sites are not read.
  for (const CodeSite& site : kCodeSites) {
    if (!CodeSiteHolds(site)) return false;
  }
  for (const AddressSite& site : kAddressSites) {
    if (!AddressSiteHolds(site)) return false;
  }
  return true;
}

void SetUpFireworksWater(uintptr_t host) {
  const uint32_t slot = EffectWord(host + offsetof(Ps4Host, word04));
  // Short-circuit order means a slot of 2 or more is refused without reading any host code.
  if (slot >= kWaterSlotLimit || !FireworksWaterContractHolds()) {
    EsLog("FIREWORKS water: native contract or stage slot differs; setup skipped.");
    return;
  }
  // Passes the address of the eight floats of kFireworksWaterBlock as the parameter block, with
  // the host's own slot.
  HostAt<WaterSetupFn>(GameWaterSetup)(reinterpret_cast<uintptr_t>(kFireworksWaterBlock), slot);
  HostAt<WaterVariantFn>(GameWaterVariant)(kWaterShaderVariant);
  FireworksWaterSlots()[static_cast<uint32_t>(host)] = slot;
  EsLogf("FIREWORKS water: original PS4/Island parameters applied, slot %lu, heightmap shader variant 1.",
         static_cast<unsigned long>(slot));
}

}  // namespace TarnMaps::ExtraStages
