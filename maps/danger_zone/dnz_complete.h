// The DNZ-Complete part of Tarn-Maps: on top of the DangerZone part's profile 7, Danger
// Zone moves onto its own stage 43. The Dojo gets its own row and controller back, the
// stage select lists 43 as its 26th stage and accepts it, and stage 43's sound bank
// (resource 22738) is pointed at the chosen mix's file. Ten records, one transaction.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "maps/danger_zone/tables.h"
#include "maps/frame/part_helpers.h"
#include "maps/frame/patch_record.h"

namespace TarnMaps::DangerZone {

inline constexpr char kDnzCompleteIni[] = "Tarn-DNZ-Complete.ini";
inline constexpr char kDnzCompleteLog[] = "Tarn-DNZ-Complete.log";
inline constexpr char kMixSection[] = "DangerZoneSound";
inline constexpr char kMixKey[] = "Mix";
// The mix whether the file is absent or holds no Mix key.
inline constexpr char kMixDefault[] = "Original";
inline constexpr size_t kMixBufferSize = 32;

// DangerZone's profile-7 result is polled this many times, this far apart.
inline constexpr uint32_t kProfile7Checks = 120;
inline constexpr DWORD kProfile7StepMs = 250;

inline constexpr size_t kStockListEntries = 25;
inline constexpr size_t kNewListEntries = 26;
extern const uint32_t kStockStageList[kStockListEntries];

// The mix whose setting equals text exactly (case counts); null for any other text.
const DangerZoneMix* FindMix(const char* text);

// Row 27 holds the profile-7 row and the Dojo's controller entry the Danger Zone
// controller: the state the DangerZone part leaves in profile 7.
bool Profile7Applied(uintptr_t hostBase);

// Every host value the ten records rely on, stock (with profile 7 applied).
bool PreconditionsHold(uintptr_t hostBase);

// The 4 KiB page of the new stage list (26 ids at 0) and the availability stub (at 128).
inline constexpr size_t kPageBytes = 4096;
inline constexpr size_t kStubOffset = 128;

inline constexpr size_t kDnzRecords = 10;
using DnzRecords = std::array<PatchRecord<kCrimsonRecordWidth>, kDnzRecords>;

// The ten records in write order, each expecting the bytes its target holds now, for a
// page at pageAddress and the mix's bank file; nothing when a pointer cannot be had.
std::optional<DnzRecords> BuildDnzRecords(uintptr_t hostBase, uintptr_t pageAddress, const DangerZoneMix& mix);

// The page filled, made execute-read and flushed; null (and nothing kept) on a failure.
void* PrepareDnzPage(uintptr_t hostBase);

// The records as one transaction; a failure logs whether the rollback was complete.
bool CommitDnzRecords(const DnzRecords& records, const PartLog& log);

// Preconditions, page, records, transaction: true when all ten records were applied.
bool ApplyDnzComplete(uintptr_t hostBase, const DangerZoneMix& mix, const PartLog& log);

// ---- the part thread

void StartDnzComplete();
DWORD WINAPI DnzCompleteMain(LPVOID);

// Everything the part thread does once the game folder is known; true when applied.
bool RunDnzComplete(const std::string& gameFolder);

}  // namespace TarnMaps::DangerZone
