/*
 * Turns F5 presses, polled on each service pass, into abandon flags: AbandonKeyPass finds the
 * press edge, F5Decision picks the action, and the flags wait for the online phase to take them;
 * ClearAbandonRequests lowers both flags and stamps the tick.
 */
#include "rollback/net/service/abandon_key.h"

#include "common/host/foreground.h"
#include "rollback/diagnostics/log.h"
#include "rollback/frame/shared_state.h"
#include "rollback/loop/state/loop_seams.h"

namespace vesk::rollback {

std::atomic<uint32_t> InPhaseAbandonRequest{0};
std::atomic<uint32_t> OutsideAbandonRequest{0};
std::atomic<DWORD> AbandonResetTick{0};

namespace {

constexpr SHORT kKeyDownBit = static_cast<SHORT>(0x8000);

// Only the service thread reads the key.
bool g_keyDown = false;

}  // namespace

void ClearAbandonRequests() {
  InPhaseAbandonRequest.store(0);
  OutsideAbandonRequest.store(0);
  AbandonResetTick.store(GetTickCount());
}

// The checks run in priority order: a held or released key gives None first, and the window test
// comes before the phase test. For example, a new press with the window in front, no phase, the
// fight not armed and takeover enabled gives None, not NoMatch.
F5Action F5Decision(bool wasDown, bool isDown, bool gameInFront, bool phaseRuns, bool fightArmed,
                    bool takeoverEnabled) {
  if (wasDown || !isDown) return F5Action::None;
  if (!gameInFront) return F5Action::NotInFront;
  if (phaseRuns) return F5Action::InPhase;
  if (fightArmed) return F5Action::OutsidePhase;
  return takeoverEnabled ? F5Action::None : F5Action::NoMatch;
}

void ResetAbandonKey() { g_keyDown = false; }

void AbandonKeyPass() {
  const bool down = (GetAsyncKeyState(VK_F5) & kKeyDownBit) != 0;
  const bool wasDown = g_keyDown;
  // Stored before the early return, so a held key reads as wasDown on later passes and acts only
  // once.
  g_keyDown = down;
  if (wasDown || !down) return;
  switch (F5Decision(wasDown, down, vesk::OurWindowInFront(), PhaseActive.load() != 0, OnlineFightArmed.load() != 0,
                     Seams.takeoverEnabled())) {
    case F5Action::NotInFront:
      LogLine("F5 : fenetre du jeu pas au premier plan, abandon ignore.", false);
      break;
    case F5Action::InPhase:
      InPhaseAbandonRequest.store(1);
      break;
    case F5Action::OutsidePhase:
      OutsideAbandonRequest.store(1);
      break;
    case F5Action::NoMatch:
      LogLine("F5 : aucun combat contre un adversaire avec le mod en cours, abandon ignore.", false);
      break;
    case F5Action::None:
      break;
  }
}

}  // namespace vesk::rollback
