// The Crimson part of Tarn-Maps: stages 44 and 45 load the pack's Crimson files. On top
// of what the Danger Zone parts leave, 28 free host resources point at the pack's
// files, both stages take the Dojo's stage table and lose their stage sound banks,
// stage 44 joins the stage select behind Danger Zone with its name and availability,
// and the stage-load function hands each load to the private pools first. 67 records,
// one transaction.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "maps/frame/part_helpers.h"
#include "maps/frame/patch_record.h"

namespace TarnMaps::Crimson {

inline constexpr char kCrimsonLog[] = "Tarn-Crimson.log";
extern const wchar_t kCrimsonName[];  // L"THE CRIMSON"

// The Danger Zone jumps are polled this many times, this far apart.
inline constexpr uint32_t kDnzChecks = 240;
inline constexpr DWORD kDnzStepMs = 250;

// The page of the new stage list and the three stubs.
inline constexpr size_t kPageBytes = 4096;
inline constexpr size_t kListEntries = 27;
inline constexpr size_t kNameStubOffset = 128;
inline constexpr size_t kAvailabilityStubOffset = 192;
inline constexpr size_t kStageLoadStubOffset = 256;

// The targets of the Danger Zone jumps that the Crimson stubs continue into.
struct DnzTargets {
  uintptr_t name = 0;
  uintptr_t availability = 0;
};

// Both Danger Zone jumps recognised, their targets stored.
bool DnzHooksReady(uintptr_t hostBase, DnzTargets* targets);

// Every precondition of the apply; a resource that is not as the stock game keeps it
// logs "Refused: original asset differs.".
bool PreconditionsHold(uintptr_t hostBase, DnzTargets* targets, const PartLog& log);

// The page filled for the host at hostBase, made execute-read and flushed; null (and
// nothing kept) on a failure.
void* PrepareCrimsonPage(uintptr_t hostBase, const DnzTargets& targets);

inline constexpr size_t kCrimsonRecords = 67;
using CrimsonRecords = std::array<PatchRecord<kCrimsonRecordWidth>, kCrimsonRecords>;

// The 67 records in write order, each expecting the bytes its target holds now, for a
// page at pageAddress; nothing when a pointer cannot be had.
std::optional<CrimsonRecords> BuildCrimsonRecords(uintptr_t hostBase, uintptr_t pageAddress);

// The records as one transaction; a failure logs the rollback line.
bool CommitCrimsonRecords(const CrimsonRecords& records, const PartLog& log);

// Preconditions, page, records, transaction: true when the 67 records were applied.
bool ApplyCrimson(uintptr_t hostBase, const PartLog& log);

// ---- the part thread

void StartCrimson();
DWORD WINAPI CrimsonMain(LPVOID);

// Everything the part thread does once the game folder is known; true when applied.
bool RunCrimson(const std::string& gameFolder);

}  // namespace TarnMaps::Crimson
