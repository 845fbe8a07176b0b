// The DangerZone part of Tarn-Maps: for the chosen profile, a stock stage (the Dojo, or
// stage 13 in profile 8) loads Danger Zone from the pack's files. Its row of resource
// ids takes the eleven free resources 22699..22709, which are pointed at the files, and
// its controller entry takes the Danger Zone controller. Nothing changes on disk.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "maps/danger_zone/tables.h"
#include "maps/frame/part_helpers.h"
#include "maps/frame/patch_record.h"

namespace TarnMaps::DangerZone {

inline constexpr char kDangerZoneIni[] = "Tarn-DangerZone.ini";
inline constexpr char kDangerZoneLog[] = "Tarn-DangerZone.log";
inline constexpr char kProfileSection[] = "DangerZone";
inline constexpr char kProfileKey[] = "Profile";
// The profile whether the file is absent or holds no Profile key: the one the rest of
// the stage chain builds on.
inline constexpr int kProfileDefault = 7;

// The controller table is filled by the host during start-up: polled in these steps
// for at most this long.
inline constexpr DWORD kControllerStepMs = 50;
inline constexpr DWORD kControllerWaitMs = 25000;

// Profile 1..8 as a table index; nothing for any other value (the part is off).
std::optional<size_t> ProfileIndex(int profile);

// The part's files of a profile, in pair order: the pairs that name a file.
std::vector<size_t> ProfileFiles(const DangerZoneProfile& profile);

enum class ControllerState : uint8_t { Waiting, Ready, Incompatible };
// The host stage's entry and stage 43's, against their stock controllers: both stock is
// ready; a non-null entry that is not its stock controller is incompatible; else the
// host has not filled them yet.
ControllerState ControllersState(uint32_t hostEntry, uint32_t dangerZoneEntry, uint32_t hostExpected,
                                 uint32_t dangerZoneExpected);

// ---- ApplyDangerZone: every check, then one transaction

enum class WriteGroup : uint8_t { AssetFlag, StageRow, Controller };

struct DangerZonePlan {
  std::vector<PatchRecord<kCrimsonRecordWidth>> records;  // in write order
  std::vector<WriteGroup> groups;                         // one per record
};

// Steps 1 to 3 of the apply: every pair's resource stock, both rows stock, both
// controllers stock, each refusal logged; then the records of every field to write:
// per pair its resource entry and size entry, the host stage's row, its controller.
std::optional<DangerZonePlan> PlanDangerZone(uintptr_t hostBase, size_t profileIndex, const PartLog& log);

// Writes the plan as one transaction: on a failure every field written is restored and
// the refusal line of the failing field's group is logged. On success one line per pair.
bool CommitDangerZone(const DangerZonePlan& plan, size_t profileIndex, const PartLog& log);

// PlanDangerZone, then CommitDangerZone: true when every field of the profile was written.
bool ApplyDangerZone(uintptr_t hostBase, size_t profileIndex, const PartLog& log);

// ---- the part thread

void StartDangerZone();
DWORD WINAPI DangerZoneMain(LPVOID);

// Everything the part thread does once the game folder and the host executable's path
// are known; true when the profile was applied.
bool RunDangerZone(const std::string& gameFolder, const std::string& exePath);

}  // namespace TarnMaps::DangerZone
