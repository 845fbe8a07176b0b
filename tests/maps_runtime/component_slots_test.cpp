// The host's component slots: which entry the initialisers may take, as a table over
// the array's presence, size and the entry's content, for the solid and sync rules.
#include "maps/extra_stages/init/component_slots.h"
#include "tests/maps_runtime/runtime_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

// Runs FindComponentSlot for both SlotRule values against a component array at kArrayAt whose
// begin and end sit at host +0x10 and +0x14. An entry inside the array answers Free when its word
// is 0 and Busy otherwise, with lookup.slot at that entry; an index at or past the end, or no
// array, is Missing. The rules part on the array's size: for 0x4004 bytes, or 18 bytes that are
// not whole words, the sync rule answers Missing where the solid rule still answers Free.
constexpr uint32_t kArrayAt = 0x1D78000;

using ComponentSlotsTest = RuntimeTest;

TEST_F(ComponentSlotsTest, AnswersFollowTheArrayAndTheEntry) {
  struct Case {
    const char* name;
    bool array;
    uint32_t bytes;
    uint32_t index;
    uint32_t held;
    SlotAnswer solid;
    SlotAnswer sync;
  };
  const Case cases[] = {
      {"free entry", true, 16, 3, 0, SlotAnswer::Free, SlotAnswer::Free},
      {"busy entry", true, 16, 1, 0x777, SlotAnswer::Busy, SlotAnswer::Busy},
      {"index at the end", true, 16, 4, 0, SlotAnswer::Missing, SlotAnswer::Missing},
      {"no array", false, 16, 0, 0, SlotAnswer::Missing, SlotAnswer::Missing},
      {"0x4000 bytes", true, 0x4000, 0xFFF, 0, SlotAnswer::Free, SlotAnswer::Free},
      {"0x4004 bytes", true, 0x4004, 0, 0, SlotAnswer::Free, SlotAnswer::Missing},
      {"size not whole words", true, 18, 1, 0, SlotAnswer::Free, SlotAnswer::Missing},
  };
  for (const Case& c : cases) {
    LayHost(67);
    // 0x4010 bytes cover the largest array in the table.
    std::memset(vesk::test::Host(kArrayAt), 0, 0x4010);
    vesk::test::WriteHostU32(kHostAt + 0x10, c.array ? Address(kArrayAt) : 0);
    // The end is written even without an array; with a zero begin the answer is Missing anyway.
    vesk::test::WriteHostU32(kHostAt + 0x14, Address(kArrayAt) + c.bytes);
    vesk::test::WriteHostU32(kArrayAt + 4 * c.index, c.held);
    for (const auto& [rule, expected] : {std::pair{SlotRule::Solid, c.solid}, std::pair{SlotRule::Sync, c.sync}}) {
      const SlotLookup lookup = FindComponentSlot(HostObject(), c.index, rule);
      EXPECT_EQ(lookup.answer, expected) << c.name << (rule == SlotRule::Sync ? " (sync)" : " (solid)");
      // The slot address is checked only when an entry was found.
      if (expected != SlotAnswer::Missing) EXPECT_EQ(lookup.slot, At(kArrayAt + 4 * c.index)) << c.name;
    }
  }
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
