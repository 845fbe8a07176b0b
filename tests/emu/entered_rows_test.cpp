// The rows of this folder's convention table whose "Entered by" names this test: each
// function entered as its caller enters it, from its row's convention and stack bytes
// (every stack argument a pointer to zeroed memory of its own, `this` in ECX for
// this-call and fastcall), on the path such inputs take. Its return must remove the
// row's bytes (none for cdecl) and leave EBX, ESI, EDI and EBP as they were.
#include <string>
#include <vector>

#include "tests/emu/stand_ins.h"
#include "tests/emu/table_rows.h"

namespace emu {
namespace {

constexpr char kThisTest[] = "`EnteredRowsTest.EachRemovesItsRowsBytesAndKeepsTheCalleeSavedRegisters`";
constexpr size_t kScratch = 0x400;

std::vector<TableRow> RowsOfThisTest() { return RowsEnteredBy(kThisTest); }

class EnteredRowsTest : public X86Test, public ::testing::WithParamInterface<TableRow> {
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
  const TableRow& row = GetParam();
  ASSERT_FALSE(row.given.interface) << "an interface method is entered through its interface's method type";
  std::vector<uint64_t> arguments;
  for (uint32_t i = 0; i < row.CallerBytes() / 4; ++i) arguments.push_back(m.Alloc(kScratch));
  WriteRegisters(m, kMarkers);
  if (row.ThisInEcx()) m.Set(UC_X86_REG_ECX, m.Alloc(kScratch));
  m.Call(m.Function(row.name), arguments);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4 + row.CalleeRemoves());
  ExpectCalleeSavedKept(m, kMarkers);
}

TEST(EnteredRowsTable, NamesRowsForTheEntryTest) { EXPECT_FALSE(RowsOfThisTest().empty()); }

INSTANTIATE_TEST_SUITE_P(Rows, EnteredRowsTest, ::testing::ValuesIn(RowsOfThisTest()),
                         [](const ::testing::TestParamInfo<TableRow>& info) { return info.param.name; });

}  // namespace
}  // namespace emu
