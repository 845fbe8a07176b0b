// The stage select handlers' calls into the game: add_entries_before, reached from the
// stage-select hook with the entry list, adds each extra stage entry through the host's
// GameMenuAddEntry (this-call on the list, four stack arguments it removes); last_stage_c,
// which the host's cursor call reaches (cdecl), asks GameStageMenuFn (cdecl) and keeps
// the low byte of its answer.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/emu/stand_ins.h"

namespace emu {
namespace {

constexpr uint32_t GameMenuAddEntry = 0x7D80A0;  // this-call (list; 13, index, -1, -1)
constexpr uint32_t GameStageMenuFn = 0x6895C0;   // cdecl (argument) -> stage in the low byte

TEST_F(X86Test, TheAddedEntriesGoThroughTheHostsAddEntryOneIndexAtATime) {
  WriteHostHeaders(m);
  const StandIn add = HostStandIn(m, GameMenuAddEntry, 4, 16);
  m.Call("StageSelectHandlersOn", {kHostBase, 30});
  const uint64_t list = m.Alloc(0x100);
  WriteRegisters(m, kMarkers);
  m.Call(m.Function("add_entries_before"), {list});
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(add.Calls(m), 4u) << "entries 27 to 30";
  EXPECT_EQ(add.Ecx(m), list);
  EXPECT_EQ(add.Word(m, 0), 13u);
  EXPECT_EQ(add.Word(m, 1), 30u) << "the last index";
  EXPECT_EQ(add.Word(m, 2), 0xFFFFFFFFu);
  EXPECT_EQ(add.Word(m, 3), 0xFFFFFFFFu);
}

TEST_F(X86Test, TheCursorCallAsksTheHostsMenuFunctionAndKeepsItsLowByte) {
  WriteHostHeaders(m);
  const StandIn menu = HostStandIn(m, GameStageMenuFn, 1, 0);
  menu.Answer(m, 0x5A5A5A0B);
  m.Call("StageSelectHandlersOn", {kHostBase, 30});
  WriteRegisters(m, kMarkers);
  EXPECT_EQ(m.Call(m.Function("last_stage_c"), {0x77}) & 0xFF, 0x0Bu);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(menu.Calls(m), 1u);
  EXPECT_EQ(menu.Word(m, 0), 0x77u);
}

}  // namespace
}  // namespace emu
