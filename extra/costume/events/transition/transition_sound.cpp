/*
 * Plays the transformation sound by lending the host's empty transformation cue a script of ours
 * for one call of the host sound entry. PlayTransitionSound filters on the option, the change flag
 * and the switch, then enters a costume effects scope. PlayInScope needs a stock or validated
 * sound entry, the switch, and an admitted, active, costume-model context, and it logs every flag
 * when one fails. FindEmptyCue proves that the event, the cue record and the sound definition hold
 * the expected values. PlayWithLentCue then swaps the cue's script pointer in and out with
 * compare-exchanges. ReadTransitionContext is shared with the transition burst.
 */
#include "extra/costume/events/transition/transition_sound.h"

#include <cstdio>

#include "common/host/host_address.h"
#include "extra/costume/events/event_seams.h"
#include "extra/costume/events/online/costume_fx_scope.h"
#include "extra/costume/events/render/renderer_hook.h"
#include "extra/costume/glue/runtime_glue.h"
#include "extra/costume/state_costumes.h"
#include "extra/kit/audio_bridge.h"
#include "extra/kit/host_access.h"

namespace vesk::extra {

// Static storage, so its address stays valid while lent. Only its low 32 bits are stored into the
// cue record by PlayWithLentCue.
alignas(4) const uint8_t TransformationCueScript[kCueScriptLength] = {0x0B, 0x00, 0x05, 0x00, 0x35, 0xC9,
                                                                      0x00, 0x00, 0x1E, 0x00, 0x00, 0x00};

namespace {

namespace Bridge = AudioBridgeValidation;

constexpr size_t kLineCapacity = 192;
// The definitions table must reach index kTransformationSound, so its count must exceed that index
// by at least one.
constexpr uint32_t kMinimumDefinitionCount = kTransformationSound + 1;

constexpr const char* kDataRefused =
    "Transition sound refused: native alias, empty cue or sound definition differs.";

// The sound definition's fields, in the order they are read.
struct DefinitionField {
  uint32_t offset;
  bool wide;  // u32, else u16
  uint32_t value;
};
// Sound, bank and sample must match, and the words at 0x14 and 0x18 must be zero. The order only
// decides which failing field ends the check first.
constexpr DefinitionField kDefinitionFields[] = {
    {0x1A, false, kTransformationSound}, {0x1C, false, kTransformationBank}, {0x1E, false, kTransformationSample},
    {0x14, true, 0},                     {0x18, false, 0},
};

unsigned Bit(bool on) { return on ? 1u : 0u; }

bool Holds(uintptr_t address, uint32_t expected) {
  uint32_t value = 0;
  return ReadHostU32(address, value) && value == expected;
}

// Wide fields compare a 32-bit word. Narrow ones compare a 16-bit word, which can only match a
// value below 0x10000.
bool FieldHolds(uintptr_t definition, const DefinitionField& field) {
  const uintptr_t at = definition + field.offset;
  if (field.wide) return Holds(at, field.value);
  uint16_t value = 0;
  return ReadHostU16(at, value) && value == field.value;
}

bool PointerAt(uint32_t offset, uint32_t& pointer) { return ReadHostU32(EventHostAt(offset), pointer); }

// The cue record of the transformation cue, when the event names it, its script is the
// empty one (its first word S0 then) and the sound it will name is the one expected.
bool FindEmptyCue(uintptr_t& record, uint32_t& emptyScript) {
  // The event table's 4-byte entry for kTransformationEvent must name kTransformationCue; that
  // word sits 0x117 * 4 = 0x45C bytes into the table.
  uint32_t events = 0;
  if (!PointerAt(GameSoundEventTablePtr, events) ||
      !Holds(uintptr_t{events} + kTransformationEvent * kEventEntrySize, kTransformationCue))
    return false;
  uint32_t cues = 0;
  if (!PointerAt(GameSoundBankPtr, cues)) return false;
  // Cue records are 8 bytes. The first word is the script pointer that gets lent, and the second
  // must equal kTransformationCueWord.
  record = uintptr_t{cues} + kTransformationCue * kCueRecordSize;
  uint8_t step = 0;
  // The current script's first byte must be kCueEndStep. A cue holding any other script, including
  // ours while another call still has it lent, is refused.
  if (!RangeAccessible(record, kCueRecordSize, true) || !ReadHostU32(record, emptyScript) ||
      !ReadEventU8(emptyScript, step) || step != kCueEndStep ||
      !Holds(record + sizeof(uint32_t), kTransformationCueWord))
    return false;
  uint32_t definitions = 0;
  uint32_t count = 0;
  uint32_t definition = 0;
  // The 8-byte entry at index kTransformationSound holds the definition's address in its first
  // word; the fields are then read from there.
  if (!PointerAt(GameSoundDefinitionsPtr, definitions) || !PointerAt(GameSoundDefinitionCount, count) ||
      count < kMinimumDefinitionCount ||
      !ReadHostU32(uintptr_t{definitions} + kTransformationSound * kDefinitionEntrySize, definition))
    return false;
  for (const DefinitionField& field : kDefinitionFields) {
    if (!FieldHolds(definition, field)) return false;
  }
  return true;
}

// The stock entry needs no proof and says nothing; a hooked one is validated and its
// outcome pushed.
bool SoundEntrySignature() {
  // A stock prologue returns true without logging. Otherwise the bridge validates whatever sits at
  // the entry, and its line is pushed whether it passes or not.
  if (HostBytesEqual(PreferredFromOffset(GameSoundEntry), Bridge::kEntryPrologue, Bridge::kEntryPrologueLength))
    return true;
  const Bridge::Verdict verdict = Bridge::Validate(EventHostAt(GameSoundEntry));
  PushCostumeLog(verdict.line);
  return verdict.validated;
}

// Strong compare-exchange with sequential consistency on the host word. It writes nothing and
// fails when the word no longer holds expected.
bool CompareExchange(uintptr_t word, uint32_t expected, uint32_t desired) {
  return __atomic_compare_exchange_n(reinterpret_cast<uint32_t*>(word), &expected, desired, false, __ATOMIC_SEQ_CST,
                                     __ATOMIC_SEQ_CST);
}

void PlayInScope(const ActorSnapshot* snapshot) {
  const TransitionContext context = ReadTransitionContext(snapshot);
  // Computed before the other flags, so the bridge verdict is validated and logged even when
  // another flag refuses.
  const bool signature = SoundEntrySignature();
  const bool enabled = RuntimeGlue::CurrentSwitches().nativeTransitionSound;
  if (!signature || !enabled || !context.admitted || !context.active || !context.model) {
    char line[kLineCapacity];
    // changed is printed as a constant 1 because PlayTransitionSound only reaches this point when
    // on is nonzero.
    std::snprintf(line, sizeof line,
                  "Transition sound guard refused: enabled=%u changed=%u context=%u active=%u model=%u "
                  "signature=%u phase=%u",
                  Bit(enabled), 1u, Bit(context.admitted), Bit(context.active), Bit(context.model), Bit(signature),
                  context.phase);
    PushCostumeLog(line);
    return;
  }
  uintptr_t record = 0;
  uint32_t emptyScript = 0;
  if (!FindEmptyCue(record, emptyScript)) {
    PushCostumeLog(kDataRefused);
    return;
  }
  PlayWithLentCue(record, emptyScript);
}

}  // namespace

void PlayWithLentCue(uintptr_t record, uint32_t emptyScript) {
  // Only the low 32 bits of our script's address fit the host's word.
  const auto script = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(TransformationCueScript));
  // Lends the script only if the record still holds the empty script FindEmptyCue saw. Otherwise
  // nothing is played or logged.
  if (!CompareExchange(record, emptyScript, script)) return;
  const uint32_t handle = HostSoundEntry(kTransformationEvent, 0);
  // Takes the cue back only if it still holds our script, so a value another writer stored
  // meanwhile is left alone. restored reports which case happened.
  const bool restored = CompareExchange(record, script, emptyScript);
  char line[kLineCapacity];
  std::snprintf(line, sizeof line,
                "Transformation sound event=117 cue=1DF5 sound=35C9 bank=1 sample=318 handle=%08X cue_restored=%u",
                handle, Bit(restored));
  PushCostumeLog(line);
}

TransitionContext ReadTransitionContext(const ActorSnapshot* snapshot) {
  // active needs fight mode and a fresh snapshot of the same actor with the same character and
  // identity, so a fighter replaced since the snapshot is refused.
  TransitionContext context{ReadGameMode().value_or(0), false, false, false};
  ActorSnapshot now{};
  context.active = context.phase == kFightMode && snapshot != nullptr && TakeActorSnapshot(snapshot->actor, &now) &&
                   now.character == snapshot->character && now.identity == snapshot->identity;
  context.admitted = CostumeEventSeamTable.admitOnlineTrial();
  // model and active are false for a null snapshot. admitted does not depend on the snapshot.
  context.model = snapshot != nullptr && IsCostumeBody(snapshot->actor);
  return context;
}

void PlayTransitionSound(const ActorSnapshot* snapshot, uint32_t on) {
  // Only the transformation option is consulted here. The destruction option never enables the
  // sound.
  if (!StateCostumes::IsTransitionEnabled(true) || on == 0 || !RuntimeGlue::CurrentSwitches().nativeTransitionSound)
    return;
  CostumeFxGuard guard;
  EnterCostumeFxScope(guard);
  if (guard.ok != 0) PlayInScope(snapshot);
  LeaveCostumeFxScope(guard);
}

}  // namespace vesk::extra
