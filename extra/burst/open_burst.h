// OpenBurst: a console-style particle burst on the host's critical-burst hit effect.
//
// Five hooks on the host: the common-archive load (the burst's three textures merged
// into the host's pools first), the effect creation (a burst attached to the host's
// critical-burst object), and the object's class-table slots for destroy, per-step
// update and per-frame draw. Sixteen burst slots, keyed by the host object, live for
// the whole process so that nothing is allocated inside the host's effect functions.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/host/host_call.h"
#include "extra/burst/burst_emitter.h"
#include "extra/burst/burst_patch.h"
#include "extra/frame/frame.h"
#include "extra/kit/host_places.h"

VESK_EXTRA_EXPORT void OpenBurst_Demarrer();

namespace vesk::extra::OpenBurst {

// Host things (offsets from the host's image base).
inline constexpr uint32_t GameCommonLoaderCall = 0x43075D;
inline constexpr uint8_t kCommonLoaderCallStock[5] = {0xE8, 0x0E, 0x49, 0x01, 0x00};
inline constexpr uint32_t GameCommonLoader = 0x445070;
inline constexpr uint32_t GameEffectCreateCall = 0x4A5D41;
inline constexpr uint8_t kEffectCreateCallStock[5] = {0xE8, 0xFA, 0xE9, 0xFF, 0xFF};
inline constexpr uint32_t GameEffectCreate = 0x4A4740;
inline constexpr uint32_t GameEffectSlot2 = 0x4A5D70;
inline constexpr uint32_t GameTextureHandle = 0x227F0;
inline constexpr uint32_t GameCameraPosition = 0x4557E0;
inline constexpr uint32_t GameCameraUp = 0x4557F0;
inline constexpr uint32_t GameQuadPoolCursor = 0x20809FC;
inline constexpr uint32_t GameQuadPoolEnd = 0x2080A00;
inline constexpr uint32_t GameEffectCall3 = 0x1EA00;
inline constexpr uint32_t GameDrawSubmit = 0x7C0540;

// GameBurstDescriptor, the first argument of GameEffectCreate.
inline constexpr uint32_t kDescriptorBytes = 0x60;
inline constexpr uint32_t kDescriptorPosition = 0x00;
inline constexpr uint32_t kDescriptorKind = 0x10;  // must be 1
inline constexpr uint32_t kDescriptorFirstTexture = 0x14;  // must be 6
inline constexpr uint32_t kDescriptorMember = 0x1C;  // address of the object's member at +0x18
inline constexpr uint32_t kDescriptorBasis = 0x20;   // 16 f32
inline constexpr uint32_t kBurstKind = 1;
inline constexpr uint32_t kBurstFirstTexture = 6;
inline constexpr uint32_t kMemberOffset = 0x18;
inline constexpr uint32_t kObjectKeepAlive = 4;  // u32 the module sets to 1 to keep the object
inline constexpr uint32_t kStepFrames = 8;       // u32 of the update step: 60 Hz frames covered
inline constexpr uint32_t kMaxStepFrames = 600;
inline constexpr uint32_t kSystemAlpha = 0x68;   // f32 of the host effect system object
inline constexpr uint32_t kQuadAccepted = 0x38;  // u32 of the quad result record
inline constexpr uint32_t kQuadRecordBytes = 68;
inline constexpr uint32_t kQuadPoolMinRoom = 0x200;

inline constexpr size_t kSlotCount = 16;
inline constexpr uint32_t kLoggedBursts = 16;
inline constexpr uint32_t kLoggedResults = 32;
inline constexpr uint32_t kJournalLimit = 300;
inline constexpr uint32_t kMinTextureHandle = 13;

struct BurstSlot {
  uint32_t key;  // host effect object owning the burst; 0 = free
  uint32_t pad;
  BurstRun burst;
  float basis[16];
  uint32_t texture[3];  // host texture handles: chip, sliver, shard
  uint32_t renders;
  uint32_t quads;
  uint32_t accepted;
  uint32_t pool_skipped;
};
static_assert(sizeof(BurstSlot) == 653424 && offsetof(BurstSlot, burst) == 8);

// Process-wide and never freed; the hooks use it unlocked, on whichever host thread
// calls them. The texture indices are written before ready is set.
struct ModuleState {
  uintptr_t hostBase;
  uint8_t ready;
  uint32_t textureIndex[3];
  uint32_t created;
  uint32_t results;
  uint32_t journal;
};

ModuleState& State();
std::array<BurstSlot, kSlotCount>& Slots();
BurstSlot* FindBurstSlot(uint32_t object);

// The host base the patches and the hooks use (OpenBurst_Demarrer takes the process's).
void Bind(uintptr_t hostBase);

// Counts the call; calls 1 to 299 log the text (cut at 1023 characters, hexadecimal
// tokens masked), call 300 logs "Log limit reached", later calls nothing.
void OpenBurst_Journal(const char* text);
using JournalSink = void (*)(const char* tag, const char* text);
// Tests read the lines here (null: the plug-in's log again).
void SetJournalSinkForTest(JournalSink sink);

// The worker's five patches, in order: the loader call, the creation call, then class
// slots 0, 1 and 2. False when a hook cannot be reached from its site.
bool BuildPatches(PatchList& list, uintptr_t hostBase);

DWORD WINAPI OpenBurst_Worker(LPVOID);

// The hooks, each with the convention and arguments of the host function it replaces.
void VESK_CDECL OpenBurst_CommonMergeHook(uintptr_t pool, uintptr_t rawPool);
void VESK_CDECL OpenBurst_CreatedHook(uintptr_t descriptor, uintptr_t a, uintptr_t b, uintptr_t mode);
uint32_t VESK_THISCALL OpenBurst_DestroyHook(uintptr_t object, uintptr_t value);
void VESK_THISCALL OpenBurst_UpdateHook(uintptr_t object, uintptr_t step);
void VESK_THISCALL OpenBurst_RenderHook(uintptr_t object, uintptr_t context);

// The magnitude bits of an f32 at most 0x7F7FFFFF.
bool FiniteF32(float value);
// Ages an active run by an update step of frames (0 and more than 600: no change),
// never past kBurstFrames.
void AdvanceAge(BurstRun& run, uint32_t frames);
// The burst still wants its host object for another step.
bool BurstGoesOn(const BurstRun& run);
// The host's quad pool has room for one more quad.
bool QuadPoolHasRoom(uint32_t cursor, uint32_t end);

}  // namespace vesk::extra::OpenBurst
