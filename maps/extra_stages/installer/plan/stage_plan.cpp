/*
 * Reads host memory to decide which console stages the install can take and what their new entries
 * hold. HostEntriesStock and InMenu test one stage id against its stock row, controller and audio
 * entry and against the menu list. FreeStageDebugIds first marks every resource id that the host's
 * stage rows and their extras records name, then keeps the unnamed stage_debug ids whose entry is
 * marked free. PlanStageEntries, HostKindOf, WantsFloorHost, ChooseController and FloorHeightFrom
 * read nothing from the host and work only from their arguments.
 */
#include "maps/extra_stages/installer/plan/stage_plan.h"

#include <cstdlib>
#include <cstring>

#include "common/host/host_address.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/frame/part_helpers.h"

namespace TarnMaps::ExtraStages {
namespace {

// Three u32 ids make 12 bytes per host extras record, the stride for reading all of a row's
// records in one piece.
constexpr uint32_t kExtrasRecordBytes = 4 * kExtrasRecordIds;
// Word indexes inside a resource entry: word 2 holds the address of its link text, and word 3
// holds kFreeEntryWord on a free entry.
constexpr uint32_t kAssetLinkWord = 2;
constexpr uint32_t kAssetFreeWord = 3;

// Ids of 32768 or more mark nothing, which keeps the index inside the map.
void MarkId(std::vector<uint8_t>& used, uint32_t id) {
  if (id < kResourceIdLimit) used[id] = 1;
}

// The count limit keeps the read inside the 30-word buffer. An unreadable block marks nothing, so
// its ids can still be picked as free.
void MarkExtrasRecords(std::vector<uint8_t>& used, uint32_t count, uint32_t address) {
  if (count == 0 || count > kMaxExtrasRecords || address == 0) return;
  uint32_t ids[kMaxExtrasRecords * kExtrasRecordIds];
  if (!ReadHostBytes(vesk::HostPointer(address), ids, count * kExtrasRecordBytes)) return;
  for (uint32_t i = 0; i < count * kExtrasRecordIds; ++i) MarkId(used, ids[i]);
}

// Words 0..12 and the extras records of every stage id below kHostStageIds are marked; a row that
// cannot be read adds nothing.
std::vector<uint8_t> UsedResourceMap(uintptr_t hostBase) {
  std::vector<uint8_t> used(kResourceIdLimit, 0);
  for (uint32_t stage = 0; stage < kHostStageIds; ++stage) {
    uint32_t row[kStageRowWords];
    if (!ReadHostBytes(hostBase + StageRowAt(stage), row, sizeof row)) continue;
    for (uint32_t word = 0; word < kNamedIdWords; ++word) MarkId(used, row[word]);
    MarkExtrasRecords(used, row[kExtrasCountWord], row[kExtrasPointerWord]);
  }
  return used;
}

// An unreadable entry is not free, and the link text is compared only after word 3 matches.
bool FreeStageDebugEntry(uintptr_t hostBase, uint32_t id) {
  uint32_t entry[kAssetEntryBytes / 4];
  if (!ReadHostBytes(hostBase + AssetEntryAt(id), entry, sizeof entry) || entry[kAssetFreeWord] != kFreeEntryWord)
    return false;
  return HostTextEquals(vesk::HostPointer(entry[kAssetLinkWord]), kFreeLinkText);
}

}  // namespace

bool HostEntriesStock(const ConsoleStageRow& row, uintptr_t hostBase) {
  uint32_t stageRow[kStageRowWords];
  uint32_t controller = 0;
  uint32_t audio = 0;
  const uint32_t id = row.hostStageId;
  // Any of the three entries being unreadable means not stock. The controller is compared with the
  // stock address resolved against this host base.
  if (!ReadHostBytes(hostBase + StageRowAt(id), stageRow, sizeof stageRow) ||
      !ReadHostBytes(hostBase + ControllerAt(id), &controller, sizeof controller) ||
      !ReadHostBytes(hostBase + AudioEntryAt(id), &audio, sizeof audio))
    return false;
  return std::memcmp(stageRow, row.stockStageRow, sizeof stageRow) == 0 &&
         controller == StockControllerAddress(row.stockController, hostBase) && audio == row.stockAudioEntry;
}

// The scan covers all 27 entries. A list that could not be read holds zeros, so it matches only id
// 0.
bool InMenu(uint32_t hostStageId, const MenuList& list) {
  for (uint32_t entry : list) {
    if (entry == hostStageId) return true;
  }
  return false;
}

std::vector<uint32_t> FreeStageDebugIds(uintptr_t hostBase) {
  const std::vector<uint8_t> used = UsedResourceMap(hostBase);
  std::vector<uint32_t> free;
  // The ids come out ascending, and 15047 stays below kResourceIdLimit, so used[id] is in range.
  for (uint32_t id = kFirstStageDebugId; id <= kLastStageDebugId; ++id) {
    if (used[id] == 0 && FreeStageDebugEntry(hostBase, id)) free.push_back(id);
  }
  return free;
}

StageEntries PlanStageEntries(const ConsoleStageRow& row, std::span<const uint32_t> fileIds, uint32_t extrasAddress) {
  StageEntries entries{};
  // Words 0..12 start as kNoResource and the words after them start at zero from entries{}, so a
  // stage with no file leaves them that way.
  for (uint32_t word = 0; word < kNewRowColumns; ++word) entries.row[word] = kNoResource;
  entries.row[kStageTableColumn] = kDojoStageTable;
  entries.soundBank = kNoResource;
  // Files pair with slots by index and stop at the shorter of fileIds and fileCount. For example,
  // slots {0, kSlotExtras0+1, kSlotSoundBank} with ids {a, b, c} give row[0]=a, extras[1]=b and
  // soundBank=c, and a file in slot 11 replaces the Dojo stage table.
  for (size_t file = 0; file < fileIds.size() && file < row.fileCount; ++file) {
    const uint32_t slot = row.fileSlots[file];
    if (slot < kNewRowColumns) {
      entries.row[slot] = fileIds[file];
    } else if (slot >= kSlotExtras0 && slot <= kSlotExtras2) {
      entries.extras[slot - kSlotExtras0] = fileIds[file];
    } else if (slot == kSlotSoundBank) {
      entries.soundBank = fileIds[file];
    }
  }
  // The count word is 1 whatever extrasCount is: the stage gets one record, at extrasAddress.
  if (row.extrasCount != 0) {
    entries.row[kExtrasCountWord] = 1;
    entries.row[kExtrasPointerWord] = extrasAddress;
  }
  return entries;
}

std::optional<HostKind> HostKindOf(ConsoleStage stage) {
  switch (stage) {
    case ConsoleStage::Titan:
      return HostKind::Titan;
    case ConsoleStage::Azuchi1:
      return HostKind::Azuchi1;
    case ConsoleStage::Fireworks:
      return HostKind::Fireworks;
    case ConsoleStage::Azuchi2:
      // AZUCHI2 has no host kind, and neither does any value outside the enum; both give nullopt.
      break;
  }
  return std::nullopt;
}

bool WantsFloorHost(const ControllerOptions& options) {
  // This is true exactly when ChooseController for AZUCHI2 would reach its last line, the choice
  // between the floor Dojo and the plain Dojo.
  return options.stage == ConsoleStage::Azuchi2 && !options.azuchi2Host && !(options.azuchi2Ps4 && options.azuchi1Host);
}

// AZUCHI2 with AZUCHI2_PS4, no roof host and an AZUCHI1 host borrows Azuchi1Host; with no AZUCHI1
// host either, floorAdjusted picks FloorDojo.
ControllerSource ChooseController(const ControllerOptions& options, bool floorAdjusted) {
  if (options.stage != ConsoleStage::Azuchi2) {
    return options.kindHost ? ControllerSource::KindHost : ControllerSource::PlainDojo;
  }
  if (options.azuchi2Host) return ControllerSource::Azuchi2Host;
  if (options.azuchi2Ps4 && options.azuchi1Host) return ControllerSource::Azuchi1Host;
  return floorAdjusted ? ControllerSource::FloorDojo : ControllerSource::PlainDojo;
}

std::optional<float> FloorHeightFrom(const std::string& text) {
  // strtod reads the leading number only, so "12.5m" gives 12.5. Text with no number gives 0, and
  // NaN fails both tests, so both are rejected, as is "50".
  const double height = std::strtod(text.c_str(), nullptr);
  if (!(height > 0.0 && height < kFloorHeightLimit)) return std::nullopt;
  return static_cast<float>(height);
}

}  // namespace TarnMaps::ExtraStages
