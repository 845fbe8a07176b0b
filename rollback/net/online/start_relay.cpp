// The start agreement's glue: the proposal of each frame in host phase 2, and the
// service thread's reads of channel 3 and its relays every 40 ms. Both threads touch the
// agreement only under its lock; Steam calls are made outside it.
#include <windows.h>

#include "rollback/loop/state/loop_state.h"
#include "rollback/net/online/online_phase.h"
#include "rollback/net/online/online_state.h"
#include "rollback/net/session/lobby_session.h"

namespace vesk::rollback {
namespace {

class AgreementGuard {
 public:
  AgreementGuard() { AcquireSRWLockExclusive(&AgreementLock); }
  ~AgreementGuard() { ReleaseSRWLockExclusive(&AgreementLock); }
  AgreementGuard(const AgreementGuard&) = delete;
  AgreementGuard& operator=(const AgreementGuard&) = delete;
};

struct Proposal {
  uint32_t marker;
  uint32_t frame;
  uint32_t published;
};

void SendProposal(const Proposal& proposal) {
  const uint32_t slot = LocalSlot();
  if (slot > 1) return;
  uint8_t bytes[kStartSize];
  EncodeStart({slot, proposal.marker, proposal.frame, proposal.published}, bytes);
  uint64_t members[kMaxModdedMembers];
  long slots[kMaxModdedMembers];
  const uint32_t count = Transport.members(members, slots);
  for (uint32_t i = 0; i < count; ++i) Transport.send(members[i], bytes, sizeof bytes, kStartChannel);
}

// Proposals and cancels steer this player's start: like the lobby channel's packets that
// steer the match, they count only from the chosen opponent. Any other member sending
// in the other fighter's slot could otherwise cancel every start.
void TakeProposal(const uint8_t* bytes, int size, uint64_t sender) {
  if (size != static_cast<int>(kStartSize) || sender == 0 || sender != Transport.opponent()) return;
  const auto packet = DecodeStart(kStartChannel, bytes, kStartSize);
  if (!packet) return;
  const uint32_t slot = LocalSlot();
  AgreementGuard lock;
  TakeStartPacket(Agreement, *packet, slot, OnlineClock());
}

}  // namespace

int AgreeStartFrame(uint32_t f) {
  const uint32_t slot = LocalSlot();
  const uint32_t now = OnlineClock();
  Proposal proposal{};
  {
    AgreementGuard lock;
    proposal = {ProposeAt(Agreement, f, now), Agreement.myFrame, Agreement.published};
  }
  SendProposal(proposal);
  const char* reason = nullptr;
  AgreeStep step = AgreeStep::NotYet;
  {
    AgreementGuard lock;
    step = AgreeAt(Agreement, f, slot, now, &reason);
  }
  if (step == AgreeStep::Fallback) GameNetcodeFallback.store(1);
  if (step == AgreeStep::Begin) return 1;
  return step == AgreeStep::Hold ? 2 : 0;
}

void SendStartProposal(uint32_t marker) {
  Proposal proposal{};
  {
    AgreementGuard lock;
    proposal = {marker, Agreement.myFrame, Agreement.published};
  }
  SendProposal(proposal);
}

// The reason is the caller's; a fallback is not logged.
void StartGameNetcodeFallback(const char*, uint32_t f) {
  {
    AgreementGuard lock;
    FallBack(Agreement, f, OnlineClock());
  }
  GameNetcodeFallback.store(1);
}

void ReceiveStartProposals() {
  uint8_t buffer[kStartSize];
  for (uint32_t i = 0; i < kStartReadsPerPass; ++i) {
    uint64_t sender = 0;
    const int size = Transport.read(buffer, sizeof buffer, kStartChannel, &sender);
    if (size < 0) break;
    TakeProposal(buffer, size, sender);
  }
  uint32_t marker = 0;
  {
    AgreementGuard lock;
    marker = MarkerToRelay(Agreement, OnlineClock());
  }
  if (marker != 0) SendStartProposal(marker);
}

}  // namespace vesk::rollback
