// The pointer-type rows of this folder's convention table whose "Entered by" names this
// test: the product's own type (registered by library/pointer_rows/) called with every
// argument value-initialised, against a stand-in that keeps the row's stack words and
// removes the row's bytes as its convention gives (none for cdecl) and answers as the
// host does: a bool in AL alone, the rest of EAX dirty, a float in ST0. A type whose
// arguments take other bytes than its row, or whose caller reads more than AL of a
// bool, leaves the stack or the answer wrong.
#include <cctype>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/emu/stand_ins.h"

namespace emu {
namespace {

constexpr char kThisTest[] = "`PointerRowsTest.EachIsCalledThroughTheProductsTypeAsItsRowGives`";
constexpr char kPointerType[] = "(pointer type)";
constexpr uint32_t kEaxAnswer = 0x2A;

// How the product's caller reads the answer (the library's registry says it).
enum Answer : uint32_t { kUnregistered = 0, kEax = 1, kAl = 2, kSt0 = 3, kNone = 4 };

struct Row {
  std::string name, file, convention;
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
    // "| name (pointer type) | file | convention | bytes | entered by |"
    if (cells.size() < 6 || cells[5].find(kThisTest) == std::string::npos) continue;
    if (cells[1].find(kPointerType) == std::string::npos) continue;
    std::stringstream convention(cells[3]), bytes(cells[4]);
    Row row{Quoted(cells[1]), Quoted(cells[2]), "", 0};
    convention >> row.convention;
    bytes >> row.bytes;
    rows.push_back(row);
  }
  return rows;
}

void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name << " of " << row.file << " (" << row.convention << ", " << row.bytes << ")";
}

// A callee answering 1.0 in ST0, then as the stand-in does.
uint64_t FloatAnswering(Machine& m, const StandIn& callee) {
  return m.PutCode(Code()({0xD9, 0xE8})                                   // fld1
                       ({0xB8}).U32(static_cast<uint32_t>(callee.code))  // mov eax, stand-in
                       ({0xFF, 0xE0})                                    // jmp eax
                       .bytes());
}

class PointerRowsTest : public X86Test, public ::testing::WithParamInterface<Row> {};

TEST_P(PointerRowsTest, EachIsCalledThroughTheProductsTypeAsItsRowGives) {
  const Row& row = GetParam();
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
                         [](const ::testing::TestParamInfo<Row>& info) {
                           std::string id = info.param.file + "_" + info.param.name;
                           for (char& c : id) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return id;
                         });

}  // namespace
}  // namespace emu
