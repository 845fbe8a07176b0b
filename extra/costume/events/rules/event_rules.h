// The costume events no host script command carries, run once a tick by D1Tick: a
// toggle model changes form when its Power Blow starts (the Power Blow script's own
// 0xD1 commands are then absorbed for a while); a KO by a Power Blow or under the
// host's special KO camera breaks the loser's costume; the console cliffhanger toggles
// the Schoolgirl form (cliff_rule.h); and the four VF guest characters in a Schoolgirl
// costume change form on a user key or after standing idle.
#pragma once

#include <cstdint>

#include "extra/costume/events/event_seams.h"

namespace vesk::extra {

inline constexpr uint64_t kKoWindowMs = 8000;          // the opponent's Power Blow start counts this long
inline constexpr uint64_t kPowerBlowScriptWindowMs = 7000;
inline constexpr uint64_t kPowerBlowIgnoreMs = 12000;  // after a toggle at the Power Blow's start
inline constexpr uint64_t kPowerBlowIgnoreLeadMs = 3000;  // kept at least this far ahead while it lasts
inline constexpr uint64_t kVfKeyReloadMs = 2001;
inline constexpr uint32_t kVfGuardFirstToggle = 288;  // idle recorded-input frames
inline constexpr uint32_t kVfGuardNextToggle = 525;
inline constexpr uint32_t kVfGuardMaxFrameStep = 10;  // a larger jump is not play
inline constexpr uint32_t kVfGuardDiagLines = 60;

// The 20 bytes the special-camera routine must start with before it is called.
inline constexpr uint8_t kKoCameraSignature[20] = {0x55, 0x8B, 0xEC, 0x53, 0x8B, 0x5D, 0x08, 0x8B, 0xC3, 0x83,
                                                   0xF0, 0x01, 0x69, 0xC0, 0xC8, 0x06, 0x00, 0x00, 0x33, 0xC9};

void PowerBlowRule(uint64_t now);
void KoRule(uint64_t now);
void VfKeyRule(uint64_t now);
void VfGuardRule(uint64_t now);
uint64_t PowerBlowIgnoreTime(uint32_t side);
uint64_t PowerBlowScriptWindow(uint32_t side);
// The Power Blow and KO states of both sides back to their start values.
void ResetPowerBlowAndKo();
// Those and the cliffhanger episodes and histories, as the online trial's reset wants.
void ResetRuleWindows();

// These rules into the events' table.
void UseEventRules(CostumeEventSeams& table);

#ifdef VESK_TEST_SEAMS
// Null: the real foreground window and key state.
struct VfKeyInput {
  bool (*foregroundOurs)();
  bool (*keyDown)(uint32_t key);
};
void UseVfKeyInputForTests(const VfKeyInput& input);
// Every state of these rules back to load time, the once-per-process ones included.
void ForgetEventRulesForTests();
#endif

}  // namespace vesk::extra
