#include "rollback/net/service/service_seams.h"

#include "rollback/net/online/online_phase.h"

namespace vesk::rollback {
namespace {

void NoReport(DWORD) {}
void NoBisection(const BisectPacket&, DWORD) {}

constexpr ServiceSeams kDefaultServiceSeams = {
    .receiveStartProposals = ReceiveStartProposals,
    .abandonReceived = OutsideAbandonReceived,
    .pendingLocalAbandon = PendingLocalAbandon,
    .reportDesyncBisection = NoReport,
    .storeBisection = NoBisection,
};

}  // namespace

ServiceSeams NetSeams = kDefaultServiceSeams;

ServiceSeams DefaultServiceSeams() { return kDefaultServiceSeams; }

}  // namespace vesk::rollback
