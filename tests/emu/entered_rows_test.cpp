// The rows of this folder's convention table whose "Entered by" names this test: each
// function entered as its caller enters it, from its row's convention and stack bytes
// (every stack argument a pointer to zeroed memory of its own, `this` in ECX for
// this-call and fastcall), on the path such inputs take. Its return must remove the
// row's bytes (none for cdecl) and leave EBX, ESI, EDI and EBP as they were.
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/emu/stand_ins.h"

namespace emu {
namespace {

constexpr char kThisTest[] = "`EnteredRowsTest.EachRemovesItsRowsBytesAndKeepsTheCalleeSavedRegisters`";
constexpr size_t kScratch = 0x400;

struct Row {
  std::string name, convention;
  uint32_t bytes;
};

// The text between the first pair of backquotes of a cell.
std::string Quoted(const std::string& cell) {
  const size_t open = cell.find('`');
  const size_t close = open == std::string::npos ? open : cell.find('`', open + 1);
  return close == std::string::npos ? "" : cell.substr(open + 1, close - open - 1);
}

std::vector<Row> RowsOfThisTest() {
  std::ifstream readme(VESK_EMU_README);
  std::vector<Row> rows;
  std::string line;
  while (std::getline(readme, line)) {
    std::vector<std::string> cells;
    std::stringstream split(line);
    for (std::string cell; std::getline(split, cell, '|');) cells.push_back(cell);
    // "| name | file | convention | bytes | entered by |": six pieces after the split.
    if (cells.size() < 6 || cells[5].find(kThisTest) == std::string::npos) continue;
    std::stringstream convention(cells[3]), bytes(cells[4]);
    Row row{Quoted(cells[1]), "", 0};
    convention >> row.convention;
    bytes >> row.bytes;
    rows.push_back(row);
  }
  return rows;
}

void PrintTo(const Row& row, std::ostream* out) { *out << row.name << " (" << row.convention << ", " << row.bytes << ")"; }

class EnteredRowsTest : public X86Test, public ::testing::WithParamInterface<Row> {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    WriteHostHeaders(m);
    m.Call("SetHostBase", {kHostBase});
    m.Call("SetExtraStagesHostBase", {kHostBase});
    m.Call("SetCostumeHostBase", {kHostBase});
  }
};

TEST_P(EnteredRowsTest, EachRemovesItsRowsBytesAndKeepsTheCalleeSavedRegisters) {
  const Row& row = GetParam();
  std::vector<uint64_t> arguments;
  for (uint32_t i = 0; i < row.bytes / 4; ++i) arguments.push_back(m.Alloc(kScratch));
  WriteRegisters(m, kMarkers);
  if (row.convention == "thiscall" || row.convention == "fastcall") m.Set(UC_X86_REG_ECX, m.Alloc(kScratch));
  m.Call(m.Function(row.name), arguments);
  const uint64_t removed = row.convention == "cdecl" ? 0 : row.bytes;
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4 + removed);
  ExpectCalleeSavedKept(m, kMarkers);
}

TEST(EnteredRowsTable, NamesRowsForTheEntryTest) { EXPECT_FALSE(RowsOfThisTest().empty()); }

INSTANTIATE_TEST_SUITE_P(Rows, EnteredRowsTest, ::testing::ValuesIn(RowsOfThisTest()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
}  // namespace emu
