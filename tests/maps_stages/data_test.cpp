// The stage pack's tables: the pointer fix-up as a table of cases, a whole generated
// ExtraStages.kvsd loaded, and damaged ones refused.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "common/host/host_address.h"
#include "maps/extra_stages/core/stage_data.h"
#include "tests/maps_stages/stages_fixture.h"

namespace TarnMaps::ExtraStages {
namespace {

using stagetest::StagesRun;

// Four bytes per word through PutU32, for both tables and offset lists.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> bytes;
  for (uint32_t word : words) vesk::kvsdtest::PutU32(bytes, word);
  return bytes;
}

// The memcpy allows unaligned offsets; callers keep at + 4 within the span.
uint32_t WordAt(std::span<const uint8_t> bytes, size_t at) {
  uint32_t value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// Offsets are read as 4-byte entries. The table word at each offset is an index: 0 stays null, and
// n from 1 to the pool size becomes pool + n - 1. So index 1 becomes 0x10000 and index 50 becomes
// 0x10031. An entry needs 4 bytes inside the table, so offset 9 in a 12-byte table stops the
// conversion and reports 9.
TEST(FixUpPointers, IndicesBecomePoolAddressesInsideTheTableAndPool) {
  constexpr uint32_t kPool = 0x10000;
  constexpr uint32_t kPoolSize = 50;
  struct Case {
    std::vector<uint8_t> table;
    std::vector<uint8_t> offsets;
    FixUpStatus status;
    uint32_t stoppedAt;
    std::vector<uint8_t> after;
  } cases[] = {
      // index 1 is the pool's first byte, 0 stays null, the last field of the table counts
      {Words({1, 0, 50}), Words({0, 4, 8}), FixUpStatus::Done, 0, Words({kPool, 0, kPool + 49})},
      // one byte further than the last field: refused, the fields before it are fixed up
      {Words({1, 2, 3}), Words({0, 9}), FixUpStatus::OffsetBeyondTable, 9, Words({kPool, 2, 3})},
      {Words({1, 2, 3}), Words({0xFFFFFFFE}), FixUpStatus::OffsetBeyondTable, 0xFFFFFFFE, Words({1, 2, 3})},
      // an index equal to the pool size is beyond it
      {Words({51, 2}), Words({0}), FixUpStatus::StringOutOfRange, 0, Words({51, 2})},
      // a trailing partial entry and a list shorter than one entry are not entries
      {Words({5, 6}), {4, 0, 0, 0, 9, 9}, FixUpStatus::Done, 0, Words({5, kPool + 5})},
      {Words({5, 6}), {0, 0, 0}, FixUpStatus::Done, 0, Words({5, 6})},
  };
  // Each case checks the status, the reported offset and the table afterwards, which shows how far
  // the conversion got before stopping.
  for (Case& c : cases) {
    const FixUpResult result = FixUpPointers(c.table, c.offsets, kPool, kPoolSize);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.offset, c.stoppedAt);
    EXPECT_EQ(c.table, c.after);
  }
  std::vector<uint8_t> table = Words({1});
  // With a pool size of 0, even index 1 is out of range.
  EXPECT_EQ(FixUpPointers(table, Words({0}), 0, 0).status, FixUpStatus::StringOutOfRange);  // no pool
}

// An installer that always succeeds, so these tests turn only on the pack.
bool InstallAccepted() { return true; }

// The first log line names the pack that was loaded. Tables without names must match the generated
// bytes. In name tables, each 4-byte field must be 0 for an empty name, or else a host address
// whose C string equals the name.
TEST_F(StagesRun, AGeneratedPackFillsAllTablesAndPointsNamesIntoThePool) {
  stagepack::Pack pack = stagepack::MakePack();
  WritePack(pack.Image());
  ASSERT_EQ(Run(&InstallAccepted), InstallerState::Installed);
  EXPECT_EQ(LogTexts().at(0), "PS4 data loaded from maps\\VeskStages\\ExtraStages.kvsd.");

  size_t tables = 0;
  for (const stagepack::Table& table : stagepack::Tables()) {
    // The running counter doubles as the StageTable value, so the test depends on Tables() listing
    // tables in the enum's order.
    const std::span<uint8_t> loaded = TableBytes(static_cast<StageTable>(tables++));
    ASSERT_EQ(loaded.size(), table.size) << table.name;
    if (!stagepack::IsNameTable(table.name)) {
      EXPECT_TRUE(std::equal(loaded.begin(), loaded.end(), pack.bytes[table.name].begin())) << table.name;
      continue;
    }
    const std::vector<std::string>& names = pack.names[table.name];
    for (size_t field = 0; field < names.size(); ++field) {
      const uint32_t address = WordAt(loaded, 4 * field);
      if (names[field].empty()) {
        EXPECT_EQ(address, 0u) << table.name;
        continue;
      }
      ASSERT_NE(address, 0u) << table.name;
      EXPECT_STREQ(reinterpret_cast<const char*>(vesk::HostPointer(address)), names[field].c_str()) << table.name;
    }
  }
  EXPECT_EQ(tables, 61u);
}

// Every damaged pack ends in state 2 with one exact last log line. Each case builds a new pack
// because its lambda changes it.
TEST_F(StagesRun, ADamagedPackIsRefusedWithItsLine) {
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>(stagepack::Pack&)> image;
    const char* line;
  } cases[] = {
      {"a byte after the last block",
       [](stagepack::Pack& p) {
         std::vector<uint8_t> image = p.Image();
         image.push_back(0);
         return image;
       },
       "Refused: maps\\VeskStages\\ExtraStages.kvsd missing or invalid (stage pack data)."},
      {"a table one byte short",
       [](stagepack::Pack& p) {
         p.Find("TITANOps")->data.pop_back();
         return p.Image();
       },
       "Refused: ExtraStages.kvsd table TITANOps missing or of another size."},
      {"a table missing",
       [](stagepack::Pack& p) {
         // Dropping the last letter means no table of the expected name is found.
         p.Find("FireworksAmbientSoundRows")->name = "FireworksAmbientSoundRow";
         return p.Image();
       },
       "Refused: ExtraStages.kvsd table FireworksAmbientSoundRows missing or of another size."},
      {"an index one past the pool",
       [](stagepack::Pack& p) {
         // Indices run from 1 to the pool size, so size + 1 is the first invalid one; it is
         // written into the third name field.
         stagepack::PutU32At(p.Find("AZUCHI1Names")->data, 8,
                             static_cast<uint32_t>(p.Find("chaines")->data.size() + 1));
         return p.Image();
       },
       "Refused: ExtraStages.kvsd string out of range."},
      {"a pointer offset one byte past its table",
       [](stagepack::Pack& p) {
         // Adds offset 449 to the pointer list: 449 + 4 = 453 exceeds the table's 452 bytes.
         vesk::kvsdtest::PutU32(p.Find("FIREWORKSNames.ptr")->data, 449);
         return p.Image();
       },
       "Refused: ExtraStages.kvsd table FIREWORKSNames pointer offset 449 beyond its 452 bytes."},
  };
  for (Case& c : cases) {
    stagepack::Pack pack = stagepack::MakePack();
    WritePack(c.image(pack));
    EXPECT_EQ(Run(&InstallAccepted), InstallerState::Refused) << c.what;
    EXPECT_EQ(ExtraStagesState(), 2) << c.what;
    EXPECT_EQ(LastLogText(), c.line) << c.what;
  }
  // A missing pack gives the same refusal line as one with a trailing byte.
  std::filesystem::remove(game.Path() / stagetest::kPackFile);
  EXPECT_EQ(Run(&InstallAccepted), InstallerState::Refused);
  EXPECT_EQ(LastLogText(), "Refused: maps\\VeskStages\\ExtraStages.kvsd missing or invalid (stage pack data).");
}

}  // namespace
}  // namespace TarnMaps::ExtraStages
