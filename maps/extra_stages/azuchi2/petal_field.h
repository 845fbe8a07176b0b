// The AZUCHI2 petal field: a host particle field of falling petals that lives in a
// private 512 KiB reserve of the plug-in, served to the host's field system through an
// allocator object of ours; its creation on the stage model, its camera follow, its
// diagnostic line, and its release at teardown or before the host's general cleanup.
// One field at a time, game thread only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/host/host_call.h"
#include "maps/extra_stages/azuchi2/host_places.h"

namespace TarnMaps::ExtraStages {

// ---- host records behind the field's host places (azuchi2/host_places.h)

// A list entry: +0x8 its owner, +0xC its object.
inline constexpr uint32_t kFieldEntryBytes = 16, kFieldEntryOwner = 0x8, kFieldEntryObject = 0xC;
// A field object: the geometry it draws and its centre.
inline constexpr uint32_t kFieldGeometry = 0x1E024, kFieldCentreX = 0x1E028, kFieldCentreZ = 0x1E030;

// ---- the reserve and its allocator

inline constexpr uint32_t kPetalReserveBytes = 0x80000;
inline constexpr uint32_t kPetalFieldNeed = 370352;
inline constexpr uint32_t kAllocatorSlots = 64;
inline constexpr uint32_t kSlotFreeBytes = 19, kSlotNothing = 21, kSlotAllocate = 24, kSlotRelease = 27;
inline constexpr uint32_t kDefaultAlignment = 16;

struct PetalFieldReserve {
  uintptr_t base = 0;  // 0 until made; never given back
  uint32_t used = 0;   // bump pointer
};
const PetalFieldReserve& PetalReserve();
// The allocator object handed to the host (its first word: the 64-slot class table).
uintptr_t PetalFieldAllocator();
uint32_t UnexpectedAllocatorCalls();
// The reserve made (once) or emptied, its stale list entries removed: the allocator,
// or 0 when no reserve can be had.
uintptr_t DedicatedPetalAllocator();

// Slot 24 (this-call; size, alignment): reserve + offset, or 0 when it does not fit or
// there is no reserve. 0 alignment means 16; nothing wraps around.
uintptr_t VESK_THISCALL PetalAllocate(uintptr_t allocator, uintptr_t size, uintptr_t alignment);

// ---- the field

void AllocPetalField(uintptr_t host, bool fallback);
void CreatePetalField(uintptr_t host);
void FreePetalField();
void PetalFieldDiagnostic(const char* label);
// Level 1 with the follow on: the field centre moves with the camera.
void FollowCamera(uintptr_t host);
// TeardownAzuchi2's part: let go of the field or the reserve this host owns.
void TeardownPetalField(uintptr_t host);
// The body of the relay in front of the host's general cleanup (all registers saved).
void PetalCleanupRelay();
BOOL CALLBACK IsOwnVisibleWindow(HWND window, LPARAM flag);

struct PetalFieldOwners {
  uintptr_t reserveOwner;
  uintptr_t fieldOwner;
  uintptr_t fieldObject;
  uint32_t state[3];
};
PetalFieldOwners PetalFieldNow();
bool OwnsPetalField(uintptr_t host);
bool PetalFieldExists();

#ifdef VESK_TEST_SEAMS
// The field description's class table in place of GameFieldDescVtbl (0: none).
void SetFieldDescClassForTest(uint32_t table);
// Forgets the owners, the field and the counts (the reserve stays).
void ResetPetalFieldForTest();
#endif

}  // namespace TarnMaps::ExtraStages
