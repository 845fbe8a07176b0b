/*
 * Fills the seam table with the online phase's and the desync checks' functions; NetSeams starts
 * as a writable copy, and DefaultServiceSeams returns the untouched constant so it can be
 * restored.
 */
#include "rollback/net/service/service_seams.h"

#include "rollback/net/desync/desync.h"
#include "rollback/net/online/online_phase.h"

namespace vesk::rollback {
namespace {

constexpr ServiceSeams kDefaultServiceSeams = {
    .receiveStartProposals = ReceiveStartProposals,
    .abandonReceived = OutsideAbandonReceived,
    .pendingLocalAbandon = PendingLocalAbandon,
    .reportDesyncBisection = ReportDesyncBisection,
    .storeBisection = StoreBisection,
};

}  // namespace

ServiceSeams NetSeams = kDefaultServiceSeams;

ServiceSeams DefaultServiceSeams() { return kDefaultServiceSeams; }

}  // namespace vesk::rollback
