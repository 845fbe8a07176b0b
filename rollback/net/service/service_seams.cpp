#include "rollback/net/service/service_seams.h"

namespace vesk::rollback {
namespace {

void Nothing() {}
void NoAbandonRules(const AbandonPacket&) {}
bool NoPendingAbandon(AbandonPacket*) { return false; }
void NoReport(DWORD) {}
void NoBisection(const BisectPacket&, DWORD) {}

constexpr ServiceSeams kDefaultServiceSeams = {
    .receiveStartProposals = Nothing,
    .abandonReceived = NoAbandonRules,
    .pendingLocalAbandon = NoPendingAbandon,
    .reportDesyncBisection = NoReport,
    .storeBisection = NoBisection,
};

}  // namespace

ServiceSeams NetSeams = kDefaultServiceSeams;

ServiceSeams DefaultServiceSeams() { return kDefaultServiceSeams; }

}  // namespace vesk::rollback
