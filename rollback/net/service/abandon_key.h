// The F5 key as an abandon request: one request per press, taken by the online phase
// (in a phase, or outside one while the online fight is armed), and the reset of the
// requests whenever the fight step runs outside an online match.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace vesk::rollback {

// Set by the service thread, taken (exchanged to 0) by the online phase.
extern std::atomic<uint32_t> InPhaseAbandonRequest;
extern std::atomic<uint32_t> OutsideAbandonRequest;
// Tick of the last reset outside an online match; received abandons wait after it.
extern std::atomic<DWORD> AbandonResetTick;

// Out of an online match: clears both requests and notes the tick of this reset.
void ClearAbandonRequests();

enum class F5Action : uint8_t {
  None,          // no new press, or the Replay Takeover owns F5
  NotInFront,    // the game's window is not in front: logged, ignored
  InPhase,       // request the abandon of the running phase
  OutsidePhase,  // request the abandon of the armed fight that the host's netcode drives
  NoMatch,       // no fight against a player with the plug-in: logged, ignored
};
// The decision of one pass: only the pass on which the key goes down acts.
F5Action F5Decision(bool wasDown, bool isDown, bool gameInFront, bool phaseRuns, bool fightArmed,
                    bool takeoverEnabled);

// The key seen as up (service thread set-up).
void ResetAbandonKey();
// One pass: reads the key and acts on a new press.
void AbandonKeyPass();

}  // namespace vesk::rollback
