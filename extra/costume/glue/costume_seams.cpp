/*
 * Builds the starting seam table. The pack entries point at the pack functions, the three hook
 * entries hand back the address they are given so each hook leads back into the host, the event
 * entries do nothing, and the footer entries point at the footer. UseCostumeEvents then works on a
 * copy before it becomes CostumeSeamTable.
 */
#include "extra/costume/glue/costume_seams.h"

#include "extra/costume/events/costume_events.h"
#include "extra/costume/footer/costume_footer.h"
#include "extra/costume/packs/asset_names.h"
#include "extra/costume/packs/local_pass.h"

namespace vesk::extra {
namespace {

// Given the trampoline or stock target, this answers it unchanged, so a jump aimed by it goes
// straight back into host code.
uintptr_t Unchanged(uintptr_t target) { return target; }
void VESK_CDECL NoCheck() {}
void VESK_CDECL NoLaunch(uint32_t, uint32_t) {}
void VESK_CDECL NoStep(uint32_t) {}

constexpr CostumeSeams kDefaultSeams = {
    .packPreflight = PackPreflight,
    .matchStatefulCandidate = MatchStatefulCandidate,
    .localPackPass = LocalPackPass,
    .findUniqueName = FindUniqueName,
    .rendererHook = Unchanged,
    .resetObserver = Unchanged,
    .scriptCommandCF = Unchanged,
    .dangerCheckEntry = NoCheck,
    .scriptStart = NoLaunch,
    .interpStep = NoStep,
    .footerInstall = FooterInstallAt,
    .footerPoll = CostumeFooter::Poll,
};

}  // namespace

CostumeSeams DefaultCostumeSeams() {
  CostumeSeams table = kDefaultSeams;
  UseCostumeEvents(table);
  return table;
}

// Set by a call during static initialization, from the default table as the events adjust it.
CostumeSeams CostumeSeamTable = DefaultCostumeSeams();

}  // namespace vesk::extra
