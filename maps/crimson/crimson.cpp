/*
 * Adds a Crimson stage to the running host's stage select, on top of the menu that DNZ-Complete
 * has already changed. RunCrimson runs on a part thread. It checks the executable and the payload
 * files, then waits for the DNZ hooks, then calls ApplyCrimson. ApplyCrimson first confirms that
 * every site it will touch still holds its expected bytes. It then builds a low-memory page
 * holding the new stage list and three stubs. Next it records each replacement over the current
 * host bytes and commits all of them as one transaction. Every outcome, success or refusal, is
 * written to the part's log.
 */
#include "maps/crimson/crimson.h"

#include <cstring>
#include <vector>

#include "common/code/code_patch.h"
#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/memory/low_memory.h"
#include "common/test_seams.h"
#include "maps/crimson/crimson_pools.h"
#include "maps/crimson/crimson_stubs.h"
#include "maps/crimson/crimson_tables.h"
#include "maps/crimson/dnz_hooks.h"
#include "maps/danger_zone/dnz_complete.h"
#include "maps/danger_zone/host_entries.h"
#include "maps/frame/frame.h"
#include "maps/frame/host_check.h"
#include "maps/frame/host_tables.h"
#include "maps/frame/part_helpers.h"

namespace TarnMaps::Crimson {
namespace {

using DangerZone::AssetWords;
using DangerZone::FlagWords;
using DangerZone::HostResource;

// Each run writes the first line to the log. Each of the other texts names one outcome.
constexpr char kFirstLine[] = "Startup: Crimson initial offline-validated test build.";
constexpr char kExeDiffers[] = "Refused: executable differs.";
constexpr char kPayloadDiffers[] = "Refused: payload missing or hash differs.";
constexpr char kDnzNotReady[] = "Refused: DNZ prerequisite modules not ready.";
constexpr char kAssetDiffers[] = "Refused: original asset differs.";
constexpr char kRolledBack[] = "Apply failed; owned changes rolled back. Restart before retrying.";
constexpr char kRefused[] = "Refused: incompatible tables or another patch. No slot installed.";
constexpr char kApplied[] =
    "Applied v2: Crimson44 solo slot, CRM/CRM2, 28 assets, isolated 64/192 MiB pools. PC preview; dedicated audio "
    "disabled.";

// The stage-load function's stock prologue: push ebp; mov ebp, esp; sub esp, 24.
constexpr uint8_t kStageLoadPrologue[] = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x18};
// The jump is as long as the six-byte prologue that PreconditionsHold checks, so it replaces
// exactly those bytes.
constexpr size_t kStageLoadJumpLength = sizeof kStageLoadPrologue;  // E9 rel32, 90
constexpr size_t kMenuJumpLength = vesk::kRel32Size;

// The stage select as DNZ-Complete leaves it: 26 entries, the carousel laid out for them.
constexpr uint8_t kDnzCountCode[] = {0x83, 0xFE, 26};
// The tile code is checked in two pieces at two separate host addresses, GameStageTileCode and
// GameStageTileCodeTail.
constexpr uint8_t kDnzTileCodeHead[] = {0x83, 0xE7, 0xF0, 0x48};
constexpr uint8_t kDnzTileCodeTail[] = {0x48, 0x83, 0xC7, 26};
constexpr uint8_t kListCode[] = {0x8B, 0x14, 0xB5};
// Sizes the buffers in DnzListIntact to the list that DNZ-Complete installs.
constexpr size_t kDnzListEntries = DangerZone::kNewListEntries;

// The count and both tile limits are each written to the host as a single byte.
constexpr uint8_t kNewStageCount = static_cast<uint8_t>(kListEntries);
constexpr uint8_t kNewTileLimitA = 0xEF;  // -17
constexpr uint8_t kNewTileLimitB = static_cast<uint8_t>(kListEntries);

// A failed host read counts as a mismatch, as does any difference anywhere in the kRowBytes row.
bool RowIs(uintptr_t hostBase, uint32_t stage, const StageRow& row) {
  StageRow found{};
  return ReadHostBytes(hostBase + StageRowAt(stage), found.data(), kRowBytes) && found == row;
}

// Converts an installer pointer to the 32-bit form the host tables hold, and fails when
// ToHostPointer cannot represent it.
bool Narrow(const void* pointer, uint32_t* value) {
  return vesk::ToHostPointer(reinterpret_cast<uintptr_t>(pointer), value);
}

// Every payload resource must read back as free in its stock form. One failed read or one occupied
// resource refuses the whole patch.
bool PayloadResourcesStock(uintptr_t hostBase) {
  for (const PayloadEntry& row : HostData().payload) {
    HostResource found;
    if (!DangerZone::ReadResource(hostBase, row.resourceId, &found) ||
        !DangerZone::ResourceIsFree(found, row.resourceType, row.storedName, row.stockFlags))
      return false;
  }
  return true;
}

// Both Crimson stage rows and both controller words must still hold their stock values before
// anything is written.
bool StagesStock(uintptr_t hostBase) {
  return RowIs(hostBase, kCrimsonStage, kCrimsonStockRow) && RowIs(hostBase, kCrimson2Stage, kCrimson2StockRow) &&
         HostU32Is(hostBase + ControllerAt(kCrimsonStage), HostValue(hostBase, kCrimsonController)) &&
         HostU32Is(hostBase + ControllerAt(kCrimson2Stage), HostValue(hostBase, kCrimson2Controller));
}

// The stock 25 ids, then Danger Zone's 43.
bool DnzListIntact(uintptr_t hostBase) {
  // Follows the pointer stored at GameStageListPtr into the host and compares the list there with
  // the stock ids followed by the Danger Zone stage.
  uint32_t listAddress = 0;
  uint32_t found[kDnzListEntries];
  uint32_t expected[kDnzListEntries];
  std::memcpy(expected, DangerZone::kStockStageList, sizeof DangerZone::kStockStageList);
  expected[DangerZone::kStockListEntries] = kDangerZoneStage;
  return ReadHostBytes(hostBase + GameStageListPtr, &listAddress, sizeof listAddress) &&
         ReadHostBytes(vesk::HostPointer(listAddress), found, sizeof found) &&
         std::memcmp(found, expected, sizeof found) == 0;
}

// Crimson builds on DNZ-Complete's menu layout. A stock menu, or one changed in any other way,
// fails this check.
bool DnzMenuState(uintptr_t hostBase) {
  return HostBytesAre(hostBase + GameStageCountCode, kDnzCountCode) &&
         HostBytesAre(hostBase + GameStageTileCode, kDnzTileCodeHead) &&
         HostBytesAre(hostBase + GameStageTileCodeTail, kDnzTileCodeTail) &&
         HostBytesAre(hostBase + GameStageListCode, kListCode) && DnzListIntact(hostBase);
}

// Each bank's audio entry must still hold its stock resource id, because BuildCrimsonRecords
// overwrites these entries for both Crimson stages.
bool BanksStock(uintptr_t hostBase) {
  for (const CrimsonBank& bank : HostData().banks) {
    if (!HostU32Is(hostBase + AudioEntryAt(bank.stage), bank.resourceId)) return false;
  }
  return true;
}

// Polls up to kDnzChecks times and sleeps kDnzStepMs between checks, but not after the last one.
// With 3 checks it would sleep twice.
bool WaitForDnzHooks(uintptr_t hostBase) {
  DnzTargets targets;
  for (uint32_t check = 1; check <= kDnzChecks; ++check) {
    if (DnzHooksReady(hostBase, &targets)) return true;
    if (check < kDnzChecks) vesk::Attendre(kDnzStepMs);
  }
  return false;
}

// The file at gameFolder plus each row's path must match its size and digest. The first mismatch
// stops the check.
bool PayloadFilesVerified(const std::string& gameFolder) {
  for (const PayloadEntry& row : HostData().payload) {
    const std::string path = gameFolder + row.path;
    if (!VerifyPayloadFile(path.c_str(), row.fileSize, row.digest)) return false;
  }
  return true;
}

// The stub is copied only when it is exactly N bytes long. A builder returning another length
// fails the placement instead of spilling into the next stub's offset.
template <size_t N>
bool PlaceStub(uint8_t* page, size_t offset, const std::vector<uint8_t>& stub) {
  if (stub.size() != N) return false;
  std::memcpy(page + offset, stub.data(), N);
  return true;
}

}  // namespace

const wchar_t kCrimsonName[] = L"THE CRIMSON";

// Both menu sites must hold hooks of the expected shapes. The targets recognized here are passed
// to the stub builders.
bool DnzHooksReady(uintptr_t hostBase, DnzTargets* targets) {
  return RecognizeDnzHook(hostBase + GameStageMenuSiteB, DnzHookShape::Name, &targets->name) &&
         RecognizeDnzHook(hostBase + GameStageMenuSiteA, DnzHookShape::Availability, &targets->availability);
}

// The prologue check fails without logging, and an asset mismatch logs kAssetDiffers. Every other
// failure is left to RunCrimson's kRefused. The hooks are recognized again here so that targets
// reflect the bytes checked just before patching.
bool PreconditionsHold(uintptr_t hostBase, DnzTargets* targets, const PartLog& log) {
  if (!vesk::BytesAt(hostBase + GameStageLoadHook, kStageLoadPrologue, sizeof kStageLoadPrologue)) return false;
  if (!PayloadResourcesStock(hostBase)) {
    log(kAssetDiffers);
    return false;
  }
  return StagesStock(hostBase) && DnzMenuState(hostBase) && DnzHooksReady(hostBase, targets) && BanksStock(hostBase);
}

// The page holds the stage list at offset 0 and three stubs at fixed offsets. Each stub is built
// for its own address inside the page. The page is returned only when FinishLowCode succeeds with
// every stub placed.
void* PrepareCrimsonPage(uintptr_t hostBase, const DnzTargets& targets) {
  auto* page = static_cast<uint8_t*>(vesk::AllocateLow(kPageBytes, PAGE_READWRITE));
  if (page == nullptr) return nullptr;
  const auto at = [page](size_t offset) { return reinterpret_cast<uintptr_t>(page + offset); };
  // The new list is the stock ids, then the Danger Zone stage, then the Crimson stage.
  uint32_t list[kListEntries];
  std::memcpy(list, DangerZone::kStockStageList, sizeof DangerZone::kStockStageList);
  list[DangerZone::kStockListEntries] = kDangerZoneStage;
  list[DangerZone::kStockListEntries + 1] = kCrimsonStage;
  std::memcpy(page, list, sizeof list);
  const bool placed =
      PlaceStub<kCrimsonNameStubSize>(
          page, kNameStubOffset,
          BuildCrimsonNameStub(at(kNameStubOffset), targets.name, reinterpret_cast<uintptr_t>(kCrimsonName))) &&
      PlaceStub<kCrimsonAvailabilityStubSize>(
          page, kAvailabilityStubOffset, BuildCrimsonAvailabilityStub(at(kAvailabilityStubOffset), targets.availability)) &&
      PlaceStub<kStageLoadStubSize>(page, kStageLoadStubOffset,
                                    BuildStageLoadStub(at(kStageLoadStubOffset),
                                                       reinterpret_cast<uintptr_t>(&CrimsonPoolHook),
                                                       hostBase + GameStageLoadHook));
  return vesk::FinishLowCode(page, kPageBytes, placed) ? page : nullptr;
}

// Builds every replacement before anything is written, so a failure here leaves the host
// untouched. The page address becomes the host's new list pointer, and the three jumps point into
// the page's stubs. The jumps are recorded last.
std::optional<CrimsonRecords> BuildCrimsonRecords(uintptr_t hostBase, uintptr_t pageAddress) {
  uint32_t list = 0;
  uint32_t link = 0;
  uint8_t nameJump[kMenuJumpLength];
  uint8_t availabilityJump[kMenuJumpLength];
  uint8_t loadJump[kStageLoadJumpLength];
  if (!vesk::ToHostPointer(pageAddress, &list) || !Narrow(kPayloadLinkText, &link) ||
      !vesk::BuildJumpPatch(hostBase + GameStageMenuSiteB, pageAddress + kNameStubOffset, kMenuJumpLength,
                            nameJump) ||
      !vesk::BuildJumpPatch(hostBase + GameStageMenuSiteA, pageAddress + kAvailabilityStubOffset, kMenuJumpLength,
                            availabilityJump) ||
      !vesk::BuildJumpPatch(hostBase + GameStageLoadHook, pageAddress + kStageLoadStubOffset, kStageLoadJumpLength,
                            loadJump))
    return std::nullopt;

  CrimsonRecords records;
  size_t next = 0;
  // Each call fills the next record slot with the replacement together with the host's current
  // bytes at that offset.
  auto add = [&](uint32_t offset, const void* replacement, uint32_t length) {
    return RecordOverCurrentBytes(hostBase + offset, replacement, length, &records[next++]);
  };
  // Each payload resource gets two records: its asset entry words and a flag entry holding the
  // file size.
  for (const PayloadEntry& row : HostData().payload) {
    uint32_t path = 0;
    if (!Narrow(row.path, &path)) return std::nullopt;
    const AssetWords asset = {path, row.resourceType, link, kAssetEntryWord};
    const FlagWords size = {row.fileSize, 0};
    if (!add(AssetEntryAt(row.resourceId), &asset, sizeof asset) || !add(FlagEntryAt(row.resourceId), &size, sizeof size))
      return std::nullopt;
  }
  const uint32_t stageTable = kDojoStageTable;
  const uint32_t noBank = kNoSoundBank;
  // The column index is scaled to a byte offset within the row: column 3 would be byte 12.
  const uint32_t column = 4 * kStageTableColumn;
  const bool built = add(StageRowAt(kCrimsonStage) + column, &stageTable, sizeof stageTable) &&
                     add(AudioEntryAt(kCrimsonStage), &noBank, sizeof noBank) &&
                     add(StageRowAt(kCrimson2Stage) + column, &stageTable, sizeof stageTable) &&
                     add(AudioEntryAt(kCrimson2Stage), &noBank, sizeof noBank) &&
                     add(GameStageListPtr, &list, sizeof list) && add(GameStageCount, &kNewStageCount, 1) &&
                     add(GameStageTileLimitB, &kNewTileLimitB, 1) && add(GameStageTileLimitA, &kNewTileLimitA, 1) &&
                     add(GameStageMenuSiteB, nameJump, kMenuJumpLength) &&
                     add(GameStageMenuSiteA, availabilityJump, kMenuJumpLength) &&
                     add(GameStageLoadHook, loadJump, kStageLoadJumpLength);
  // A partly filled record set is never committed.
  if (!built || next != kCrimsonRecords) return std::nullopt;
  return records;
}

// The transaction applies all records or rolls back the ones it owns, and on failure the log asks
// for a restart.
bool CommitCrimsonRecords(const CrimsonRecords& records, const PartLog& log) {
  const PatchOutcome outcome = ApplyPatchTransaction<kCrimsonRecordWidth>(records);
  if (outcome.applied) return true;
  log(kRolledBack);
  return false;
}

// The page is freed only when the records cannot be built, before any jump points to it.
bool ApplyCrimson(uintptr_t hostBase, const PartLog& log) {
  DnzTargets targets;
  if (!PreconditionsHold(hostBase, &targets, log)) return false;
  void* page = PrepareCrimsonPage(hostBase, targets);
  if (page == nullptr) return false;
  const std::optional<CrimsonRecords> records = BuildCrimsonRecords(hostBase, reinterpret_cast<uintptr_t>(page));
  if (!records) {
    vesk::FreeLow(page);
    return false;
  }
  // The hook must know the host before the jump makes it reachable. The page stays even
  // when the transaction fails: a host thread may have entered a stub while its jump
  // stood, and nothing tells when it has left.
  SetPoolHookHost(hostBase, log);
  if (!CommitCrimsonRecords(*records, log)) return false;
  // This is reached only after every record has been committed.
  log(kApplied);
  return true;
}

// Runs CrimsonMain on its own part thread.
void StartCrimson() { StartPartThread(&CrimsonMain); }

// When no game folder is found, nothing runs. The thread returns 0 in every case.
DWORD WINAPI CrimsonMain(LPVOID) {
  // Nothing may escape into the host: an allocation failure ends the part.
  try {
    const std::optional<std::string> folder = HostGameFolder();
    if (folder) RunCrimson(*folder);
  } catch (...) {
  }
  return 0;
}

// The order matters: the executable, the payload files and the DNZ hooks are checked before
// anything is patched. Each refusal leaves a reason in the log, and a refusal inside ApplyCrimson
// may be followed by kRefused.
bool RunCrimson(const std::string& gameFolder) {
  const PartLog log = PartLog::Open(gameFolder, kCrimsonLog);
  log(kFirstLine);
  const uintptr_t hostBase = reinterpret_cast<uintptr_t>(ModuleHandleFor(nullptr));
  if (!HostImageSupported(hostBase)) {
    log(kExeDiffers);
    return false;
  }
  if (!PayloadFilesVerified(gameFolder)) {
    log(kPayloadDiffers);
    return false;
  }
  if (!WaitForDnzHooks(hostBase)) {
    log(kDnzNotReady);
    return false;
  }
  if (ApplyCrimson(hostBase, log)) return true;
  log(kRefused);
  return false;
}

}  // namespace TarnMaps::Crimson
