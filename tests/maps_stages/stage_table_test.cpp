// The compiled-in console stage rows against the fake host's stock tables, and the
// digest acceptance with its alternates.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/host/host_address.h"
#include "maps/extra_stages/core/stage_table.h"
#include "testsupport/fake_host.h"
#include "testsupport/fake_stages.h"

namespace TarnMaps::ExtraStages {
namespace {

namespace stock = vesk::test::stages;

// Lays the stock stage tables on the fake host first, then checks each compiled-in row against the
// host's entries at that row's host stage id: the stage-row bytes, the controller pointer and the
// audio word.
TEST(ConsoleStageRows, StockEntriesAreWhatTheStockHostHolds) {
  stock::WriteStockStageTables();
  const uintptr_t base = vesk::HostBase();
  size_t files = 0;
  for (const ConsoleStageRow& row : ConsoleStageRows()) {
    const uint32_t id = row.hostStageId;
    // Row n of the host's stage-row table starts at kStageRowBytes times n, so the stored stock
    // row must match that many bytes there exactly.
    EXPECT_EQ(std::memcmp(vesk::test::Host(stock::GameStageRows + stock::kStageRowBytes * id), row.stockStageRow,
                          stock::kStageRowBytes),
              0)
        << row.name;
    EXPECT_EQ(StockControllerAddress(row.stockController, base),
              vesk::HostPointer(vesk::test::ReadHostU32(stock::GameStageControllers + 4 * id)))
        << row.name;
    EXPECT_EQ(row.stockAudioEntry, vesk::test::ReadHostU32(stock::GameStageAudioTable + 4 * id)) << row.name;
    // A row has one extras entry exactly when it lists 16 files, and none otherwise.
    EXPECT_EQ(row.extrasCount, row.fileCount == 16 ? 1u : 0u) << row.name;
    files += row.fileCount;
  }
  // The file counts of all rows together must come to 58.
  EXPECT_EQ(files, 58u);
}

TEST(ConsoleStageRows, FilesFollowTheStageNameWithTheirTypesAndSlots) {
  // Rows are reached by position: index 3 must be TITAN, and index 0 holds the FIREWORKS paths.
  const ConsoleStageRow& titan = ConsoleStageRows()[3];
  ASSERT_STREQ(titan.name, "TITAN");
  EXPECT_STREQ(titan.files[13].path, "maps\\PS4Stages\\TITAN\\TITAN_EXTRA0.TMC");
  EXPECT_EQ(titan.files[13].resourceType, 27u);
  EXPECT_EQ(titan.fileSlots[13], 100u);
  EXPECT_EQ(titan.files[13].size, 1469840u);
  const ConsoleStageRow& fireworks = ConsoleStageRows()[0];
  EXPECT_STREQ(fireworks.files[12].path, "maps\\PS4Stages\\FIREWORKS\\FIREWORKS.XWS");
  EXPECT_EQ(fireworks.fileSlots[12], 200u);
  EXPECT_EQ(fireworks.files[4].resourceType, 30u);  // .CHARDATPC takes word 5: word 4 has no file
  EXPECT_EQ(fireworks.fileSlots[4], 5u);
  EXPECT_EQ(fireworks.fileCount, 13u);
  // With 13 files in use, slot 13 lies past the end of the FIREWORKS list and its path stays null.
  EXPECT_EQ(fireworks.files[13].path, nullptr);
}

// A record with its own digest a takes a and the unconditional alternate b, but not the
// conditional c; the record with an empty digest takes c, yet an empty digest is refused; a size
// one byte short, or a path differing only in letter case, takes no alternate.
TEST(AlternateDigests, KeyedBySizeAndPath) {
  const std::string a(64, 'a'), b(64, 'b'), c(64, 'c');
  const char* tmcl = "maps\\PS4Stages\\FIREWORKS\\FIREWORKS.TMCL";
  const AlternateDigest alternates[] = {
      {tmcl, 65889024, b.c_str(), false},
      {tmcl, 65889024, c.c_str(), true},  // only while the record carries the table's own digest
  };
  const ConsoleStageFile table{tmcl, 28, 65889024, ""};  // the table's digest is not recorded (empty)
  const ConsoleStageFile own{tmcl, 28, 65889024, a.c_str()};
  const ConsoleStageFile smaller{tmcl, 28, 65889023, a.c_str()};
  const ConsoleStageFile elsewhere{"maps\\PS4Stages\\FIREWORKS\\fireworks.tmcl", 28, 65889024, a.c_str()};
  struct Case {
    const ConsoleStageFile* record;
    const char* digest;
    bool accepted;
  } cases[] = {
      {&own, a.c_str(), true},    {&own, b.c_str(), true},     {&own, c.c_str(), false},
      {&table, c.c_str(), true},  {&table, "", false},         {&smaller, b.c_str(), false},
      {&elsewhere, b.c_str(), false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(AcceptDigestFrom(alternates, *k.record, k.digest), k.accepted) << k.record->size << " " << k.digest;
  }
}

TEST(AlternateDigests, TheAzuchi2XwsAlternateIsKeyedAtASizeNoRecordHas) {
  const ConsoleStageRow& azuchi2 = ConsoleStageRows()[2];
  ASSERT_STREQ(azuchi2.files[12].path, "maps\\PS4Stages\\AZUCHI2\\AZUCHI2.XWS");
  size_t keyed = 0;
  for (const AlternateDigest& alternate : AlternateDigests()) {
    if (std::strcmp(alternate.path, azuchi2.files[12].path) != 0) continue;
    ++keyed;
    EXPECT_EQ(alternate.size, 3244032u);
    EXPECT_NE(alternate.size, azuchi2.files[12].size);
  }
  EXPECT_EQ(keyed, 1u);
  // Seven alternates exist in all, and exactly one is keyed to the AZUCHI2 XWS path, at a size its
  // record does not carry.
  EXPECT_EQ(AlternateDigests().size(), 7u);
}

// A zero controller stays zero whatever the base; a nonzero one is mapped as the worked pair
// shows, 0xD20330 with base 0x400000 giving 0x670330.
TEST(StockController, NullOrTheHostOffsetBehindTheBias) {
  EXPECT_EQ(StockControllerAddress(0, 0x400000), 0u);
  EXPECT_EQ(StockControllerAddress(0xD20330, 0x400000), 0x670330u);
}

}  // namespace
}  // namespace TarnMaps::ExtraStages
