/*
 * Reads host memory to confirm that the sites the installer patches are in their expected state,
 * and emits the small relays that take their place. The checks read through ReadHostBytes and
 * compare with stored byte patterns or with addresses computed from the host base, so in the
 * checks a failed read counts as a difference. ReadStageLoadSite tells the stock prologue, a
 * Crimson stub and an unknown jump apart. The Emit functions write onto a CodeCursor, replaying
 * the displaced bytes and jumping back behind them. Nothing here writes host memory.
 */
#include "maps/extra_stages/installer/plan/host_sites.h"

#include <cstring>

#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/frame/part_helpers.h"

namespace TarnMaps::ExtraStages {
namespace {

bool ReadU32(uintptr_t address, uint32_t* value) { return ReadHostBytes(address, value, sizeof *value); }

// memcpy reads the word from a byte buffer without needing it to be aligned.
uint32_t LoadU32(const uint8_t* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// Truncates to 32 bits, the width of every host address compared here.
uint32_t HostAddress(uintptr_t hostBase, uint32_t offset) { return static_cast<uint32_t>(hostBase + offset); }

template <size_t N>
bool BytesStock(uintptr_t address, const uint8_t (&stock)[N]) {
  uint8_t found[N];
  return ReadHostBytes(address, found, N) && std::memcmp(found, stock, N) == 0;
}

// The target of the 5-byte jump at address; 0 when there is none.
uint32_t JumpTarget(uintptr_t address) {
  // Only a kOpJump opcode counts as a jump, and its target is decoded relative to the site's own
  // address.
  uint8_t bytes[vesk::kRel32Size];
  if (!ReadHostBytes(address, bytes, sizeof bytes) || bytes[0] != vesk::kOpJump) return 0;
  return static_cast<uint32_t>(vesk::DecodeRel32Target(address, bytes));
}

constexpr uint8_t kLevelCountStock[kLevelCountPrologue] = {0x55, 0x8B, 0xEC, 0x80, 0x7D, 0x0C, 0x00};
// Just behind the prologue, where the level-count relay resumes the host function.
constexpr uint32_t kLevelCountResume = GameStageLevelCount + kLevelCountPrologue;

// The stage-load stub the Crimson part writes: pushfd; pushad; push ecx; mov eax, hook;
// call eax; add esp, 4; popad; popfd; the stock prologue; jmp back behind the site.
constexpr uint8_t kStageLoadPrologue[kPrologueJumpLength] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x18};
constexpr uint8_t kCrimsonStubHead[] = {0x9C, 0x60, 0x51, 0xB8};
constexpr uint8_t kCrimsonStubCall[] = {0xFF, 0xD0, 0x83, 0xC4, 0x04, 0x61, 0x9D};
// The stub's layout: the head, the 4-byte hook word, the call bytes, a copy of the prologue and a
// final jump, so 4 + 4 + 7 + 6 + 5 = 26.
constexpr size_t kCrimsonHookAt = sizeof kCrimsonStubHead;
constexpr size_t kCrimsonCallAt = kCrimsonHookAt + 4;
constexpr size_t kCrimsonPrologueAt = kCrimsonCallAt + sizeof kCrimsonStubCall;
constexpr size_t kCrimsonJumpAt = kCrimsonPrologueAt + sizeof kStageLoadPrologue;
constexpr size_t kCrimsonStubSize = kCrimsonJumpAt + vesk::kRel32Size;
static_assert(kCrimsonStubSize == 26);
constexpr uint32_t kStageLoadResume = GameStageLoadSite + kPrologueJumpLength;

// Matches every fixed part of the stub and requires the final jump to land just behind the
// stage-load prologue; the hook word itself is not checked.
bool CrimsonStub(const uint8_t (&stub)[kCrimsonStubSize], uint32_t stubAddress, uintptr_t hostBase) {
  if (std::memcmp(stub, kCrimsonStubHead, sizeof kCrimsonStubHead) != 0) return false;
  if (std::memcmp(stub + kCrimsonCallAt, kCrimsonStubCall, sizeof kCrimsonStubCall) != 0) return false;
  if (std::memcmp(stub + kCrimsonPrologueAt, kStageLoadPrologue, sizeof kStageLoadPrologue) != 0) return false;
  if (stub[kCrimsonJumpAt] != vesk::kOpJump) return false;
  // The jump is decoded at its host position inside the stub, not at the local copy.
  return vesk::DecodeRel32Target(uintptr_t{stubAddress} + kCrimsonJumpAt, stub + kCrimsonJumpAt) ==
         hostBase + kStageLoadResume;
}

// mov al, [wall-sound byte]; cmp al, 8; ... the fall-row table's address at +0x1A.
constexpr uint8_t kFallRowHead[] = {0x55, 0x8B, 0xEC, 0xA0};
constexpr uint8_t kFallRowCompare[] = {0x3C, 0x08};
constexpr size_t kFallRowByteAt = 0x18;
constexpr uint8_t kFallRowByte = 0x38;
constexpr size_t kFallRowTableAt = 0x1A;
// The bytes read run through the table address word: 0x1A + 4 = 0x1E.
constexpr size_t kFallRowChecked = kFallRowTableAt + 4;

constexpr uint8_t kStartLookupStock[] = {0x55, 0x8B, 0xEC, 0x8B, 0x41, 0x4C, 0x8B, 0x49, 0x50};
constexpr uint8_t kCleanupLoad[] = {0x8B, 0x15};
constexpr uint8_t kPushAll = 0x60;
constexpr uint8_t kPopAll = 0x61;

}  // namespace

MenuStatus ReadCrimsonMenu(uintptr_t hostBase, MenuList* list) {
  uint8_t count = 0;
  uint8_t tiles = 0;
  uint8_t carousel = 0;
  // Any failed read, or a count or limit other than kMenuEntries, kMenuEntries and
  // kCrimsonTileLimitA, means this is not the Crimson menu.
  if (!ReadHostBytes(hostBase + GameStageCount, &count, 1) ||
      !ReadHostBytes(hostBase + GameStageTileLimitB, &tiles, 1) ||
      !ReadHostBytes(hostBase + GameStageTileLimitA, &carousel, 1) || count != kMenuEntries || tiles != kMenuEntries ||
      carousel != kCrimsonTileLimitA)
    return MenuStatus::NotCrimsonMenu;
  uint32_t listAddress = 0;
  if (!ReadU32(hostBase + GameStageListPtr, &listAddress) ||
      !ReadHostBytes(vesk::HostPointer(listAddress), list->data(), sizeof(MenuList)))
    return MenuStatus::EntriesDiffer;
  // Only the last two entries are compared; the earlier entries may hold any stage.
  const bool lastTwo = (*list)[kMenuEntries - 2] == kDangerZoneStage && (*list)[kMenuEntries - 1] == kCrimsonStage;
  return lastTwo ? MenuStatus::Ok : MenuStatus::EntriesDiffer;
}

// On a failed read, the list stays zeroed.
MenuList ReadStageList(uintptr_t hostBase) {
  MenuList list{};
  uint32_t listAddress = 0;
  if (ReadU32(hostBase + GameStageListPtr, &listAddress)) {
    ReadHostBytes(vesk::HostPointer(listAddress), list.data(), sizeof list);
  }
  return list;
}

// Returns 0 when the read fails.
uint8_t ReadStageCount(uintptr_t hostBase) {
  uint8_t count = 0;
  ReadHostBytes(hostBase + GameStageCount, &count, 1);
  return count;
}

bool LevelCountStock(uintptr_t hostBase) { return BytesStock(hostBase + GameStageLevelCount, kLevelCountStock); }

void EmitLevelCountRelay(CodeCursor& cursor, uintptr_t hostBase) {
  cursor.Put(kLevelCountStock);
  cursor.PutRel32(vesk::kOpJump, HostAddress(hostBase, kLevelCountResume));
}

bool ReadGatewayTargets(uintptr_t hostBase, GatewayTargets* targets) {
  targets->name = JumpTarget(hostBase + GameStageMenuSiteB);
  targets->availability = JumpTarget(hostBase + GameStageMenuSiteA);
  // Both gateway sites must already hold jumps; a target of 0 means no jump was found or the read
  // failed.
  return targets->name != 0 && targets->availability != 0;
}

StageLoadSite ReadStageLoadSite(uintptr_t hostBase) {
  const uintptr_t site = hostBase + GameStageLoadSite;
  const uint32_t stubAddress = JumpTarget(site);
  // With no jump at the site, it is Stock only when the exact prologue is found.
  if (stubAddress == 0) {
    return {BytesStock(site, kStageLoadPrologue) ? StageLoadStatus::Stock : StageLoadStatus::Differs, 0};
  }
  uint8_t stub[kCrimsonStubSize];
  // A jump to anything other than a well-formed Crimson stub is UnknownJump.
  if (!ReadHostBytes(vesk::HostPointer(stubAddress), stub, sizeof stub) || !CrimsonStub(stub, stubAddress, hostBase)) {
    return {StageLoadStatus::UnknownJump, 0};
  }
  return {StageLoadStatus::Crimson, LoadU32(stub + kCrimsonHookAt)};
}

bool FallRowSoundStock(uintptr_t hostBase) {
  uint8_t code[kFallRowChecked];
  if (!ReadHostBytes(hostBase + GameFallRowSound, code, sizeof code)) return false;
  // The compare bytes follow the 4-byte wall-sound address after the head.
  const size_t compareAt = sizeof kFallRowHead + 4;
  return std::memcmp(code, kFallRowHead, sizeof kFallRowHead) == 0 &&
         LoadU32(code + sizeof kFallRowHead) == HostAddress(hostBase, GameWallSoundIndex) &&
         std::memcmp(code + compareAt, kFallRowCompare, sizeof kFallRowCompare) == 0 &&
         code[kFallRowByteAt] == kFallRowByte &&
         LoadU32(code + kFallRowTableAt) == HostAddress(hostBase, GameFallRowTable);
}

bool SoundCommandStock(uintptr_t hostBase) {
  uint32_t handler = 0;
  return ReadU32(hostBase + ScriptCommandAt(kSoundScriptCommand), &handler) &&
         handler == HostAddress(hostBase, GameSoundCommandHandler);
}

bool StartPositionLookupStock(uintptr_t hostBase) {
  return BytesStock(hostBase + GameStartPositionLookup, kStartLookupStock);
}

// displaced is filled even when the check fails; only its first two bytes are compared, and the
// rest are replayed exactly as found.
bool GeneralCleanupStock(uintptr_t hostBase, uint8_t displaced[kCleanupDisplaced]) {
  return ReadHostBytes(hostBase + GameGeneralCleanup, displaced, kCleanupDisplaced) &&
         std::memcmp(displaced, kCleanupLoad, sizeof kCleanupLoad) == 0;
}

void EmitPetalRelay(CodeCursor& cursor, uint32_t body, const uint8_t displaced[kCleanupDisplaced], uintptr_t hostBase) {
  // kPushAll and kPopAll bracket the call to body, then the displaced bytes run and the jump
  // resumes right after them.
  cursor.Put({&kPushAll, 1});
  cursor.PutRel32(vesk::kOpCall, body);
  cursor.Put({&kPopAll, 1});
  cursor.Put({displaced, kCleanupDisplaced});
  cursor.PutRel32(vesk::kOpJump, HostAddress(hostBase, GameGeneralCleanup + kCleanupDisplaced));
}

uint32_t CopyInterfaceSlots(uintptr_t hostBase, StageInterfaceCopy* copy) {
  *copy = {};
  const uintptr_t table = hostBase + GameStageInterfaceVtbl;
  // The word just before the table is copied as well; its read result is ignored, so it stays 0 on
  // failure.
  ReadU32(table - 4, &copy->wordBefore);
  uint32_t count = 0;
  // The count is the index of the first word outside the host code range; for example, 12 when
  // word 12 is not a code address, capped at kInterfaceSlotsMax.
  for (; count < kInterfaceSlotsMax; ++count) {
    uint32_t slot = 0;
    if (!ReadU32(table + 4 * count, &slot) || slot < hostBase + kHostCodeBegin || slot >= hostBase + kHostCodeEnd)
      break;
    copy->slots[count] = slot;
  }
  return count;
}

bool FloorSlotsNative(const StageInterfaceCopy& copy, uint32_t slotCount, uintptr_t hostBase) {
  // Needs at least kFloorNormalSlot + 1 slots, with both floor slots still pointing at the host's
  // Dojo floor functions.
  return slotCount > kFloorNormalSlot && copy.slots[kFloorHeightSlot] == HostAddress(hostBase, GameDojoFloorHeight) &&
         copy.slots[kFloorNormalSlot] == HostAddress(hostBase, GameDojoFloorNormal);
}

bool LowerLevelsStock(uintptr_t hostBase, uint32_t azuchi1, uint32_t azuchi2) {
  // The two Azuchi ids must have no lower level yet, and the Crimson pair must still be linked and
  // end the chain.
  const struct {
    uint32_t id;
    uint32_t level;
  } expected[] = {{azuchi1, kNoLowerLevel},
                  {azuchi2, kNoLowerLevel},
                  {kCrimsonStage, kCrimson2Stage},
                  {kCrimson2Stage, kLowerLevelEnd}};
  for (const auto& entry : expected) {
    uint32_t level = 0;
    if (!ReadU32(hostBase + LowerLevelAt(entry.id), &level) || level != entry.level) return false;
  }
  return true;
}

bool CrimsonCameraRowsStock(uintptr_t hostBase) {
  for (uint32_t stage : {kCrimsonStage, kCrimson2Stage}) {
    uint32_t word = 0;
    // Both Crimson rows must still name kDojoStageTable in the column that QueueCrimsonCameras
    // overwrites.
    if (!ReadU32(hostBase + StageRowAt(stage) + 4 * kStageTableColumn, &word) || word != kDojoStageTable) return false;
  }
  return true;
}

}  // namespace TarnMaps::ExtraStages
