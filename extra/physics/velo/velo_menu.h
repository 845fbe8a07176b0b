// The fifth choice, "Velo", in the host's breast-physics option, and [SoftEngineVelo]
// Velo kept in step with it.
//
// The host shows the Velo mode as its breast-physics mode 2: the getter answers 2 while
// Velo is chosen, and every call of the host's setter other than the one made for the
// Velo choice turns Velo off. The detours run on the host thread that drives the menus.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::extra {

// [SoftEngineVelo] Velo while the file lacks it: the Velo choice taken. The menu writes
// the key; the installer and PS4Pressure read it, both with this one default, so that
// the engine and the console pressure agree on the choice.
inline constexpr int kVeloDefault = 1;

inline constexpr uint32_t kVeloChoice = 32766;
inline constexpr uint32_t kPhysicsRowKind = 215;
inline constexpr uint32_t kFirstPhysicsChoice = 1327;
inline constexpr uint32_t kLastPhysicsChoice = 1330;
inline constexpr uint32_t kVeloModeAnswer = 2;

// The host's menu object and option layout.
inline constexpr uint32_t kMenuDataBase = 0x60;
inline constexpr uint32_t kMenuListIndex = 0x5864;
inline constexpr uint32_t kMenuSelected = 0x5880;
inline constexpr size_t kMenuReadable = 100;
inline constexpr size_t kLayoutHeaderSize = 56;
inline constexpr size_t kLayoutRecordSize = 24;
inline constexpr uint32_t kMaxLayoutCells = 1024;
inline constexpr uint32_t kMaxLayoutItems = 4096;

// The host functions the menu changes replace or call (offsets in the host image).
inline constexpr uint32_t kLayoutLoadOffset = 0x7D9060;
inline constexpr uint32_t kChoiceLabelOffset = 0x6CAAC0;
inline constexpr uint32_t kChoiceConfirmOffset = 0x6CA790;
inline constexpr uint32_t kRefreshOffsets[3] = {0x6CA2C0, 0x6CC290, 0x6CB8C0};
inline constexpr uint32_t kModeSetterOffset = 0xBE2A0;
inline constexpr uint32_t kModeGetterOffset = 0xBE130;
inline constexpr uint32_t kPhysicsModeOffset = 0xF744AC;
inline constexpr uint32_t kRowKindOffset = 0x7D63F0;
inline constexpr uint32_t kMenuAddLineOffset = 0x7D6790;

// The host calls the detours make, through the trampolines where the host function is
// hooked. The i686 build calls the host; tests give their own.
struct VeloMenuHost {
  uint32_t (*layoutLoad)(uintptr_t menu, uintptr_t layoutRef);
  uint32_t (*rowKind)(uintptr_t menu, uintptr_t entry);
  void (*addLine)(uintptr_t menu, uint32_t listIndex, uint32_t choice);
  void (*setMode)(uint32_t mode);
};

// Where the eight menu changes lead (the i686 entries).
struct VeloMenuDetours {
  uintptr_t build, label, confirm, refresh[3], setter, getter;
};

// The enlarged layout handed to the host: the reference, the header and both tables in
// one block. Null when the layout is to pass through unchanged.
struct VeloLayoutCopy;
VeloLayoutCopy* BuildVeloLayout(uintptr_t menu, uintptr_t layoutRef);
uintptr_t VeloLayoutReference(const VeloLayoutCopy* copy);
void FreeVeloLayout(VeloLayoutCopy* copy);

// Queues the seven prologue hooks of the menu and then the getter's jump; false when
// one of the eight fails. The trampolines become the detours' continuations.
bool InstallMenuHooks();

// The layout has been enlarged once (process-wide, never cleared).
bool VeloLayoutBuilt();

#ifdef VESK_TEST_SEAMS
void SetVeloMenuHostForTests(const VeloMenuHost& host);
void SetVeloMenuDetoursForTests(const VeloMenuDetours& detours);
void ResetVeloLayoutBuiltForTests();
#endif

}  // namespace vesk::extra

// The detours' parts in plain functions, called by the i686 entries (cdecl).
extern "C" {
// BuildVeloMenu: the host's layout load, with the enlarged layout when it can be built.
uint32_t VeloMenu_Build(uintptr_t menu, uintptr_t layoutRef);
// VeloChoiceLabel: the wide "Velo" for the Velo item, else null (the host answers).
const wchar_t* VeloMenu_Label(uintptr_t item);
// VeloChoiceConfirm: 1 when the Velo choice was confirmed here (the host function is not run).
uint32_t VeloMenu_Confirm(uintptr_t menu, uintptr_t entry);
// VeloMenuRefresh, after the host function.
void VeloMenu_AfterRefresh(uintptr_t menu);
// PhysicsModeSetHook, before the host function.
void VeloMenu_SetterCalled();
// PhysicsModeGetHook.
uint32_t VeloMenu_ModeAnswer(uint32_t hostMode);

// The continuations and the mode word's address, set by InstallMenuHooks.
extern uintptr_t VeloLayoutLoadTrampoline;
extern uintptr_t VeloChoiceLabelTrampoline;
extern uintptr_t VeloChoiceConfirmTrampoline;
extern uintptr_t VeloRefreshTrampolines[3];
extern uintptr_t VeloModeSetterTrampoline;
extern uintptr_t VeloPhysicsModeAddress;
}
