// The alternate ("ALT") costume tables.
//
// Sixteen console costumes have a second set of eight host resources, which the host
// finds through one pointer per costume in its data: a pointer to a table of the eight
// resource ids. The supported build has two of these pointers set and fourteen null.
// Before the stateful pack is mounted, fourteen read-only tables of the plug-in's own
// are published in the null pointers, each step checked against the expected pointers,
// tables and resource names; a failure takes them back out. Once the pack's mount is
// about to run, ControlActive is set and stays set for the rest of the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "extra/kit/host_places.h"

namespace vesk::extra {

inline constexpr size_t kAltRows = 16;
inline constexpr size_t kAltIdsPerRow = 8;
inline constexpr size_t kAltTableBytes = kAltIdsPerRow * sizeof(uint32_t);  // 32
inline constexpr size_t kAltBlockSize = kAltRows * kAltTableBytes;          // 512

inline constexpr uint32_t kMaxResourceId = 28762;

// One costume: where the host keeps its table pointer, the table the stock host already
// has there (0: none, the pointer is null), and its eight consecutive resource ids with
// the host's stored name of each. A name not known (null) never matches.
struct AltTableRow {
  const char* label;  // the costume's model identifier; nothing reads it
  uint32_t slot;      // host offset of the u32 table pointer
  uint32_t stockTable;
  uint32_t firstId;
  const char* names[kAltIdsPerRow];
};

// The rows every operation uses (the shipped ones unless a test put others).
std::span<const AltTableRow, kAltRows> AltTableRows();

enum class AltMode : uint32_t {
  kStock = 0,      // fourteen null pointers, the two stock tables
  kInstalled = 1,  // the plug-in's fourteen tables in their place
};

// The stored name of the host's resource id is name (its bytes and terminating zero).
// With allowUnique, the pack's unique name for that resource passes too, when the
// stateful pack's unique-name record of the id names `name` as its native name.
bool AssetNameMatches(uint32_t id, const char* name, bool allowUnique);

// Every row in order: the slot holds what the mode expects, a table it points to holds
// the row's ids, and every id's stored name matches (the unique name allowed only in
// the installed mode once ControlActive is set). Reads only through guarded reads.
bool CheckAltTables(AltMode mode);

enum class AltStorage : uint8_t { kReady, kAllocationFailed, kProtectionFailed };

// The persistent block: fourteen tables filled in row order (the rows with a stock table
// keep zeros), then made read-only. Never freed once in use.
AltStorage SetUpAltStorage();

// Set right before the stateful pack's mount; never cleared.
bool ControlActive();

#ifdef VESK_TEST_SEAMS
// In place of the shipped rows (null: the shipped rows again).
void UseAltRowsForTests(const AltTableRow* rows);
// No storage, not installed, ControlActive clear; a block already made is left to the host.
void ForgetAltStateForTests();
// ControlActive as the costume events' tests need it.
void SetControlActiveForTests(bool on);
#endif

}  // namespace vesk::extra
