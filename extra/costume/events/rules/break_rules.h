// The breaks of destruction costumes that the console edition performs: on a danger-zone
// hit (the danger state and kind of each fighter, watched at every host danger check and
// once per rendered frame) and on script command 0xCF, whose host call this plug-in
// takes over. Each break goes to the state machine; with rollback tracking on, a break
// seen on the logic thread is recorded with its frame so that a re-simulation of that
// frame does not break the costume twice.
#pragma once

#include <cstdint>

namespace vesk::extra {

// Danger states and kinds that break a costume; the hit-kind answer that remaps a kind.
inline constexpr uint32_t kBreakingDangerState = 4;
inline constexpr uint8_t kRemappedHitKind = 7;
inline constexpr uint8_t kRemapFromKind = 1;  // becomes 5; kinds 4 and 7 become 6
inline constexpr uint8_t kRemapToFromOne = 5;
inline constexpr uint8_t kRemapToOther = 6;
inline constexpr uint32_t kBreakLineCapacity = 192;

// The thread that ran D1Tick last.
void NoteRenderingThread();
// The rendering thread is known and the caller is another thread.
bool OffRenderingThread();

// ControlActive, and when the host is online, the online trial admits the frame.
bool CostumeRulesAdmitted();

// Whether a danger kind breaks a costume, and the kind after the hit-kind remap.
bool BreakingKind(uint8_t kind);
uint8_t RemapDangerKind(uint8_t kind, bool gateOpen, uint32_t hitKind);

// One side's decision for one look at its danger words: the reason of the break to
// apply ("A" or "C"), or null for none. lastKind and lastState are the side's memory.
const char* DangerDecision(uint8_t kind, uint32_t state, uint8_t lastKind, uint32_t lastState);

void ApplyPs4BreakRule(uint32_t side, const char* reason, uint32_t kind, int32_t state);
void RunDangerCheck();
void TakeOverCommandCF(uint32_t actor);

// Both sides' danger memory back to zero.
void ResetDangerMemory();

#ifdef VESK_TEST_SEAMS
// The side's danger memory: its last kind and last state.
struct DangerSeen {
  uint8_t kind;
  uint32_t state;
};
DangerSeen DangerMemoryForTests(uint32_t side);
#endif

}  // namespace vesk::extra
