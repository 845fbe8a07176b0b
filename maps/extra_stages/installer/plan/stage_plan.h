// The decisions of the extra-stage install about the console stages themselves: which
// stages the host can take, which resource ids are free for their files, the stage
// row each one gets, and which controller hosts it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "maps/extra_stages/core/stage_table.h"
#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/installer/plan/host_sites.h"

namespace TarnMaps::ExtraStages {

// ---- which stages the host can take

// The id's stage row, controller entry and audio entry are the stock ones of the row.
bool HostEntriesStock(const ConsoleStageRow& row, uintptr_t hostBase);
bool InMenu(uint32_t hostStageId, const MenuList& list);

// ---- free resource ids

inline constexpr uint32_t kResourceIdLimit = 32768;  // resource ids 0..32767
inline constexpr uint32_t kFirstStageDebugId = 14859;
inline constexpr uint32_t kLastStageDebugId = 15047;
inline constexpr uint32_t kNamedIdWords = 13;  // words 0..12 of a row name resources
inline constexpr uint32_t kExtrasCountWord = 13;
inline constexpr uint32_t kExtrasPointerWord = 14;
inline constexpr uint32_t kMaxExtrasRecords = 10;
inline constexpr uint32_t kExtrasRecordIds = 3;  // a host extras record: three u32 ids
inline constexpr char kFreeLinkText[] = "stage_debug";
inline constexpr uint32_t kFreeEntryWord = 0xFFFFFFFF;  // the fourth word of a free entry

// The ids 14859..15047, ascending, that no stage row of the ids 0..73 (nor any of its
// extras records) names, whose resource entry ends in -1 and links to "stage_debug".
std::vector<uint32_t> FreeStageDebugIds(uintptr_t hostBase);

// ---- a stage's new entries

// Words 0..12 of a new row before the file ids land in them: no resource, and the
// Dojo's stage table in column 11.
inline constexpr uint32_t kNewRowColumns = 13;

struct StageEntries {
  uint32_t row[kStageRowWords];
  uint32_t extras[kExtrasRecordSize / 4];  // the three extras ids, then 0
  uint32_t soundBank;                      // 65535 without an audio file
};

// The row (extras count and address in words 13 and 14 when the stage has extras), its
// extras record and its sound bank, from one resource id per file in file order.
StageEntries PlanStageEntries(const ConsoleStageRow& row, std::span<const uint32_t> fileIds, uint32_t extrasAddress);

// ---- the stage controller

enum class HostKind : uint8_t { Titan, Azuchi1, Fireworks };  // the order the host classes are built in
inline constexpr size_t kHostKinds = 3;
// The console-stage host kind of a stage; AZUCHI2 has its own roof host instead.
std::optional<HostKind> HostKindOf(ConsoleStage stage);

enum class ControllerSource : uint8_t { KindHost, Azuchi2Host, Azuchi1Host, FloorDojo, PlainDojo };

struct ControllerOptions {
  ConsoleStage stage;
  bool kindHost;     // the stage's kind has a console host class
  bool azuchi2Host;  // the AZUCHI2 roof host was built
  bool azuchi1Host;  // the AZUCHI1 console host was built
  bool azuchi2Ps4;   // [Gimmicks] AZUCHI2_PS4
};

// AZUCHI2 without a console host of its own or borrowed: the floor step decides.
bool WantsFloorHost(const ControllerOptions& options);
// The kind's console host; for AZUCHI2 its own host, then the AZUCHI1 host (with
// AZUCHI2_PS4), then the floor-adjusted Dojo host; else the plain Dojo clone.
ControllerSource ChooseController(const ControllerOptions& options, bool floorAdjusted);

// [Gimmicks] AZUCHI2_Floor as a height: only a number above 0 and below 49.999998.
inline constexpr double kFloorHeightLimit = 49.999998;
std::optional<float> FloorHeightFrom(const std::string& text);

}  // namespace TarnMaps::ExtraStages
