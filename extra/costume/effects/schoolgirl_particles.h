// The Schoolgirl transformation's spheres and ribbons, built as a native host effect:
// the effect found in the host's common effect model, a record from the host allocator
// constructed by the host, a private copy of the host's effect class whose update and
// draw are ours, twelve emitter channels run by the host's own routines, and the record
// linked at the head of the host's actor list. From then on the host updates, draws and
// destroys it; our slots keep it at the fighter, inside the private random scope, and
// stop it once the fighter cannot be read or the host has reset the actors.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"
#include "extra/costume/effects/native_effect.h"
#include "extra/costume/events/event_host.h"

namespace vesk::extra {

// The Schoolgirl column of the bank layout.
inline constexpr uint32_t kSchoolgirlTextureBase = 222;
inline constexpr WordRule kSchoolgirlRecordWords[] = {{0x10, 29}, {0x14, 2}, {0x18, kEmitterGroup},
                                                      {0x1C, kSchoolgirlTextureBase}};
inline constexpr WordRule kSchoolgirlWorkPackWords[] = {{0x24, 0x50}};
inline constexpr uint32_t kSchoolgirlBankPacks[] = {0x60};
inline constexpr WordRule kSchoolgirlBankPackWords[] = {
    {0x0C, 0x940}, {0x14, 0x24}, {0x18, 0x0C}, {0x1C, 0x1C}, {0x24, 0x2C0}};
inline constexpr EffectBankLayout kSchoolgirlBank = {kSchoolgirlRecordWords, 0x9A0, kSchoolgirlWorkPackWords,
                                                     kSchoolgirlBankPacks, kSchoolgirlBankPackWords};

// The twelve channels of 0x70 bytes from the emitter list's +0x2C0; channels 0 and 3
// (the spheres) run on the host's routine A, the others on B.
inline constexpr uint32_t kSchoolgirlChannels = 12;
inline constexpr uint32_t kSchoolgirlChannelStart = 0x2C0;
inline constexpr uint32_t kSchoolgirlChannelBytes = 0x70;
bool SchoolgirlChannelOnRoutineA(uint32_t channel);

// The common model: readable over its first 0x170 bytes, "TMC" at its start.
inline constexpr size_t kCommonModelBytes = 0x170;

// The draw wrappers are attached over at most this many nodes of the first list.
inline constexpr uint32_t kWrapperWalkLimit = 512;
inline constexpr uint32_t kAttachLinesPerKind = 2;

// The copied effect context's material value while the spheres draw.
inline constexpr float kSchoolgirlMaterial = 0.2f;

// Every check before the allocation fails quietly, with nothing allocated; true once
// the record is linked.
bool CreateSchoolgirlParticles(const ActorSnapshot& snapshot, uint32_t ownerObject, uint32_t commonModel);

// Puts the private sphere and ribbon classes on the children of the first emitter list,
// until the list was walked to its end with the second list empty (then +0xD4 is set).
void AttachSchoolgirlDrawWrappers(uint32_t instance);

// The effect's update and draw slots: this-call on the instance, one stack argument,
// which they remove.
uint32_t VESK_THISCALL SchoolgirlEmitterUpdate(uintptr_t instance, uintptr_t argument);
uint32_t VESK_THISCALL SchoolgirlEmitterDraw(uintptr_t instance, uintptr_t argument);

#ifdef VESK_TEST_SEAMS
void ForgetAttachLinesForTests();
#endif

}  // namespace vesk::extra
