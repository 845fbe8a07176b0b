// The renderer hook: runs in place of the host's per-actor render function for every
// actor drawn. It applies the resets the reset observer saw, follows the host's online
// bit, opens the render scope and applies the costume form for costume bodies, refuses
// to draw a costume body whose state it cannot vouch for, and while a fight runs drives
// the console script rules and finds the edges of the native events that change
// costumes (a committed PL contact, a Vudozavu Rovev victim reaction, the VF H+P+K move).
#pragma once

#include <cstdint>

#include "common/host/host_call.h"

namespace vesk::extra {

// The host's render function, entered the host's way.
using RenderFunction = uint32_t(VESK_CDECL*)(uintptr_t actor, uintptr_t a2, uintptr_t a3);

// Actions and modes of the native events.
inline constexpr uint32_t kPlVictimActionA = 25633;  // 0x6421
inline constexpr uint32_t kPlVictimActionB = 25637;  // 0x6425
inline constexpr uint8_t kPlVictimMode = 9;
inline constexpr uint8_t kReactionMode = 8;
inline constexpr uint32_t kReactionFirst = 24660;
inline constexpr uint32_t kReactionLast = 24669;
inline constexpr uint32_t kKnownReactionA = 24661;
inline constexpr uint32_t kKnownReactionB = 24665;
inline constexpr uint32_t kVfMoveAction = 176;
inline constexpr uint32_t kKokoroCharacter = 10;
inline constexpr uint8_t kCliffMode = 13;
inline constexpr uint64_t kDiagnosticIntervalMs = 1000;
inline constexpr uint64_t kDebugSwitchReloadMs = 2001;

// The cliffhanger words.
inline constexpr uint32_t GameCliffChoice = 0xFCE9F8;
inline constexpr uint32_t GameCliffCount = 0xFCEA00;
inline constexpr uint32_t GameCliffAuthor = 0xFCEA04;
inline constexpr uint32_t GameCliffVictim = 0xFCEA08;
inline constexpr uint32_t kCliffCountMax = 30;

// The trampoline the hook draws through (what the host's jump replaced).
void SetRenderTrampoline(uintptr_t trampoline);
uint32_t VESK_CDECL RendererHook(uintptr_t actor, uintptr_t a2, uintptr_t a3);

// The actor's model block is a known costume model by size and header hash.
bool IsCostumeBody(uint32_t actor);
// While rollback tracking is on: every live break of the actor is seen again.
void MarkBreakEventsSeen(uint32_t actor);

// Every per-side state of the costume event rules back to its start value, with the
// online trial's clock, the event ring emptied and the line pushed.
void RunOnlineTrialReset();

// The character is one of the VF fighters whose H+P+K toggles the form.
bool IsVfCharacter(uint32_t character);

#ifdef VESK_TEST_SEAMS
// Edge records, online memory, last actions and rate limits back to their start values.
void ForgetRendererForTests();
#endif

}  // namespace vesk::extra
