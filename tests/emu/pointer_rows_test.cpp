// The pointer-type rows of this folder's convention table whose "Entered by" names this
// test: the product's own type (registered by library/pointer_rows/) called with every
// argument value-initialised, against a stand-in that keeps the row's stack words and
// removes the row's bytes as its convention gives (none for cdecl) and answers as the
// host does: a bool in AL alone, the rest of EAX dirty, a float in ST0. A type whose
// arguments take other bytes than its row, or whose caller reads more than AL of a
// bool, leaves the stack or the answer wrong.
#include <cctype>
#include <string>
#include <vector>

#include "tests/emu/stand_ins.h"
#include "tests/emu/table_rows.h"

namespace emu {
namespace {

constexpr char kThisTest[] = "`PointerRowsTest.EachIsCalledThroughTheProductsTypeAsItsRowGives`";
constexpr uint32_t kEaxAnswer = 0x2A;

// How the product's caller reads the answer (the library's registry says it).
enum Answer : uint32_t { kUnregistered = 0, kEax = 1, kAl = 2, kSt0 = 3, kNone = 4 };

std::vector<TableRow> RowsOfThisTest() {
  std::vector<TableRow> rows;
  for (const TableRow& row : RowsEnteredBy(kThisTest))
    if (row.pointerType) rows.push_back(row);
  return rows;
}

// A callee answering 1.0 in ST0, then as the stand-in does.
uint64_t FloatAnswering(Machine& m, const StandIn& callee) {
  return m.PutCode(Code()({0xD9, 0xE8})                                   // fld1
                       ({0xB8}).U32(static_cast<uint32_t>(callee.code))  // mov eax, stand-in
                       ({0xFF, 0xE0})                                    // jmp eax
                       .bytes());
}

class PointerRowsTest : public X86Test, public ::testing::WithParamInterface<TableRow> {};

TEST_P(PointerRowsTest, EachIsCalledThroughTheProductsTypeAsItsRowGives) {
  const TableRow& row = GetParam();
  const uint64_t file = m.PutString(row.file), name = m.PutString(row.name);
  const uint32_t answer = static_cast<uint32_t>(m.Call("PointerRowAnswer", {file, name}));
  ASSERT_NE(answer, kUnregistered) << "no source of library/pointer_rows registers it";
  const uint32_t words = row.bytes / 4;
  const StandIn callee = MakeStandIn(m, words, static_cast<uint16_t>(row.convention == "cdecl" ? 0 : row.bytes));
  uint64_t target = callee.code;
  if (answer == kAl) {
    callee.AnswerAl(m, true);
  } else {
    callee.Answer(m, kEaxAnswer);
  }
  if (answer == kSt0) target = FloatAnswering(m, callee);
  WriteRegisters(m, kMarkers);
  const uint64_t result = m.Call("EnterPointerRow", {file, name, target});
  EXPECT_EQ(callee.Calls(m), 1u);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
  for (uint32_t i = 0; i < words; ++i) EXPECT_EQ(callee.Word(m, i), 0u) << "stack word " << i;
  if (row.convention == "thiscall" || row.convention == "fastcall") EXPECT_EQ(callee.Ecx(m), 0u);
  const uint64_t expected = answer == kNone ? 0 : answer == kEax ? kEaxAnswer : 1;
  EXPECT_EQ(result, expected);
}

TEST(PointerRowsTable, NamesRowsForTheEntryTest) { EXPECT_FALSE(RowsOfThisTest().empty()); }

INSTANTIATE_TEST_SUITE_P(Rows, PointerRowsTest, ::testing::ValuesIn(RowsOfThisTest()),
                         [](const ::testing::TestParamInfo<TableRow>& info) {
                           std::string id = info.param.file + "_" + info.param.name;
                           for (char& c : id) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return id;
                         });

}  // namespace
}  // namespace emu
