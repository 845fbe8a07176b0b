// The pointer-type rows of this folder's convention table whose "Entered by" names this
// test: the product's own type (registered by library/pointer_rows/) called with every
// argument value-initialised, against a stand-in that plays the host's side as the host's
// interface states it (the row's Given; for an interface method, the shape its SDK
// declaration gives, interface_rows.h), the declared one only where it states nothing:
// it keeps the stack words, removes the bytes its convention has it remove (none for
// cdecl) and answers as the host does: a bool in AL alone with the rest of EAX dirty, a
// float in ST0, a 64-bit value in EDX:EAX. A type whose arguments take other bytes, whose
// convention is another, or whose caller reads more than AL of a bool or EAX where the
// answer is in ST0, leaves the stack or the answer wrong.
#include <cctype>
#include <string>
#include <vector>

#include "tests/emu/interface_rows.h"
#include "tests/emu/stand_ins.h"
#include "tests/emu/table_rows.h"

namespace emu {
namespace {

constexpr char kThisTest[] = "`PointerRowsTest.EachIsCalledThroughTheProductsTypeAsItsRowGives`";
constexpr uint32_t kEaxAnswer = 0x1234562A;  // a byte's reader would see 0x2A alone
constexpr uint32_t kEdxAnswer = 0x0BADF00D;
constexpr uint64_t kReadsNothing = 4;  // the library's registry: the product's type returns void

std::vector<TableRow> RowsOfThisTest() {
  std::vector<TableRow> rows;
  for (const TableRow& row : RowsEnteredBy(kThisTest))
    if (row.pointerType) rows.push_back(row);
  return rows;
}

// The host's side of the call: its convention, the bytes of its stack arguments and how
// it answers.
struct HostSide {
  std::string convention;
  uint32_t bytes;
  Answer answer;
};

HostSide HostSideOf(Machine& m, const TableRow& row) {
  if (row.given.interface) {
    const char* method = InterfaceMethodOfRow(row.file, row.name);
    if (method == nullptr) throw std::runtime_error(row.name + ": no interface method named for it");
    const InterfaceShape shape = ShapeOfInterfaceMethod(m, method);
    return {shape.convention, shape.bytes, shape.answer};
  }
  return {row.CallerConvention(), row.CallerBytes(), row.CallerAnswer()};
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
  const uint64_t reads = m.Call("PointerRowAnswer", {file, name});
  ASSERT_NE(reads, 0u) << "no source of library/pointer_rows registers it";
  const HostSide host = HostSideOf(m, row);
  const uint32_t words = host.bytes / 4;
  const StandIn callee = MakeStandIn(m, words, static_cast<uint16_t>(host.convention == "cdecl" ? 0 : host.bytes));
  uint64_t target = callee.code;
  uint64_t expected = 0;
  switch (host.answer) {
    case Answer::Al:
      callee.AnswerAl(m, true);
      expected = 1;
      break;
    case Answer::St0:
      callee.Answer(m, kEaxAnswer);
      target = FloatAnswering(m, callee);
      expected = 1;
      break;
    case Answer::EdxEax:
      callee.Answer64(m, uint64_t{kEdxAnswer} << 32 | kEaxAnswer);
      expected = uint64_t{kEdxAnswer} << 32 | kEaxAnswer;
      break;
    case Answer::Eax:
    case Answer::Void:
      callee.Answer(m, kEaxAnswer);
      expected = kEaxAnswer;
      break;
  }
  WriteRegisters(m, kMarkers);
  const uint64_t eax = m.Call("EnterPointerRow", {file, name, target});
  const uint64_t result = (m.Get(UC_X86_REG_EDX) << 32) | (eax & 0xFFFFFFFF);
  EXPECT_EQ(callee.Calls(m), 1u);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
  for (uint32_t i = 0; i < words; ++i) EXPECT_EQ(callee.Word(m, i), 0u) << "stack word " << i;
  if (host.convention == "thiscall" || host.convention == "fastcall") EXPECT_EQ(callee.Ecx(m), 0u);
  // Nothing to read, or a caller that reads nothing of an answer left in a register.
  if (host.answer == Answer::Void || (reads == kReadsNothing && host.answer != Answer::St0)) return;
  if (host.answer == Answer::EdxEax) {
    EXPECT_EQ(result, expected);
  } else {
    EXPECT_EQ(result & 0xFFFFFFFF, expected);
  }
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
