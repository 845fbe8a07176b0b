// The TITAN-only copy of the stage-interface table on a native table written by the
// test: the slots it replaces where the natives are as expected, the kept slot 87, the
// walls, and the cases that keep the kind copy, each with its lines.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "maps/extra_stages/host/dojo_class.h"
#include "maps/extra_stages/host/host_install.h"
#include "maps/extra_stages/host/host_kinds.h"
#include "maps/extra_stages/installer/transaction/code_block.h"
#include "maps/extra_stages/slots/fireworks_interface.h"
#include "maps/extra_stages/slots/interface_slots.h"
#include "maps/extra_stages/slots/titan_interface.h"
#include "tests/maps_slots/slots_fixture.h"
#include "testsupport/fake_dojo.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

using vesk::test::WriteHostU32;

// NativeTable writes the native interface table here, with the word before it at kTable - 4.
constexpr uint32_t kTable = 0x9AF4BC;
// The offset in the ctor bytes whose word names the interface table; Named reads it.
constexpr uint32_t kReferenceAt = 0x5F;

uint32_t H(uint32_t offset) { return FakeConsoleHost::Address(offset); }
template <typename Fn>
uint32_t EntryOf(Fn function) {
  // Gives the host word of a slot function, as it would appear in a copied table.
  return HostWordOf(reinterpret_cast<const void*>(function));
}

// The natives the copies look for, elsewhere 0x100000 + 0x10 x slot.
uint32_t NativeSlot(uint32_t slot) {
  switch (slot) {
    case 9: return 0x273A60;
    case 10: return 0x273A70;
    case 18: return 0xF7E00;
    case 32: return 0xF7E90;
    case 35: return 0xF7F90;
    case 40: return 0x840C40;
    case 41: return 0x3CFEA0;
    case 77: return 0x287190;
    case 81: return 0x1333D0;
    case 82: return 0xD8F10;
    case 84: return 0xF7E80;
    case 85: return 0x827490;
    case 86: return 0x105A50;
    // Every other slot gets a distinct placeholder: slot 14 gives 0x1000E0, slot 23 gives
    // 0x100170.
    default: return 0x100000 + 0x10 * slot;
  }
}

class TitanCopyTest : public SlotsTest {
 protected:
  // Forgetting the kind copies and taking fresh ctor bytes lets each test, and each repeated
  // SetUp, start with no copy made and an untouched ctor.
  void SetUp() override {
    SlotsTest::SetUp();
    ForgetInterfaceCopies();
    ctor_ = vesk::test::dojo::CtorBytes(H(0));
    context_.hostBase = vesk::HostBase();
    NewLog();
  }
  static void NativeTable(uint32_t count) {
    WriteHostU32(kTable - 4, H(0xC52F00));
    for (uint32_t slot = 0; slot < count; ++slot) WriteHostU32(kTable + 4 * slot, H(NativeSlot(slot)));
    // The zero after the last entry ends the table: a count of 97 fills slots 0 to 96 and writes 0
    // at slot 97.
    WriteHostU32(kTable + 4 * count, 0);
  }
  void KindCopy() {
    // Builds the per-kind copy with TITAN's node names, the copy Install starts from when it is
    // present.
    CloneStageInterface(vesk::HostBase(), ctor_.data(), NodeNamesAddress(HostSpecOf(HostKind::Titan).nodeNames),
                        BuiltHostClassEntries().interfaceSlots);
  }
  void Install() { InstallTitanInterface(context_, ctor_.data(), BuiltHostClassEntries().interfaceSlots); }
  // After Install, the word at +0x5F tells which table the ctor now names.
  uint32_t Named() const {
    uint32_t word;
    std::memcpy(&word, ctor_.data() + kReferenceAt, 4);
    return word;
  }

  std::vector<uint8_t> ctor_;
  InstallContext context_;
};

TEST_F(TitanCopyTest, EveryTitanSlotOverAFullTable) {
  // Walls are on and break is off, which the last log line reports.
  Settings("TITAN_Walls=1\r\nTITAN_Break=0\r\n");
  NativeTable(97);
  KindCopy();
  ASSERT_TRUE(InterfaceCopyMade(HostKind::Titan));
  Install();
  EXPECT_EQ(Named(), HostWordOf(TitanInterfaceCopy().slots));
  EXPECT_EQ(NewLog(), (std::vector<std::string>{"TITAN: five native object interaction volumes on slots 40/41.",
                                                "TITAN: native Power Blow targeting on slots 84/86.",
                                                "TITAN: breakables on slot 18 (97 slots, ctor +0x5f), break off, "
                                                "walls on slots 14+23."}));
  const std::map<uint32_t, uint32_t> replaced = {
      {9, EntryOf(&GroundHeightSlot)},       {10, EntryOf(&GroundNormalSlot)}, {14, H(0xF7DF0)},
      {18, EntryOf(&TitanBreakSlot)},        {23, EntryOf(&StageCentreSlot)},
      {40, EntryOf(&TitanVolumeCount)},      {41, EntryOf(&TitanVolume)},
      {77, EntryOf(&SurfaceKindSlot)},       {81, EntryOf(&PowerBlowReadySlot)},
      {82, EntryOf(&PowerBlowPlacementSlot)}, {84, EntryOf(&PowerBlowTargetSlot)},
      {86, EntryOf(&PowerBlowAngularSlot)},  {87, EntryOf(&TitanWagonSceneSlot)},
  };
  const StageInterfaceCopy& copy = TitanInterfaceCopy();
  EXPECT_EQ(copy.wordBefore, H(0xC52F00));
  // The loop runs to 98 to take in the terminator, which the copy must keep as 0 at slot 97.
  for (uint32_t slot = 0; slot < 98; ++slot) {
    const auto found = replaced.find(slot);
    // A replaced slot expects its function, slots below 97 their native, and slot 97 the zero
    // terminator.
    const uint32_t expected = found != replaced.end() ? found->second : slot < 97 ? H(NativeSlot(slot)) : 0;
    EXPECT_EQ(copy.slots[slot], expected) << "slot " << slot;
  }
  // The native slot 87 is kept so that the wagon slot can hand over to it.
  EXPECT_EQ(KeptWagonSceneNative(), H(NativeSlot(87)));
}

// With no kind copy, slots 9 and 77 stay native and the walls put 0x105800 on slot 23 in place of
// StageCentreSlot.
TEST_F(TitanCopyTest, WithoutTheKindCopyTheWallsTakeTheNativeCentre) {
  Settings("TITAN_Walls=1\r\n");
  NativeTable(97);
  Install();
  EXPECT_EQ(Named(), HostWordOf(TitanInterfaceCopy().slots));
  const StageInterfaceCopy& copy = TitanInterfaceCopy();
  EXPECT_EQ(copy.slots[9], H(NativeSlot(9)));
  EXPECT_EQ(copy.slots[77], H(NativeSlot(77)));
  EXPECT_EQ(copy.slots[18], EntryOf(&TitanBreakSlot));
  EXPECT_EQ(copy.slots[14], H(0xF7DF0));
  EXPECT_EQ(copy.slots[23], H(0x105800));
  EXPECT_EQ(NewLog().back(), "TITAN: breakables on slot 18 (97 slots, ctor +0x5f), walls on slots 14+23.");
}

TEST_F(TitanCopyTest, EightySevenSlotsHaveNoWagonSlot) {
  Settings("TITAN_Walls=0\r\n");
  // With 87 entries, slot 87 is the terminator, so no wagon slot is installed and nothing is kept
  // for it.
  NativeTable(87);
  KindCopy();
  Install();
  EXPECT_EQ(TitanInterfaceCopy().slots[87], 0u);
  EXPECT_EQ(TitanInterfaceCopy().slots[86], EntryOf(&PowerBlowAngularSlot));
  EXPECT_EQ(TitanInterfaceCopy().slots[14], H(NativeSlot(14)));
  EXPECT_EQ(TitanInterfaceCopy().slots[23], H(NativeSlot(23)));
  EXPECT_EQ(KeptWagonSceneNative(), 0u);
  EXPECT_EQ(NewLog().back(), "TITAN: breakables on slot 18 (87 slots, ctor +0x5f).");
  // With no kept native, the wagon slot answers 0.
  EXPECT_EQ(TitanWagonSceneSlot(Interface(), Out(), Out(0x10)), 0u);
}

TEST_F(TitanCopyTest, ADifferingPowerBlowNativeLeavesTheSetOut) {
  // Moving any one of the five power-blow natives by 4 bytes, for example 0xF7E80 to 0xF7E84 on
  // slot 84, must leave all five as the table has them.
  for (uint32_t differing : {81u, 82u, 84u, 85u, 86u}) {
    SCOPED_TRACE(differing);
    ctor_ = vesk::test::dojo::CtorBytes(H(0));
    NativeTable(97);
    WriteHostU32(kTable + 4 * differing, H(NativeSlot(differing) + 4));
    Install();
    const std::vector<std::string> lines = NewLog();
    // Only two lines are logged: the volumes line and the breakables line, with no power-blow
    // line.
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "TITAN: five native object interaction volumes on slots 40/41.");
    for (uint32_t slot : {81u, 82u, 84u, 85u, 86u}) {
      EXPECT_EQ(TitanInterfaceCopy().slots[slot], vesk::test::ReadHostU32(kTable + 4 * slot)) << slot;
    }
  }
}

TEST_F(TitanCopyTest, NotFoundKeepsTheKindCopy) {
  struct Case {
    const char* what;
    uint32_t slots;
    bool twice;
    bool hitDiffers;
    const char* line;
  } cases[] = {
      {"two references", 97, true, false, "TITAN: interface vtable not found (2 refs, 97 slots), no breakables."},
      {"18 slots", 18, false, false, "TITAN: interface vtable not found (1 refs, 18 slots), no breakables."},
      {"slot 18 differs", 97, false, true, "TITAN: interface vtable not found (1 refs, 97 slots), no breakables."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case repeats SetUp so that it starts from fresh ctor bytes and no copies.
    SetUp();
    NativeTable(c.slots);
    // 0xF7E04 stands where the expected native 0xF7E00 would be.
    if (c.hitDiffers) WriteHostU32(kTable + 4 * 18, H(0xF7E04));
    KindCopy();
    ASSERT_TRUE(InterfaceCopyMade(HostKind::Titan));
    // Copying the reference word to +0xE0 gives the ctor two references, which the log reports as
    // "2 refs".
    if (c.twice) std::memcpy(ctor_.data() + 0xE0, ctor_.data() + kReferenceAt, 4);
    const std::vector<uint8_t> before = ctor_;
    Install();
    // When the table is not found, the ctor is left as it was and still names the kind copy.
    EXPECT_EQ(ctor_, before);
    EXPECT_EQ(Named(), HostWordOf(InterfaceCopyOf(HostKind::Titan).slots));
    EXPECT_EQ(NewLog(), (std::vector<std::string>{c.line}));
  }
}

TEST_F(TitanCopyTest, TheBuiltEntriesCarryTheSlotsAndTheTitanStep) {
  const HostClassEntries& entries = BuiltHostClassEntries();
  EXPECT_EQ(entries.interfaceSlots.groundHeight, reinterpret_cast<const void*>(&GroundHeightSlot));
  EXPECT_EQ(entries.interfaceSlots.groundNormal, reinterpret_cast<const void*>(&GroundNormalSlot));
  EXPECT_EQ(entries.interfaceSlots.surfaceKind, reinterpret_cast<const void*>(&SurfaceKindSlot));
  EXPECT_EQ(entries.interfaceSlots.stageCentre, reinterpret_cast<const void*>(&StageCentreSlot));
  EXPECT_EQ(entries.interfaceSlots.fireworksVolumeCount, reinterpret_cast<const void*>(&FireworksVolumeCount));
  EXPECT_EQ(entries.interfaceSlots.fireworksVolume, reinterpret_cast<const void*>(&FireworksVolume));
  EXPECT_EQ(entries.interfaceSlots.installPowerBlowSlots, &InstallPowerBlowSlots);
  ASSERT_NE(entries.titanInterface, nullptr);
  NativeTable(97);
  // Running the built TITAN step directly has the same effect on the ctor as Install.
  entries.titanInterface(context_, ctor_.data());
  EXPECT_EQ(Named(), HostWordOf(TitanInterfaceCopy().slots));
}

TEST_F(TitanCopyTest, TheFireworksKindCopyGetsThePowerBlowSet) {
  Settings("");
  NativeTable(97);
  CloneStageInterface(vesk::HostBase(), ctor_.data(), NodeNamesAddress(HostSpecOf(HostKind::Fireworks).nodeNames),
                      BuiltHostClassEntries().interfaceSlots);
  const StageInterfaceCopy& copy = InterfaceCopyOf(HostKind::Fireworks);
  EXPECT_EQ(copy.slots[40], EntryOf(&FireworksVolumeCount));
  EXPECT_EQ(copy.slots[41], EntryOf(&FireworksVolume));
  EXPECT_EQ(copy.slots[81], EntryOf(&PowerBlowReadySlot));
  EXPECT_EQ(copy.slots[82], EntryOf(&PowerBlowPlacementSlot));
  EXPECT_EQ(copy.slots[84], EntryOf(&PowerBlowTargetSlot));
  // Slot 85 stays native in the FIREWORKS copy, while the other four power-blow slots are
  // replaced.
  EXPECT_EQ(copy.slots[85], H(NativeSlot(85)));
  EXPECT_EQ(copy.slots[86], EntryOf(&PowerBlowAngularSlot));
  EXPECT_EQ(copy.slots[9], EntryOf(&GroundHeightSlot));
  EXPECT_EQ(copy.slots[10], EntryOf(&GroundNormalSlot));
  EXPECT_EQ(copy.slots[32], EntryOf(&FireworksGroundMaterial));
  EXPECT_EQ(copy.slots[35], EntryOf(&FireworksContact));
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
