// The option-menu entry of the Velo mode: the enlarged breast-physics layout and the
// switch between the host's modes and Velo.
#include "extra/physics/velo/velo_menu.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "common/host/host_address.h"
#include "common/memory/low_memory.h"
#include "extra/physics/velo/velo_access.h"
#include "extra/physics/velo/velo_changes.h"
#include "extra/physics/velo/velo_engine.h"
#include "extra/physics/velo/velo_entries.h"

extern "C" {
// C linkage lets the i686 entries reach these by plain name. Each stays 0 until InstallMenuHooks
// sets it from a successful hook.
uintptr_t VeloLayoutLoadTrampoline = 0;
uintptr_t VeloChoiceLabelTrampoline = 0;
uintptr_t VeloChoiceConfirmTrampoline = 0;
uintptr_t VeloRefreshTrampolines[3] = {};
uintptr_t VeloModeSetterTrampoline = 0;
uintptr_t VeloPhysicsModeAddress = 0;
}

namespace vesk::extra {

// The reference comes first, so its address (VeloLayoutReference) can stand in for the host's
// layoutRef. The host resolves the offset against the menu's data base to this header, whose table
// offsets point back into the same block.
struct VeloLayoutCopy {
  uint32_t reference;  // the header's offset from the menu's data base
  uint8_t header[kLayoutHeaderSize];
  // the cell table, then the item table, follow
};

namespace {

constexpr char kSection[] = "SoftEngineVelo";
constexpr char kVeloKey[] = "Velo";
constexpr wchar_t kVeloLabel[] = L"Velo";

// Layout header words and record words.
constexpr int kHeaderCells = 0, kHeaderCellTable = 1, kHeaderItems = 2, kHeaderItemTable = 3;
// These are word indices into a 24-byte record. An item's word 1 is its choice, and words 2 and 3
// are its column and row; a cell's words 3 and 4 are its width and height.
constexpr int kRecordKind = 0, kItemChoice = 1, kItemColumn = 2, kItemRow = 3;
constexpr int kCellWidth = 3, kCellHeight = 4;
// The native physics row is four places long, so the last native choice sits at zero-based place
// 3.
constexpr uint32_t kLongSide = 4;
constexpr uint32_t kLastPlace = kLongSide - 1;
constexpr size_t kRecordWords = kLayoutRecordSize / 4;

// Set once a layout has been enlarged. VeloMenu_AfterRefresh adds the Velo line only after this,
// so a menu that passed through unchanged never gets a line it has no item for.
bool g_layoutBuilt = false;

// memcpy reads host memory at any alignment without breaking aliasing rules.
uint32_t U32(uintptr_t address) {
  uint32_t value;
  std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof value);
  return value;
}

uint32_t Word(const uint8_t* record, int word) {
  uint32_t value;
  std::memcpy(&value, record + 4 * word, sizeof value);
  return value;
}

void SetWord(uint8_t* record, int word, uint32_t value) { std::memcpy(record + 4 * word, &value, sizeof value); }

// Layout offsets are relative to the menu's data base, which is read from the menu object.
uintptr_t DataAddress(uint32_t base, uint32_t offset) { return HostPointer(base + offset); }

#if defined(__i386__)
// Layout loads go through the trampoline so the detour does not run itself again. Row kind and add
// line are not hooked, so they call the host addresses directly.
uint32_t HostLayoutLoad(uintptr_t menu, uintptr_t layoutRef) {
  return VeloThisCall(VeloLayoutLoadTrampoline, menu, layoutRef, 0);
}
uint32_t HostRowKind(uintptr_t menu, uintptr_t entry) { return VeloThisCall(HostAt(kRowKindOffset), menu, entry, 0); }
void HostAddLine(uintptr_t menu, uint32_t listIndex, uint32_t choice) {
  VeloThisCall(HostAt(kMenuAddLineOffset), menu, listIndex, choice);
}
// Calling the setter's trampoline skips the setter detour, so the mode set for the Velo choice
// does not turn Velo back off.
void HostSetMode(uint32_t mode) { reinterpret_cast<void(__cdecl*)(uint32_t)>(VeloModeSetterTrampoline)(mode); }
VeloMenuHost g_host{HostLayoutLoad, HostRowKind, HostAddLine, HostSetMode};
VeloMenuDetours g_detours{reinterpret_cast<uintptr_t>(&BuildVeloMenu),
                          reinterpret_cast<uintptr_t>(&VeloChoiceLabel),
                          reinterpret_cast<uintptr_t>(&VeloChoiceConfirm),
                          {reinterpret_cast<uintptr_t>(&VeloMenuRefresh0), reinterpret_cast<uintptr_t>(&VeloMenuRefresh1),
                           reinterpret_cast<uintptr_t>(&VeloMenuRefresh2)},
                          reinterpret_cast<uintptr_t>(&PhysicsModeSetHook),
                          reinterpret_cast<uintptr_t>(&PhysicsModeGetHook)};
#else
// On other builds both start empty, and tests supply them through the seams.
VeloMenuHost g_host{};
VeloMenuDetours g_detours{};
#endif

void WriteVeloSetting(const char* value, const char* mode) {
  WritePrivateProfileStringA(kSection, kVeloKey, value, EngineIniPath());
  VeloLog("Mode %s", mode);
}

}  // namespace

// Every failed check returns null, and VeloMenu_Build then loads the host's own layout unchanged.
VeloLayoutCopy* BuildVeloLayout(uintptr_t menu, uintptr_t layoutRef) {
  // The reference holds the header's offset, and an offset of 0 is treated as no layout.
  if (layoutRef == 0 || !IsReadableCached(layoutRef, 4) || U32(layoutRef) == 0) return nullptr;
  if (!IsReadableCached(menu, kMenuReadable)) return nullptr;
  const uint32_t base = U32(menu + kMenuDataBase);
  const uintptr_t headerAt = DataAddress(base, U32(layoutRef));
  if (!IsReadableCached(headerAt, kLayoutHeaderSize)) return nullptr;
  const auto* header = reinterpret_cast<const uint8_t*>(headerAt);
  const uint32_t cells = Word(header, kHeaderCells), items = Word(header, kHeaderItems);
  const uint32_t cellTable = Word(header, kHeaderCellTable), itemTable = Word(header, kHeaderItemTable);
  // The caps bound both the readable checks and the block allocated below.
  if (cells > kMaxLayoutCells || items > kMaxLayoutItems || cellTable == 0 || itemTable == 0) return nullptr;
  const uintptr_t cellsAt = DataAddress(base, cellTable), itemsAt = DataAddress(base, itemTable);
  if (!IsReadableCached(cellsAt, cells * kLayoutRecordSize) || !IsReadableCached(itemsAt, items * kLayoutRecordSize))
    return nullptr;
  const auto* cell = reinterpret_cast<const uint8_t*>(cellsAt);
  const auto* item = reinterpret_cast<const uint8_t*>(itemsAt);

  // Exactly one physics cell is accepted; a second one rejects the layout.
  int physicsCell = -1;
  for (uint32_t i = 0; i < cells; ++i) {
    if (Word(cell + i * kLayoutRecordSize, kRecordKind) != kPhysicsRowKind) continue;
    if (physicsCell >= 0) return nullptr;
    physicsCell = static_cast<int>(i);
  }
  if (physicsCell < 0) return nullptr;

  bool seen[kLastPhysicsChoice - kFirstPhysicsChoice + 1] = {};
  uint32_t last = 0;
  for (uint32_t i = 0; i < items; ++i) {
    const uint8_t* record = item + i * kLayoutRecordSize;
    const uint32_t choice = Word(record, kItemChoice);
    // An item already carrying the Velo choice rejects the layout, so a layout that is already
    // enlarged is never enlarged again.
    if (choice == kVeloChoice) return nullptr;
    if (Word(record, kRecordKind) != kPhysicsRowKind) continue;
    if (choice < kFirstPhysicsChoice || choice > kLastPhysicsChoice) return nullptr;
    seen[choice - kFirstPhysicsChoice] = true;
    // If choice 1330 appears more than once, the last record holding it is the one used.
    if (choice == kLastPhysicsChoice) last = i;
  }
  for (const bool present : seen)
    if (!present) return nullptr;

  const uint8_t* physics = cell + physicsCell * kLayoutRecordSize;
  const uint32_t width = Word(physics, kCellWidth), height = Word(physics, kCellHeight);
  const bool across = width == kLongSide && height == 1;
  if (!across && !(width == 1 && height == kLongSide)) {
    VeloLog("Velo menu rejected dimensions %lu x %lu", static_cast<unsigned long>(width),
            static_cast<unsigned long>(height));
    return nullptr;
  }
  const int place = across ? kItemColumn : kItemRow;
  // The last native choice must sit at place 3 of the row; the Velo item takes that place below.
  if (Word(item + last * kLayoutRecordSize, place) != kLastPlace) return nullptr;

  // The copy gets one extra item record. For example, 10 cells and 20 items give 240 cell bytes
  // and 504 item bytes after the copy struct.
  const size_t cellBytes = cells * kLayoutRecordSize, itemBytes = (items + 1) * kLayoutRecordSize;
  // offsetOf keeps only the low 32 bits of an address, so the block comes from AllocateLow.
  auto* copy = static_cast<VeloLayoutCopy*>(AllocateLow(sizeof(VeloLayoutCopy) + cellBytes + itemBytes, PAGE_READWRITE));
  if (copy == nullptr) return nullptr;
  auto* cellCopy = reinterpret_cast<uint8_t*>(copy + 1);
  auto* itemCopy = cellCopy + cellBytes;
  std::memcpy(cellCopy, cell, cellBytes);
  // The physics cell grows from 4 to 5 along its long side.
  SetWord(cellCopy + physicsCell * kLayoutRecordSize, across ? kCellWidth : kCellHeight, kLongSide + 1);
  // For example, with last = 7 and items = 10: records 0 to 6 are copied, record 7 becomes a clone
  // of the last choice relabelled Velo, still at place 3, and records 8 to 10 are the old 7 to 9.
  // The old last choice moves to place 4.
  const size_t before = last * kLayoutRecordSize;
  std::memcpy(itemCopy, item, before);
  uint8_t* velo = itemCopy + before;
  std::memcpy(velo, item + before, kLayoutRecordSize);
  SetWord(velo, kItemChoice, kVeloChoice);
  std::memcpy(velo + kLayoutRecordSize, item + before, (items - last) * kLayoutRecordSize);
  SetWord(velo + kLayoutRecordSize, place, kLongSide);

  // Unsigned subtraction wraps around, so base + offset still reaches the block modulo 2^32 even
  // when the block lies below base.
  const auto offsetOf = [base](const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)) - base; };
  std::memcpy(copy->header, header, kLayoutHeaderSize);
  SetWord(copy->header, kHeaderCellTable, offsetOf(cellCopy));
  SetWord(copy->header, kHeaderItems, items + 1);
  SetWord(copy->header, kHeaderItemTable, offsetOf(itemCopy));
  // The copy's reference resolves to the copied header rather than the host's.
  copy->reference = offsetOf(copy->header);
  static_assert(kRecordWords == 6);
  return copy;
}

// This is the address of the first member, where the host reads the header offset.
uintptr_t VeloLayoutReference(const VeloLayoutCopy* copy) { return reinterpret_cast<uintptr_t>(&copy->reference); }

void FreeVeloLayout(VeloLayoutCopy* copy) { FreeLow(copy); }

bool VeloLayoutBuilt() { return g_layoutBuilt; }

bool InstallMenuHooks() {
  struct Hook {
    uint32_t offset;
    const char* prologue;
    uintptr_t target;
    uintptr_t* continuation;
  };
  const Hook hooks[] = {
      {kLayoutLoadOffset, "558bec8b4508", g_detours.build, &VeloLayoutLoadTrampoline},
      {kChoiceLabelOffset, "558bec8b4508", g_detours.label, &VeloChoiceLabelTrampoline},
      {kChoiceConfirmOffset, "558bec8b4508", g_detours.confirm, &VeloChoiceConfirmTrampoline},
      {kRefreshOffsets[0], "56578bf1bf8d000000", g_detours.refresh[0], &VeloRefreshTrampolines[0]},
      {kRefreshOffsets[1], "558bec5156", g_detours.refresh[1], &VeloRefreshTrampolines[1]},
      {kRefreshOffsets[2], "558bec5156", g_detours.refresh[2], &VeloRefreshTrampolines[2]},
      {kModeSetterOffset, "558bec8b4508", g_detours.setter, &VeloModeSetterTrampoline},
  };
  // Each prologue must match the expected hex bytes, or HookPrologue gives 0. The first failure
  // returns false, and the trampolines set before it stay set.
  for (const Hook& hook : hooks) {
    const uintptr_t trampoline = HookPrologue(HostAt(hook.offset), hook.prologue, hook.target);
    if (trampoline == 0) return false;
    *hook.continuation = trampoline;
  }
  // mov eax, [GamePhysicsMode]; ret
  const uint32_t mode = static_cast<uint32_t>(HostAt(kPhysicsModeOffset));
  // The mode word's 32-bit address goes in as a little-endian immediate.
  const uint8_t getter[] = {0xA1,
                            static_cast<uint8_t>(mode),
                            static_cast<uint8_t>(mode >> 8),
                            static_cast<uint8_t>(mode >> 16),
                            static_cast<uint8_t>(mode >> 24),
                            0xC3};
  VeloPhysicsModeAddress = HostAt(kPhysicsModeOffset);
  return QueueJumpPatch(HostAt(kModeGetterOffset), getter, sizeof getter, g_detours.getter);
}

#ifdef VESK_TEST_SEAMS
void SetVeloMenuHostForTests(const VeloMenuHost& host) { g_host = host; }
void SetVeloMenuDetoursForTests(const VeloMenuDetours& detours) { g_detours = detours; }
void ResetVeloLayoutBuiltForTests() { g_layoutBuilt = false; }
#endif

}  // namespace vesk::extra

using namespace vesk::extra;

// The copy is freed as soon as the host's load returns.
uint32_t VeloMenu_Build(uintptr_t menu, uintptr_t layoutRef) {
  VeloLayoutCopy* copy = BuildVeloLayout(menu, layoutRef);
  if (copy == nullptr) return g_host.layoutLoad(menu, layoutRef);
  VeloLog("Building Velo menu with complete navigation header");
  g_layoutBuilt = true;
  const uint32_t result = g_host.layoutLoad(menu, VeloLayoutReference(copy));
  VeloLog("Menu Velo created: native choices + Velo; OMG unlock preserved");
  FreeVeloLayout(copy);
  return result;
}

const wchar_t* VeloMenu_Label(uintptr_t item) {
  // Word 1 of an item record holds its choice; every other item gets null, and the host supplies
  // its label.
  if (item == 0 || U32(item + 4) != kVeloChoice) return nullptr;
  return kVeloLabel;
}

uint32_t VeloMenu_Confirm(uintptr_t menu, uintptr_t entry) {
  // Only the physics row with Velo selected is handled here; any other confirm returns 0 and is
  // left to the host.
  if (g_host.rowKind(menu, entry) != kPhysicsRowKind || U32(menu + kMenuSelected) != kVeloChoice) return 0;
  g_host.setMode(kVeloModeAnswer);
  // The settings file is written only when Velo was off, so confirming it again writes nothing.
  if (VeloFlag != 1) {
    VeloFlag = 1;
    WriteVeloSetting("1", "Velo");
  }
  return 1;
}

void VeloMenu_AfterRefresh(uintptr_t menu) {
  // After the host's refresh rebuilds the list, this adds the Velo line back and re-selects it,
  // using the menu's current list index.
  if (VeloFlag == 0 || !g_layoutBuilt) return;
  g_host.addLine(menu, *reinterpret_cast<const uint8_t*>(menu + kMenuListIndex), kVeloChoice);
  const uint32_t choice = kVeloChoice;
  std::memcpy(reinterpret_cast<void*>(menu + kMenuSelected), &choice, sizeof choice);
}

// Any setter call that reaches the detour turns Velo off and records the native mode. The Velo
// confirm's own call goes through the trampoline and never gets here.
void VeloMenu_SetterCalled() {
  if (VeloFlag == 0) return;
  VeloFlag = 0;
  WriteVeloSetting("0", "native PC");
}

// While Velo is on, the getter reports mode 2 whatever the host's mode word holds.
uint32_t VeloMenu_ModeAnswer(uint32_t hostMode) { return VeloFlag != 0 ? kVeloModeAnswer : hostMode; }
