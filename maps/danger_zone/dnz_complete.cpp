/*
 * Runs the DNZ-Complete part once DangerZone's profile 7 has been applied to the Dojo. It gives
 * Danger Zone its own stage slot by copying profile 7's row into kDangerZoneStage, and restores
 * the Dojo's stock row and controller. It also extends the stage select with a list on a low page,
 * points the select's count, tile limits, list pointer and availability function at that page, and
 * points the bank resource at the chosen audio mix. RunDnzComplete picks the mix from the ini,
 * checks the image and bank file, and polls for profile 7. ApplyDnzComplete then checks every
 * precondition, prepares the page, builds the records and commits them as one transaction.
 */
#include "maps/danger_zone/dnz_complete.h"

#include <cstring>

#include "common/host/host_address.h"
#include "common/memory/low_memory.h"
#include "common/test_seams.h"
#include "maps/danger_zone/availability_stub.h"
#include "maps/danger_zone/host_entries.h"
#include "maps/frame/frame.h"
#include "maps/frame/host_check.h"
#include "maps/frame/host_tables.h"
#include "maps/frame/part_helpers.h"
#include "maps/frame/payload.h"

namespace TarnMaps::DangerZone {
namespace {

constexpr char kFirstLine[] = "Startup: DNZ slot + mono audio.";
constexpr char kUnknownMix[] = "Refused: unknown audio mix.";
constexpr char kHostOrBankDiffers[] = "Refused: executable metadata or audio file differs.";
constexpr char kProfile7Missing[] = "Refused: base DangerZone profile7 not ready.";
constexpr char kApplied[] = "Applied: Dojo restored, DNZ solo slot43, audio22738.";
constexpr char kRefused[] = "Refused: game state differs or patch failed.";
constexpr char kRolledBack[] = "Patch failed; original bytes restored.";
constexpr char kRollbackIncomplete[] = "Patch failed; rollback incomplete; restart required.";

// The stock bytes of the stage select's count, list and carousel code.
constexpr uint8_t kCountCode[] = {0x83, 0xFE, 0x19};
// MenuCodeStock requires these bytes at their sites, so a select already patched by other code
// refuses.
constexpr uint8_t kListCode[] = {0x8B, 0x14, 0xB5};
constexpr uint8_t kTileCodeHead[] = {0x83, 0xE7, 0xF1, 0x48};
constexpr uint8_t kTileCodeTail[] = {0x48, 0x83, 0xC7, 0x19};

// The stage count and the second tile limit both become the new list length.
constexpr uint8_t kNewStageCount = static_cast<uint8_t>(kNewListEntries);
constexpr uint8_t kNewTileLimitA = 0xF0;  // -16
constexpr uint8_t kNewTileLimitB = static_cast<uint8_t>(kNewListEntries);

using Record = PatchRecord<kCrimsonRecordWidth>;

// A failed read counts as a mismatch.
bool RowIs(uintptr_t hostBase, uint32_t stage, const StageRow& row) {
  StageRow found{};
  return ReadHostBytes(hostBase + StageRowAt(stage), found.data(), kRowBytes) && found == row;
}

// This is the row DangerZone writes into the Dojo for kCompleteProfile; here it also becomes the
// Danger Zone stage's row.
const StageRow& Profile7Row() { return DangerZoneProfiles[kCompleteProfile].writtenRow; }

// Compares the host's list with kStockStageList word for word; a failed read refuses.
bool StockListIntact(uintptr_t hostBase) {
  uint32_t found[kStockListEntries];
  return ReadHostBytes(hostBase + GameStockStageList, found, sizeof found) &&
         std::memcmp(found, kStockStageList, sizeof found) == 0;
}

// Also requires the list pointer to still hold the stock list's host address, so a select already
// pointing at another list refuses.
bool MenuCodeStock(uintptr_t hostBase) {
  return HostBytesAre(hostBase + GameStageCountCode, kCountCode) &&
         HostBytesAre(hostBase + GameStageTileCode, kTileCodeHead) &&
         HostBytesAre(hostBase + GameStageTileCodeTail, kTileCodeTail) &&
         HostBytesAre(hostBase + GameStageMenuSiteA, kMenuSiteStock) &&
         HostBytesAre(hostBase + GameStageListCode, kListCode) &&
         HostU32Is(hostBase + GameStageListPtr, HostValue(hostBase, GameStockStageList));
}

// The bank resource must still be free with the stock type, stored name and flags, and the Danger
// Zone stage's audio entry must already name it.
bool BankStock(uintptr_t hostBase) {
  HostResource bank;
  return ReadResource(hostBase, kBankResource, &bank) &&
         ResourceIsFree(bank, kBankType, HostData().bankStoredName, kBankFlags) &&
         HostU32Is(hostBase + AudioEntryAt(kDangerZoneStage), kBankResource);
}

// Makes at most kProfile7Checks checks, sleeping kProfile7StepMs between them but not after the
// last; for example, 3 checks sleep twice.
bool WaitForProfile7(uintptr_t hostBase) {
  for (uint32_t check = 1; check <= kProfile7Checks; ++check) {
    if (Profile7Applied(hostBase)) return true;
    if (check < kProfile7Checks) vesk::Attendre(kProfile7StepMs);
  }
  return false;
}

// Returns false when the pointer does not fit a host-sized word.
bool Narrow(const void* pointer, uint32_t* value) {
  return vesk::ToHostPointer(reinterpret_cast<uintptr_t>(pointer), value);
}

}  // namespace

// These are the stock select order's 25 stage ids; PrepareDnzPage copies them and appends the
// Danger Zone stage.
const uint32_t kStockStageList[kStockListEntries] = {74, 39, 41, 34, 37, 36, 33, 1,  19, 24, 15, 8, 13,
                                                     20, 11, 3,  10, 22, 6,  30, 29, 26, 38, 35, 27};

// Requires an exact, case-sensitive match of the ini text against each mix's setting. Null or
// unmatched text gives null, which RunDnzComplete refuses.
const DangerZoneMix* FindMix(const char* text) {
  if (text == nullptr) return nullptr;
  for (const DangerZoneMix& mix : HostData().mixes) {
    if (std::strcmp(mix.setting, text) == 0) return &mix;
  }
  return nullptr;
}

// Profile 7 counts as applied when the Dojo holds profile 7's written row and the Danger Zone
// controller.
bool Profile7Applied(uintptr_t hostBase) {
  return RowIs(hostBase, kDojoStage, Profile7Row()) &&
         HostU32Is(hostBase + ControllerAt(kDojoStage), HostValue(hostBase, kDangerZoneController));
}

// Requires both DangerZone's profile 7 result and the stock state of every piece this part
// overwrites, so the records built next capture known bytes.
bool PreconditionsHold(uintptr_t hostBase) {
  const uint32_t dangerZoneController = HostValue(hostBase, kDangerZoneController);
  return RowIs(hostBase, kDojoStage, Profile7Row()) && RowIs(hostBase, kDangerZoneStage, kDangerZoneStockRow) &&
         HostU32Is(hostBase + ControllerAt(kDojoStage), dangerZoneController) &&
         HostU32Is(hostBase + ControllerAt(kDangerZoneStage), dangerZoneController) && StockListIntact(hostBase) &&
         MenuCodeStock(hostBase) && BankStock(hostBase);
}

// Puts the list at the start of a low read-write page and the stub at kStubOffset. The page is
// then made execute-read, and the instruction cache is flushed before any jump to it can be
// written. A stub of the wrong size, including the empty one returned when encoding fails, or a
// failed protection change frees the page and returns null.
void* PrepareDnzPage(uintptr_t hostBase) {
  auto* page = static_cast<uint8_t*>(vesk::AllocateLow(kPageBytes, PAGE_READWRITE));
  if (page == nullptr) return nullptr;
  uint32_t list[kNewListEntries];
  std::memcpy(list, kStockStageList, sizeof kStockStageList);
  // The new entry goes right after the copied stock entries, at index kStockListEntries.
  list[kStockListEntries] = kDangerZoneStage;
  std::memcpy(page, list, sizeof list);
  const std::vector<uint8_t> stub =
      BuildAvailabilityStub(reinterpret_cast<uintptr_t>(page + kStubOffset), hostBase + GameStageMenuSiteA);
  if (stub.size() == kAvailabilityStubSize) {
    std::memcpy(page + kStubOffset, stub.data(), stub.size());
    DWORD old = 0;
    if (VirtualProtect(page, kPageBytes, PAGE_EXECUTE_READ, &old)) {
      FlushInstructionCache(GetCurrentProcess(), page, kPageBytes);
      return page;
    }
  }
  vesk::FreeLow(page);
  return nullptr;
}

std::optional<DnzRecords> BuildDnzRecords(uintptr_t hostBase, uintptr_t pageAddress, const DangerZoneMix& mix) {
  uint32_t page = 0;
  uint32_t bankPath = 0;
  uint32_t link = 0;
  uint8_t siteJump[kMenuSiteLength];
  // The page, bank path and link text must narrow to host-sized words, and the site jump must
  // reach the stub; otherwise nothing is built.
  if (!vesk::ToHostPointer(pageAddress, &page) || !Narrow(mix.path, &bankPath) || !Narrow(kPayloadLinkText, &link) ||
      !BuildMenuSiteJump(hostBase + GameStageMenuSiteA, pageAddress + kStubOffset, siteJump))
    return std::nullopt;
  // The Dojo's entry is set back to its stock controller.
  const uint32_t dojoController = HostValue(hostBase, kDojoController);
  const AssetWords bank = {bankPath, kBankType, link, kAssetEntryWord};
  const FlagWords bankSize = {mix.size, 0};

  DnzRecords records;
  size_t next = 0;
  // Each call records a field's current bytes and its replacement into the next slot of records.
  auto add = [&](uint32_t offset, const void* replacement, uint32_t length) {
    return RecordOverCurrentBytes(hostBase + offset, replacement, length, &records[next++]);
  };
  // The && chain stops at the first field whose current bytes cannot be recorded, and the whole
  // build then fails.
  const bool built = add(StageRowAt(kDangerZoneStage), Profile7Row().data(), kRowBytes) &&
                     add(StageRowAt(kDojoStage), kDojoStockRow.data(), kRowBytes) &&
                     add(ControllerAt(kDojoStage), &dojoController, sizeof dojoController) &&
                     add(GameStageListPtr, &page, sizeof page) && add(GameStageCount, &kNewStageCount, 1) &&
                     add(GameStageTileLimitA, &kNewTileLimitA, 1) && add(GameStageTileLimitB, &kNewTileLimitB, 1) &&
                     add(GameStageMenuSiteA, siteJump, kMenuSiteLength) &&
                     add(AssetEntryAt(kBankResource), &bank, sizeof bank) &&
                     add(FlagEntryAt(kBankResource), &bankSize, sizeof bankSize);
  if (!built) return std::nullopt;
  return records;
}

bool CommitDnzRecords(const DnzRecords& records, const PartLog& log) {
  const PatchOutcome outcome = ApplyPatchTransaction<kCrimsonRecordWidth>(records);
  if (outcome.applied) return true;
  // Distinguishes a full restore from a partial one, which leaves the host in a mixed state.
  log(outcome.rollbackComplete ? kRolledBack : kRollbackIncomplete);
  return false;
}

// The preconditions are checked before the page is allocated. If the records cannot be built, the
// page is freed, because no jump to it has been written yet.
bool ApplyDnzComplete(uintptr_t hostBase, const DangerZoneMix& mix, const PartLog& log) {
  if (!PreconditionsHold(hostBase)) return false;
  void* page = PrepareDnzPage(hostBase);
  if (page == nullptr) return false;
  const std::optional<DnzRecords> records = BuildDnzRecords(hostBase, reinterpret_cast<uintptr_t>(page), mix);
  if (!records) {
    vesk::FreeLow(page);
    return false;
  }
  // The page stays even when the transaction fails: a host thread may have entered the
  // stub while the jump stood, and nothing tells when it has left.
  return CommitDnzRecords(*records, log);
}

void StartDnzComplete() { StartPartThread(&DnzCompleteMain); }

DWORD WINAPI DnzCompleteMain(LPVOID) {
  // Nothing may escape into the host: an allocation failure ends the part.
  try {
    const std::optional<std::string> folder = HostGameFolder();
    if (folder) RunDnzComplete(*folder);
  } catch (...) {
  }
  return 0;
}

bool RunDnzComplete(const std::string& gameFolder) {
  const PartLog log = PartLog::Open(gameFolder, kDnzCompleteLog);
  log(kFirstLine);
  const std::string settings = PartSettingsPath(gameFolder, kDnzCompleteIni);
  char text[kMixBufferSize] = {};
  IniString(kMixSection, kMixKey, kMixDefault, text, sizeof text, settings.c_str());
  const DangerZoneMix* mix = FindMix(text);
  if (mix == nullptr) {
    log(kUnknownMix);
    return false;
  }
  // Null entries in the mix's lines are skipped.
  for (const char* line : mix->lines) {
    if (line != nullptr) log(line);
  }

  const uintptr_t hostBase = reinterpret_cast<uintptr_t>(ModuleHandleFor(nullptr));
  const std::string bank = gameFolder + mix->path;
  // Requires a supported host image and a bank file matching the mix's size and digest.
  if (!HostImageSupported(hostBase) || !VerifyPayloadFile(bank.c_str(), mix->size, mix->digest)) {
    log(kHostOrBankDiffers);
    return false;
  }
  // DangerZone may still be applying profile 7 on its own thread, so it is polled rather than
  // checked once.
  if (!WaitForProfile7(hostBase)) {
    log(kProfile7Missing);
    return false;
  }
  const bool applied = ApplyDnzComplete(hostBase, *mix, log);
  log(applied ? kApplied : kRefused);
  return applied;
}

}  // namespace TarnMaps::DangerZone
