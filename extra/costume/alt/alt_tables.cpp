/*
 * Installs alternate id tables into host slots. Each row names a slot and a first id; rows with no
 * stock table get a table of consecutive ids in a read-only block that SetUpAltStorage builds
 * once. InstallAlternateTables checks that the stock state matches, exchanges each such slot's
 * null for its table, undoes every exchange made if one fails, and checks the installed state.
 * RollbackAlternateTables sets those slots back to null. Once control is active, asset names may
 * also match through their unique-name records.
 */
#include "extra/costume/alt/alt_tables.h"

#include <windows.h>

#include <atomic>
#include <cstring>

#include "common/code/code_patch.h"
#include "common/host/host_address.h"
#include "extra/costume/glue/costume_seams.h"
#include "extra/costume/glue/glue_state.h"
#include "extra/costume/glue/runtime_glue.h"
#include "extra/kit/host_access.h"
#include "extra/kit/kit_memory.h"

namespace vesk::extra {
namespace {

// The stored names are the supported host's own keys for these resources (50 to 63
// characters): data that only the game gives, not filled in here.
constexpr AltTableRow kShippedRows[kAltRows] = {
    {"MARIE_DLCU_028", 0xBB48B0, 0, 5498, {}},    {"MOMIJI_DLCU_032", 0xBB10D0, 0, 5322, {}},
    {"HELENA_DLCU_032", 0xB991B0, 0, 4442, {}},   {"KOKORO_DLCU_032", 0xB9CCE8, 0xB9BCA8, 4552, {}},
    {"CHRISTIE_DLCU_032", 0xBA857C, 0, 4992, {}}, {"LISA_DLCU_032", 0xBA4EC0, 0xBA41D8, 4882, {}},
    {"KASUMI_DLCU_032", 0xB96810, 0, 4332, {}},   {"RACHEL_DLCU_032", 0xBB28D0, 0, 5432, {}},
    {"NYOTENGU_DLCU_028", 0xBB8AC4, 0, 5960, {}}, {"MILA_DLCU_032", 0xBADCD0, 0, 5212, {}},
    {"AYANE_DLCU_032", 0xBA28B4, 0, 4772, {}},    {"HITOMI_DLCU_032", 0xBAA9F8, 0, 5102, {}},
    {"HONOKA_DLCU_017", 0xBB9B38, 0, 6363, {}},   {"PHASE4_DLCU_028", 0xBB63C0, 0, 5608, {}},
    {"LEIFANG_DLCU_032", 0xB9FF40, 0, 4662, {}},  {"TINA_DLCU_032", 0xB9277C, 0, 4222, {}},
};

// tables hold the block addresses as host pointers; installed and controlActive are atomics so
// that validation can read them from any thread.
struct AltState {
  void* block = nullptr;
  uint32_t tables[kAltRows] = {};  // the row's table in the block; 0 for the rows with a stock table
  std::atomic<bool> installed{false};
  std::atomic<uint32_t> controlActive{0};
};

AltState g_alt;
#ifdef VESK_TEST_SEAMS
std::atomic<const AltTableRow*> g_testRows{nullptr};
#endif

// Rows with a stock table keep it; only rows without one get a table from the block.
bool Published(const AltTableRow& row) { return row.stockTable == 0; }

uintptr_t SlotOf(const AltTableRow& row) { return GlueHostAt(row.slot); }

// The bytes of text and its terminating zero lie at pointer.
bool StoredNameIs(uint32_t pointer, const char* text) {
  // The terminator is compared as well, so a stored name that merely starts with text does not
  // match: "AB" against stored "ABC" compares '\0' with 'C' and fails.
  const size_t n = std::strlen(text) + 1;
  return RangeAccessible(pointer, n, false) && BytesAt(pointer, text, n);
}

bool TableHoldsIds(uint32_t table, const AltTableRow& row) {
  // Example: firstId 5498 means the table must start 5498, 5499, 5500 and so on, one id per entry.
  uint32_t ids[kAltIdsPerRow];
  for (size_t k = 0; k < kAltIdsPerRow; ++k) ids[k] = row.firstId + static_cast<uint32_t>(k);
  return RangeAccessible(table, sizeof ids, false) && BytesAt(table, ids, sizeof ids);
}

uint32_t ExpectedSlot(const AltTableRow& row, size_t index, AltMode mode) {
  // A row with a stock table must point at it in either mode; an own-table row must be null before
  // install and its block table after.
  if (!Published(row)) return static_cast<uint32_t>(GlueHostAt(row.stockTable));
  return mode == AltMode::kInstalled ? g_alt.tables[index] : 0;
}

bool RowMatches(const AltTableRow& row, size_t index, AltMode mode, bool allowUnique) {
  uint32_t value = 0;
  if (!ReadHostU32(SlotOf(row), value) || value != ExpectedSlot(row, index, mode)) return false;
  // A null slot has no table to read, so only the ids' names are checked.
  if (value != 0 && !TableHoldsIds(value, row)) return false;
  for (size_t k = 0; k < kAltIdsPerRow; ++k) {
    if (!AssetNameMatches(row.firstId + static_cast<uint32_t>(k), row.names[k], allowUnique)) return false;
  }
  return true;
}

bool BothReported(ProtectedPointer::Outcome outcome) {
  return outcome.exchanged != 0 && outcome.protectionRestored != 0;
}

// Each noted row's slot back to null, newest first; true when every undo reported both.
bool UndoExchanges(const size_t* noted, size_t count) {
  const auto rows = AltTableRows();
  bool complete = true;
  // Counts down from count - 1 to 0, undoing the newest exchange first.
  for (size_t i = count; i-- > 0;) {
    const size_t r = noted[i];
    // The call comes before && so that every noted row is still attempted after one fails.
    complete = BothReported(ProtectedPointer::Exchange(SlotOf(rows[r]), 0, g_alt.tables[r])) && complete;
  }
  return complete;
}

}  // namespace

std::span<const AltTableRow, kAltRows> AltTableRows() {
#ifdef VESK_TEST_SEAMS
  if (const AltTableRow* rows = g_testRows.load()) return std::span<const AltTableRow, kAltRows>(rows, kAltRows);
#endif
  return kShippedRows;
}

bool AssetNameMatches(uint32_t id, const char* name, bool allowUnique) {
  // An id above the limit or a null name never matches, before any host memory is read.
  if (id > kMaxResourceId || name == nullptr) return false;
  uint32_t stored = 0;
  if (!ReadHostU32(GlueHostAt(GameAssetTable + id * kAssetEntrySize), stored)) return false;
  if (StoredNameIs(stored, name)) return true;
  if (!allowUnique) return false;
  // Only when allowed: the stored name may instead be the unique name recorded for this id,
  // provided that record's native name is the expected one.
  const UniqueNameRecord* record = CostumeSeamTable.findUniqueName(id, kStatefulPack);
  if (record == nullptr || record->nativeName == nullptr || std::strcmp(record->nativeName, name) != 0 ||
      record->uniqueName == nullptr)
    return false;
  return StoredNameIs(stored, record->uniqueName);
}

bool CheckAltTables(AltMode mode) {
  // Unique names count only once the tables are installed and control is active.
  const bool allowUnique = mode == AltMode::kInstalled && ControlActive();
  const auto rows = AltTableRows();
  for (size_t i = 0; i < kAltRows; ++i) {
    if (!RowMatches(rows[i], i, mode, allowUnique)) return false;
  }
  return true;
}

AltStorage SetUpAltStorage() {
  // Built once; later calls reuse the block.
  if (g_alt.block != nullptr) return AltStorage::kReady;
  void* block = AllocateCodeBlock(kAltBlockSize);
  if (block == nullptr) return AltStorage::kAllocationFailed;
  const auto rows = AltTableRows();
  uint32_t tables[kAltRows] = {};
  for (size_t i = 0; i < kAltRows; ++i) {
    if (!Published(rows[i])) continue;
    const uintptr_t table = reinterpret_cast<uintptr_t>(block) + i * kAltTableBytes;
    auto* ids = reinterpret_cast<uint32_t*>(table);
    // The ids are written before the block is made read-only.
    for (size_t k = 0; k < kAltIdsPerRow; ++k) ids[k] = rows[i].firstId + static_cast<uint32_t>(k);
    ToHostPointer(table, &tables[i]);
  }
  DWORD old = 0;
  // On failure the block is freed and g_alt is not touched, so a later call starts over.
  if (!VirtualProtect(block, kAltBlockSize, PAGE_READONLY, &old)) {
    FreeCodeBlock(block);
    return AltStorage::kProtectionFailed;
  }
  // g_alt changes only after the block is complete and protected, so no half-built table is ever
  // published.
  std::memcpy(g_alt.tables, tables, sizeof tables);
  g_alt.block = block;
  return AltStorage::kReady;
}

bool ControlActive() { return g_alt.controlActive.load() != 0; }

#ifdef VESK_TEST_SEAMS
void UseAltRowsForTests(const AltTableRow* rows) { g_testRows.store(rows); }

void SetControlActiveForTests(bool on) { g_alt.controlActive.store(on ? 1 : 0); }

void ForgetAltStateForTests() {
  g_alt.block = nullptr;
  std::memset(g_alt.tables, 0, sizeof g_alt.tables);
  g_alt.installed.store(false);
  g_alt.controlActive.store(0);
}
#endif

namespace RuntimeGlue {

bool ValidateAlternateTables() {
  // Nothing is checked until the glue is prepared.
  if (!Glue().prepared.load()) return false;
  return CheckAltTables(g_alt.installed.load() ? AltMode::kInstalled : AltMode::kStock);
}

bool InstallAlternateTables() {
  if (g_alt.installed.load()) return CheckAltTables(AltMode::kInstalled);
  if (!RendererArmed() || !CheckAltTables(AltMode::kStock)) return false;
  const auto rows = AltTableRows();
  size_t noted[kAltRows];
  size_t count = 0;
  for (size_t i = 0; i < kAltRows; ++i) {
    if (!Published(rows[i])) continue;
    const ProtectedPointer::Outcome outcome = ProtectedPointer::Exchange(SlotOf(rows[i]), g_alt.tables[i], 0);
    // A row is noted as soon as its pointer was exchanged, even if restoring the protection then
    // failed, so the undo covers it.
    if (outcome.exchanged != 0) noted[count++] = i;
    if (BothReported(outcome)) continue;
    GlueLog(UndoExchanges(noted, count)
                ? "Stateful refused before mount: ALT exchange/protection failed; pointers rolled back."
                : "Stateful refused before mount: incomplete ALT rollback; persistent storage retained; restart "
                  "required.");
    return false;
  }
  // Set before the check, because RollbackAlternateTables does nothing while installed is false.
  g_alt.installed.store(true);
  if (!CheckAltTables(AltMode::kInstalled)) {
    RollbackAlternateTables();
    return false;
  }
  GlueLog("Stateful ALT commit complete: 14 null pointers populated; 2 existing pointers unchanged.");
  return true;
}

void RollbackAlternateTables() {
  // Only own-table rows are exchanged back; if any exchange does not report both steps, installed
  // stays true.
  if (!g_alt.installed.load()) return;
  const auto rows = AltTableRows();
  bool complete = true;
  for (size_t i = 0; i < kAltRows; ++i) {
    if (!Published(rows[i])) continue;
    complete = BothReported(ProtectedPointer::Exchange(SlotOf(rows[i]), 0, g_alt.tables[i])) && complete;
  }
  if (!complete) {
    GlueLog("Stateful ALT rollback incomplete; persistent storage retained; restart required.");
    return;
  }
  g_alt.installed.store(false);
  GlueLog("Stateful ALT pointers rolled back before archive mount; page protections restored.");
}

bool ActivateControlBeforeMount() {
  // The installed state is checked again right before the flag is set.
  if (!g_alt.installed.load() || !RendererArmed() || !CheckAltTables(AltMode::kInstalled)) return false;
  // No function in this file outside the test seams clears the flag.
  g_alt.controlActive.exchange(1);
  GlueLog(
      "Stateful control activated immediately before990016 native mount; retained after any partial mount "
      "failure.");
  return true;
}

}  // namespace RuntimeGlue
}  // namespace vesk::extra
