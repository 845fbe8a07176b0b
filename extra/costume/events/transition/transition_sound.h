// The transformation sound of a costume change. The host has the sound (its sound
// definition and an empty cue waiting for a script) but nothing of its own plays it for
// these changes; so the empty cue is lent a short script of ours for the length of one
// call of the host's sound entry, and taken back at once. The other plug-ins of the
// suite may have hooked that entry; the sound goes through it only while the entry is
// stock or every hook in front of it is proven to end in the host's own code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "extra/costume/events/event_host.h"
#include "extra/kit/host_places.h"

namespace vesk::extra {

// Host data offsets.
inline constexpr uint32_t GameSoundEventTablePtr = 0x207121C;  // u32 cue id per event id

// The transformation sound in the host's sound data.
inline constexpr uint32_t kTransformationEvent = 0x117;
inline constexpr uint32_t kTransformationCue = 0x1DF5;
inline constexpr uint32_t kTransformationSound = 0x35C9;
inline constexpr uint16_t kTransformationBank = 1;
inline constexpr uint16_t kTransformationSample = 0x13E;
inline constexpr uint8_t kCueEndStep = 0x1E;           // what an empty cue script holds
inline constexpr uint32_t kTransformationCueWord = 0x79;  // the cue record's second word
inline constexpr uint32_t kEventEntrySize = 4;
inline constexpr uint32_t kCueRecordSize = 8;
inline constexpr uint32_t kDefinitionEntrySize = 8;

// Our cue script in the host's form: a play step naming the sound (big-endian), then the
// end step. Lent to the cue record only during one call.
inline constexpr size_t kCueScriptLength = 12;
extern const uint8_t TransformationCueScript[kCueScriptLength];

// What both transition effects ask of the moment: the host's fight mode, the fighter
// still being the one the snapshot saw, the online trial's admission, and a costume
// model on it.
struct TransitionContext {
  uint32_t phase;
  bool active;
  bool admitted;
  bool model;
};
TransitionContext ReadTransitionContext(const ActorSnapshot* snapshot);

// The cue record at record lent our script for one call of the host's sound entry, then
// taken back, and the call's line pushed; nothing at all when the record no longer
// holds emptyScript. Each change is one compare-exchange, so a writer that changed the
// record meanwhile keeps its value.
void PlayWithLentCue(uintptr_t record, uint32_t emptyScript);

// on: the change is a new one (callers repeat nothing).
void PlayTransitionSound(const ActorSnapshot* snapshot, uint32_t on);

}  // namespace vesk::extra
