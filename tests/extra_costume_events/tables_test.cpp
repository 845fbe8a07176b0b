// The built-in event tables, checked by count and a few rows, and the reset observer's
// entry checked by its bytes.
#include <gtest/gtest.h>

#include <vector>

#include "extra/costume/events/pl_contact_allow_list.h"
#include "extra/costume/events/render/event_stubs.h"
#include "extra/costume/events/tables/d1_command_table.h"

namespace vesk::extra {
namespace {

bool operator==(const D1Command& a, const D1Command& b) {
  return a.character == b.character && a.script == b.script && a.position == b.position &&
         a.endPosition == b.endPosition;
}

TEST(EventTables, TheD1TableHas192RowsInTableOrder) {
  const auto table = D1CommandTable();
  ASSERT_EQ(table.size(), 192u);
  struct Pin {
    size_t index;
    D1Command row;
  };
  const Pin pins[] = {
      {0, {31, 1533, 0, 0}},      {2, {31, 2100, 52, 36}},   {3, {16, 676, 22, 10}},
      {6, {13, 674, 38, 38}},     {191, {20, 1600, 0, 0}},   {190, {20, 199, 0, 0}},
  };
  for (const Pin& pin : pins) EXPECT_TRUE(table[pin.index] == pin.row) << pin.index;
  // Character 19 carries script 674 twice, at two positions; character 47 the longest script.
  size_t script674 = 0;
  bool longest = false;
  for (const D1Command& row : table) {
    script674 += row.character == 19 && row.script == 674 ? 1 : 0;
    longest = longest || row == D1Command{47, 2002, 590, 578};
  }
  EXPECT_EQ(script674, 2u);
  EXPECT_TRUE(longest);
  // An end position never lies past its command.
  for (const D1Command& row : table) EXPECT_LE(row.endPosition, row.position) << row.character << ":" << row.script;
}

TEST(EventTables, ThePlAllowListHas37Rows) {
  const auto list = PlContactAllowList();
  ASSERT_EQ(list.size(), 37u);
  EXPECT_EQ(list[0].character, 0);
  EXPECT_EQ(list[0].action, 8503u);
  EXPECT_EQ(list[36].character, 48);
  EXPECT_EQ(list[36].action, 8086u);
  EXPECT_TRUE(IsPlContactAllowed(43, 8487));
  EXPECT_TRUE(IsPlContactAllowed(43, 8534));
  EXPECT_FALSE(IsPlContactAllowed(17, 8600));  // no row for character 17
  EXPECT_FALSE(IsPlContactAllowed(3, 8259));
}

TEST(EventStubs, TheResetEntryCallsBeforeTheHostsResetThenAfter) {
  const uintptr_t at = 0x10000000;
  const std::vector<uint8_t> thunk = EventStubs::ResetObserverThunk(at, 0x10001000, 0x20000000, 0x10002000);
  const std::vector<uint8_t> expected = {
      0x60, 0xFF, 0x74, 0x24, 0x20,                    // pushad; push [esp+0x20]
      0xE8, 0xF6, 0x0F, 0x00, 0x00,                    // call before: 0x10001000 - 0x1000000A
      0x83, 0xC4, 0x04, 0x61,                          // add esp, 4; popad
      0xFF, 0x74, 0x24, 0x10, 0xFF, 0x74, 0x24, 0x10,  // the four stack words
      0xFF, 0x74, 0x24, 0x10, 0xFF, 0x74, 0x24, 0x10,  //
      0xE8, 0xDD, 0xFF, 0xFF, 0x0F,                    // call 0x20000000 from 0x10000023
      0x83, 0xC4, 0x10, 0x50, 0x52,                    // add esp, 16; push eax; push edx
      0xFF, 0x74, 0x24, 0x08,                          // push [esp+8]
      0xE8, 0xCF, 0x1F, 0x00, 0x00,                    // call after: 0x10002000 - 0x10000031
      0x83, 0xC4, 0x04, 0x5A, 0x58, 0xC3,              // add esp, 4; pop edx; pop eax; ret
  };
  EXPECT_EQ(thunk, expected);
  EXPECT_EQ(thunk.size(), EventStubs::kResetThunkSize);
}

TEST(EventStubs, ATargetOutOfReachBuildsNothing) {
  EXPECT_TRUE(EventStubs::ResetObserverThunk(0x10000000, 0x10001000, uintptr_t{0x300000000}, 0x10002000).empty());
}

}  // namespace
}  // namespace vesk::extra
