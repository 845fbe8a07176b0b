/*
 * Runs through the reset thunk around the host's reset and leaves only atomic words for the
 * renderer. ResetObserverBefore classifies the call site by its rebased return address, and
 * ResetObserverAfter counts the completed reset. The renderer reads the count and takes the flags
 * by exchange, so each flag or site is consumed once.
 */
#include "extra/costume/events/render/reset_observer.h"

#include <atomic>

#include "common/host/host_address.h"
#include "extra/kit/host_access.h"

namespace vesk::extra {
namespace {

std::atomic<uint32_t> g_resets{0};
std::atomic<uint32_t> g_fullReset{0};
std::atomic<uint32_t> g_unknownSite{0};
std::atomic<uint32_t> g_knownSiteCount{0};

uint32_t Preferred(uint32_t returnAddress) {
  // Rebases the address: one that lies 0x1234 above the loaded base becomes kHostPreferredBase
  // plus 0x1234, which can be compared with the site constants.
  return static_cast<uint32_t>(returnAddress - CostumeHostBase() + kHostPreferredBase);
}

}  // namespace

ResetSite ClassifyResetSite(uint32_t preferredAddress) {
  switch (preferredAddress) {
    case kFullResetSiteA:
    case kFullResetSiteB:
      return ResetSite::kFull;
    case kKeepResetSiteA:
    case kKeepResetSiteB:
      return ResetSite::kKeepBroken;
    default:
      return ResetSite::kUnknown;
  }
}

void ResetObserverBefore(uint32_t returnAddress) {
  const uint32_t site = Preferred(returnAddress);
  switch (ClassifyResetSite(site)) {
    case ResetSite::kFull:
      g_fullReset.exchange(1);
      break;
    case ResetSite::kKeepBroken:
      break;
    case ResetSite::kUnknown:
      // Only the latest unknown site is kept; an earlier one not yet taken is overwritten.
      g_unknownSite.exchange(site);
      break;
  }
}

void ResetObserverAfter(uint32_t returnAddress) {
  // The value after the increment is this reset's number. A known site stores it so the renderer
  // can tell whether this reset was already applied.
  const uint32_t count = g_resets.fetch_add(1) + 1;
  if (ClassifyResetSite(Preferred(returnAddress)) != ResetSite::kUnknown) g_knownSiteCount.exchange(count);
}

uint32_t CostumeResetCount() { return g_resets.load(); }

bool TakeFullReset() { return g_fullReset.exchange(0) != 0; }

void PutBackFullReset() { g_fullReset.exchange(1); }

uint32_t TakeUnknownResetSite() { return g_unknownSite.exchange(0); }

uint32_t KnownSiteResetCount() { return g_knownSiteCount.load(); }

bool TakeKnownSiteResetCount(uint32_t expected) { return g_knownSiteCount.compare_exchange_strong(expected, 0); }

#ifdef VESK_TEST_SEAMS
void ForgetResetsForTests() {
  g_resets.store(0);
  g_fullReset.store(0);
  g_unknownSite.store(0);
  g_knownSiteCount.store(0);
}
#endif

}  // namespace vesk::extra
