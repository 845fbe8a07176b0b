// The hook table of the start-up: every row in its fixed order, with what a failure of
// the row means (refuse start-up, go on with a line, go on silently, or go on and skip
// the next row), and the rows that are installed in this build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vesk::rollback {

enum class OnFailure : uint8_t {
  Refuse,    // start-up ends with the failure line; rows placed before stay, inert
  GoesOn,    // the failure line (when there is one), then the next row
  Silent,    // the next row, nothing logged
  SkipNext,  // the failure line, and the next row is not tried
};

struct HookRow {
  uint8_t row;
  const char* site;
  OnFailure onFailure;
  const char* successLine;  // null: nothing logged on success
  const char* failureLine;  // null: nothing logged on failure
};

inline constexpr size_t kHookRows = 32;
extern const HookRow kHookTable[kHookRows];
const HookRow* FindHookRow(uint8_t row);

enum class RowOutcome : uint8_t { Next, SkipNext, Refuse };
struct RowDecision {
  RowOutcome outcome;
  const char* line;  // null: nothing to log
};
// What start-up does after a row was installed (or not).
RowDecision DecideRow(const HookRow& row, bool installed);

// A row this build installs: its body, given the host base.
struct RowInstaller {
  uint8_t row;
  bool (*install)(uintptr_t base);
};
// The installers of this build, in the table's order.
std::span<const RowInstaller> BuiltRows();

// Runs the installers in order, logging each decision; false when a row refused.
bool RunHookTable(std::span<const RowInstaller> installers, uintptr_t base);

// Row 1: the checkpoint sites hold their stock bytes (nothing written).
bool CheckCheckpointSites(uintptr_t base);
// Row 10: the four zone sites hold their stock bytes; sets ZoneSitesKnown.
bool CheckZoneSites(uintptr_t base);

}  // namespace vesk::rollback
