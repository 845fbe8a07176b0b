// The alternate costume tables in the fake host: the check of slots, tables and names,
// publication of the fourteen tables, their undo and ControlActive.
#include "extra/costume/alt/alt_tables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "extra/costume/glue/costume_seams.h"
#include "extra/costume/glue/runtime_glue.h"
#include "tests/extra_costume_glue/glue_host.h"
#include "testsupport/fake_host.h"

namespace vesk::extra::test {
namespace {

using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;

// The host's asset table of 16-byte records, whose first word StoreName sets to the resource's
// name.
constexpr uint32_t kAssetTable = 0xDDACF0;
// Sixteen rows: fourteen null slots get tables and the two stock slots, rows 3 and 5, are kept.
constexpr char kCommitLine[] =
    "Stateful ALT commit complete: 14 null pointers populated; 2 existing pointers unchanged.";

const AltTableRow& Row(size_t i) { return TestAltRows()[i]; }

// Rows 3 and 5 are the only rows whose slot holds a stock table on the stock host.
bool HasStock(size_t i) { return i == 3 || i == 5; }

// The ids of a table in our own memory or the host's.
std::vector<uint32_t> Ids(uint32_t table) {
  // The table address is read as a pointer in this process, where the fake host's memory and the
  // published tables both lie.
  const auto* words = reinterpret_cast<const uint32_t*>(uintptr_t{table});
  return std::vector<uint32_t>(words, words + kAltIdsPerRow);
}

std::vector<uint32_t> RowIds(size_t i) {
  std::vector<uint32_t> ids;
  // A published table must hold the row's ids in order, starting at firstId.
  for (uint32_t k = 0; k < kAltIdsPerRow; ++k) ids.push_back(Row(i).firstId + k);
  return ids;
}

uint32_t Slot(size_t i) { return ReadHostU32(Row(i).slot); }

class AltTables : public GlueTest {
 protected:
  void Arm() {
    // Publication needs the armed renderer; the log is cleared so a test sees only the lines its
    // own calls wrote.
    ASSERT_TRUE(PrepareHost());
    ASSERT_TRUE(RuntimeGlue::ArmRenderer());
    ClearLines();
  }
  void ExpectStock() {
    for (size_t i = 0; i < kAltRows; ++i) EXPECT_EQ(Slot(i), HasStock(i) ? At(Row(i).stockTable) : 0u) << i;
  }
};

TEST_F(AltTables, TheStockHostPassesTheCheck) {
  ASSERT_TRUE(PrepareHost());
  // The stock host passes only the stock check, and validation before any install uses that check.
  EXPECT_TRUE(CheckAltTables(AltMode::kStock));
  EXPECT_FALSE(CheckAltTables(AltMode::kInstalled));
  EXPECT_TRUE(RuntimeGlue::ValidateAlternateTables());
}

TEST_F(AltTables, ANullStockSlotOrASetSlotFailsTheCheckAndNothingIsPublished) {
  struct Case {
    size_t row;
    uint32_t value;
  };
  // The stock slots of rows 3 and 5 nulled, row 0 given a table's address, and row 15 a stray
  // value.
  const Case cases[] = {{3, 0}, {5, 0}, {0, At(0xB9BCA8)}, {15, 0x1000}};
  for (const Case& c : cases) {
    // Each case starts from forgotten state and freshly laid tables, so only the one changed slot
    // differs.
    RuntimeGlue::ForgetStateForTests();
    LayAltTables();
    WriteHostU32(Row(c.row).slot, c.value);
    EXPECT_FALSE(PrepareHost()) << c.row;
    EXPECT_FALSE(CheckAltTables(AltMode::kStock)) << c.row;
    EXPECT_FALSE(RuntimeGlue::InstallAlternateTables()) << c.row;
    for (size_t i = 0; i < kAltRows; ++i) {
      if (i == c.row) continue;
      EXPECT_EQ(Slot(i), HasStock(i) ? At(Row(i).stockTable) : 0u) << c.row << " " << i;
    }
    // The refused install leaves even the changed slot as the case wrote it.
    EXPECT_EQ(Slot(c.row), c.value);
  }
}

TEST_F(AltTables, AStockTableWithOtherIdsOrAnotherNameFailsTheCheck) {
  ASSERT_TRUE(PrepareHost());
  // One word inside row 3's stock table changed, so its ids no longer match.
  WriteHostU32(Row(3).stockTable + 4, 1);
  EXPECT_FALSE(CheckAltTables(AltMode::kStock));
  LayAltTables();
  static const char other[] = "NATIVE_OTHER";
  // Row 9's eighth id is given a name other than the stock one.
  WriteHostU32(kAssetTable + 16 * (Row(9).firstId + 7), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(other)));
  EXPECT_FALSE(CheckAltTables(AltMode::kStock));
}

TEST_F(AltTables, PublicationFillsTheFourteenNullSlotsWithReadOnlyTables) {
  Arm();
  ASSERT_TRUE(RuntimeGlue::InstallAlternateTables());
  EXPECT_EQ(LoggedLines(), std::vector<std::string>{kCommitLine});
  for (size_t i = 0; i < kAltRows; ++i) {
    if (HasStock(i)) {
      EXPECT_EQ(Slot(i), At(Row(i).stockTable));
      continue;
    }
    ASSERT_NE(Slot(i), 0u) << i;
    EXPECT_EQ(Ids(Slot(i)), RowIds(i)) << i;
    MEMORY_BASIC_INFORMATION info{};
    VirtualQuery(reinterpret_cast<const void*>(uintptr_t{Slot(i)}), &info, sizeof info);
    // Each published table lies on a read-only page.
    EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_READONLY));
  }
  EXPECT_TRUE(CheckAltTables(AltMode::kInstalled));
  EXPECT_FALSE(CheckAltTables(AltMode::kStock));
  EXPECT_TRUE(RuntimeGlue::ValidateAlternateTables());
  // A second install succeeds because the installed check passes; the tables are not published
  // again.
  EXPECT_TRUE(RuntimeGlue::InstallAlternateTables());  // already: the installed check
}

TEST_F(AltTables, PublicationNeedsTheArmedRenderer) {
  ASSERT_TRUE(PrepareHost());
  EXPECT_FALSE(RuntimeGlue::InstallAlternateTables());
  ExpectStock();
}

TEST_F(AltTables, AFailedExchangeUndoesTheEarlierOnesNewestFirst) {
  // Rows 0..15 without 3 and 5 are exchanged in order; the k-th exchange's slot lies in a
  // page whose protection is not a data protection, so that exchange fails.
  for (size_t failing : {0u, 6u, 15u}) {
    // The host is rebuilt from scratch each time so every case begins from stock slots.
    RuntimeGlue::ForgetStateForTests();
    LayRuntimeSignatures();
    LayScriptRuleSites();
    LayAltTables();
    MemoryChanged();
    Arm();
    ProtectHostPage(Row(failing).slot, PAGE_EXECUTE_READ);
    EXPECT_FALSE(RuntimeGlue::InstallAlternateTables()) << failing;
    // The protection is given back so the slots can be read and the next case can write them.
    ProtectHostPage(Row(failing).slot, PAGE_READWRITE);
    EXPECT_EQ(LoggedLines(),
              std::vector<std::string>{
                  "Stateful refused before mount: ALT exchange/protection failed; pointers rolled back."})
        << failing;
    ExpectStock();
    EXPECT_TRUE(CheckAltTables(AltMode::kStock));
  }
}

TEST_F(AltTables, RollbackTakesTheTablesBackOut) {
  Arm();
  // Rollback with nothing installed writes no line.
  RuntimeGlue::RollbackAlternateTables();  // nothing installed: nothing said
  EXPECT_TRUE(LoggedLines().empty());
  ASSERT_TRUE(RuntimeGlue::InstallAlternateTables());
  RuntimeGlue::RollbackAlternateTables();
  ExpectStock();
  EXPECT_EQ(LoggedLines().back(), "Stateful ALT pointers rolled back before archive mount; page protections restored.");
  EXPECT_TRUE(RuntimeGlue::ValidateAlternateTables());  // the stock check again
}

TEST_F(AltTables, AnIncompleteRollbackKeepsTheTablesInstalled) {
  Arm();
  ASSERT_TRUE(RuntimeGlue::InstallAlternateTables());
  // Row 7's slot is no longer the published table, so the rollback cannot be completed.
  WriteHostU32(Row(7).slot, 0);  // another module took one back
  RuntimeGlue::RollbackAlternateTables();
  EXPECT_EQ(LoggedLines().back(), "Stateful ALT rollback incomplete; persistent storage retained; restart required.");
  // Row 8 is still back to null even though the rollback reports itself incomplete.
  EXPECT_EQ(Slot(8), 0u);
  EXPECT_FALSE(RuntimeGlue::ValidateAlternateTables());  // still the installed check, which row 7 fails
}

// The pack's unique names of one resource, for pack 990015 and for pack 990016.
constexpr uint32_t kUniqueId = 5212;  // row 9's first id
// The stored names of resource 5212 in packs 990015 and 990016.
const char kUnique15[] = "PS4SHARED02_990015_05212";
const char kUnique16[] = "PS4SHARED02_990016_05212";
UniqueNameRecord g_records[2];

// Stands in for the name-record seam: a record only for a matching id and pack, else null.
const UniqueNameRecord* FindRecord(uint32_t id, uint32_t pack) {
  for (const UniqueNameRecord& r : g_records) {
    if (r.resourceId == id && r.pack == pack) return &r;
  }
  return nullptr;
}

void StoreName(uint32_t id, const char* name) {
  // Sets the id's asset record to point at the given name.
  WriteHostU32(kAssetTable + 16 * id, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name)));
}

TEST_F(AltTables, TheUniqueNamePassesOnlyOnceControlIsActiveAndOnlyForTheStatefulPack) {
  const char* native = AltName(kUniqueId);
  g_records[0] = {kUniqueId, 990015, native, kUnique15};
  g_records[1] = {kUniqueId, 990016, native, kUnique16};
  CostumeSeamTable.findUniqueName = FindRecord;
  Arm();
  ASSERT_TRUE(RuntimeGlue::InstallAlternateTables());

  StoreName(kUniqueId, kUnique16);
  // The pack's unique name matches only when the call allows it.
  EXPECT_FALSE(AssetNameMatches(kUniqueId, native, false));
  EXPECT_TRUE(AssetNameMatches(kUniqueId, native, true));
  // The installed check fails on the unique name until control is active.
  EXPECT_FALSE(CheckAltTables(AltMode::kInstalled));  // control not active yet
  // Activation is refused while the stored name is not the native one.
  EXPECT_FALSE(RuntimeGlue::ActivateControlBeforeMount());
  StoreName(kUniqueId, native);
  ASSERT_TRUE(RuntimeGlue::ActivateControlBeforeMount());
  EXPECT_TRUE(ControlActive());
  EXPECT_EQ(LoggedLines().back(),
            "Stateful control activated immediately before990016 native mount; retained after any partial mount "
            "failure.");

  StoreName(kUniqueId, kUnique16);
  EXPECT_TRUE(CheckAltTables(AltMode::kInstalled));
  // The unique name is accepted by the installed check only, once control is active.
  EXPECT_FALSE(CheckAltTables(AltMode::kStock));  // only the installed check allows it
  StoreName(kUniqueId, kUnique15);
  // The 990015 name is refused; only the 990016 record's name passes.
  EXPECT_FALSE(CheckAltTables(AltMode::kInstalled));
  // The record must also name the same native resource for its unique name to pass.
  g_records[1].nativeName = "NATIVE_ELSE";  // the record names another native resource
  StoreName(kUniqueId, kUnique16);
  EXPECT_FALSE(CheckAltTables(AltMode::kInstalled));
  // The native name is put back so the table holds stock names again.
  StoreName(kUniqueId, native);
}

TEST_F(AltTables, AResourceIdAbove28762NeverMatches) {
  ASSERT_TRUE(PrepareHost());
  static const char name[] = "NATIVE_LAST";
  for (uint32_t id : {28762u, 28763u}) StoreName(id, name);
  // 28762 is the highest id that can match; 28763 never does, allowed or not.
  EXPECT_TRUE(AssetNameMatches(28762, name, false));
  EXPECT_FALSE(AssetNameMatches(28763, name, false));
  EXPECT_FALSE(AssetNameMatches(28763, name, true));
  EXPECT_FALSE(AssetNameMatches(Row(0).firstId, nullptr, false));  // a name not known never matches
}

// The shipped rows are the supported host's slots, stock tables and ids; their stored
// names are the game's own data, not shipped, so the shipped check never passes.
TEST(AltTableRows, TheShippedRowsAreTheSupportedHostsWithoutNames) {
  // A null selection goes back to the shipped rows.
  UseAltRowsForTests(nullptr);
  const auto shipped = AltTableRows();
  for (size_t i = 0; i < kAltRows; ++i) {
    EXPECT_STREQ(shipped[i].label, Row(i).label) << i;
    EXPECT_EQ(shipped[i].slot, Row(i).slot) << i;
    EXPECT_EQ(shipped[i].stockTable, Row(i).stockTable) << i;
    EXPECT_EQ(shipped[i].firstId, Row(i).firstId) << i;
    // No shipped row carries a name, so the stock check cannot pass on them.
    for (const char* name : shipped[i].names) EXPECT_EQ(name, nullptr) << i;
  }
}

}  // namespace
}  // namespace vesk::extra::test
