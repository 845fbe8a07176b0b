// The rows of this folder's convention table whose Given is "interface": replacements of
// (and pointer types to) methods of the Direct3D 9, DirectInput 8, XAudio2 and Steam
// interfaces, and the SDK functions the product takes over. Each row's convention, stack
// bytes and answer must be the ones the interface's own declaration in its SDK gives the
// method behind it (interface_rows.h), and each replacement this test names is entered
// through that declaration by a compiled caller, on an object whose every method is the
// replacement, with every argument zero or pointing at zeroed memory: it must remove what
// the declaration has it remove and keep EBX, ESI, EDI and EBP.
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/emu/interface_rows.h"
#include "tests/emu/stand_ins.h"
#include "tests/emu/table_rows.h"

namespace emu {
namespace {

constexpr char kThisTest[] = "`InterfaceRowsTest.EachReplacementIsEnteredThroughItsInterfacesMethodType`";
constexpr uint32_t kTableEntries = 256;

// A template type of the SDK layer ("varies") is the method type itself, not a row to check.
std::vector<TableRow> InterfaceRows() {
  std::vector<TableRow> rows;
  for (const TableRow& row : TableRows())
    if (row.given.interface && !row.varies) rows.push_back(row);
  return rows;
}

TEST(InterfaceRowsTable, EachRowIsAsItsInterfaceDeclaresTheMethodBehindIt) {
  Machine m{Arch::X86};
  m.LoadLibrary(LibraryPath(Arch::X86));
  const std::vector<TableRow> rows = InterfaceRows();
  ASSERT_FALSE(rows.empty());
  for (const TableRow& row : rows) {
    const char* method = InterfaceMethodOfRow(row.file, row.name);
    EXPECT_NE(method, nullptr) << row.name << " of " << row.file << ": no interface method named for it";
    if (method == nullptr) continue;
    const InterfaceShape shape = ShapeOfInterfaceMethod(m, method);
    EXPECT_EQ(row.convention, shape.convention) << row.name << " of " << row.file << " stands for " << method;
    EXPECT_EQ(row.bytes, shape.bytes) << row.name << " of " << row.file << " stands for " << method;
    EXPECT_EQ(row.answer, shape.answer) << row.name << " of " << row.file << " stands for " << method;
  }
  for (const InterfaceRowMethod& named : kInterfaceRowMethods) {
    bool found = false;
    for (const TableRow& row : rows) found |= row.file == named.file && row.name == named.name;
    EXPECT_TRUE(found) << named.name << " of " << named.file << " is no row whose Given is interface";
  }
}

class InterfaceRowsTest : public X86Test, public ::testing::WithParamInterface<TableRow> {};

TEST_P(InterfaceRowsTest, EachReplacementIsEnteredThroughItsInterfacesMethodType) {
  const TableRow& row = GetParam();
  ASSERT_FALSE(row.pointerType) << "a pointer type is entered by the pointer-type test";
  const char* method = InterfaceMethodOfRow(row.file, row.name);
  ASSERT_NE(method, nullptr);
  const uint64_t replacement = m.Function(row.name);
  uint64_t object = replacement;  // an SDK function is called at its address
  if (std::string(method).find("::") != std::string::npos) {
    const uint64_t table = m.Alloc(4 * kTableEntries);
    for (uint32_t i = 0; i < kTableEntries; ++i) m.Store<uint32_t>(table + 4 * i, static_cast<uint32_t>(replacement));
    object = m.Alloc(0x400);
    m.Store<uint32_t>(object, static_cast<uint32_t>(table));
  }
  CallInterfaceMethod(m, object, method);
}

TEST(InterfaceRowsTable, NamesRowsForTheEntryTest) { EXPECT_FALSE(RowsEnteredBy(kThisTest).empty()); }

INSTANTIATE_TEST_SUITE_P(Rows, InterfaceRowsTest, ::testing::ValuesIn(RowsEnteredBy(kThisTest)),
                         [](const ::testing::TestParamInfo<TableRow>& info) {
                           std::string id = info.param.name;
                           for (char& c : id) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return id;
                         });

}  // namespace
}  // namespace emu
