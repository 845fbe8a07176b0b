// The AZUCHI1 copy of the stage-interface table on a native table written by the test:
// every slot replaced over its expected native, a differing native keeping its slot with
// its line, and the cases that keep the kind copy.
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
#include "tests/maps_azuchi1/azuchi1_fixture.h"
#include "testsupport/fake_dojo.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

using vesk::test::WriteHostU32;

// The native table is written at this host address, and its word before it at kTable - 4.
constexpr uint32_t kTable = 0x9AF4BC;
// The offset in the ctor bytes of the reference to the interface table. It is odd, so Named reads
// it with memcpy and not through a cast pointer.
constexpr uint32_t kReferenceAt = 0x5F;

uint32_t H(uint32_t offset) { return FakeConsoleHost::Address(offset); }
template <typename Fn>
uint32_t EntryOf(Fn function) {
  // The copy stores entries as host words, so the expected entries are converted the same way.
  return HostWordOf(reinterpret_cast<const void*>(function));
}

// The natives the copy looks for, elsewhere 0x100000 + 0x10 x slot.
uint32_t NativeSlot(uint32_t slot) {
  // Slots 6 and 40 expect the same native.
  switch (slot) {
    case 6: return 0x840C40;
    case 7: return 0xF7DA0;
    case 9: return 0x273A60;
    case 10: return 0x273A70;
    case 18: return 0xF7E00;
    case 33: return 0xF7EA0;
    case 40: return 0x840C40;
    case 41: return 0x3CFEA0;
    case 65: return 0xF7E80;
    case 77: return 0x287190;
    case 82: return 0xD8F10;
    case 86: return 0x105A50;
    case 92: return 0x827490;
    // For example, slot 14 expects 0x100000 + 0xE0 = 0x1000E0.
    default: return 0x100000 + 0x10 * slot;
  }
}

// Install logs these lines in this order, each one only when its slots are taken.
const char kLevelLine[] = "AZUCHI1: level query and scene notification on slots 6/92.";
const char kVolumeLine[] = "AZUCHI1: eight native interaction volumes on slots 40/41.";
const char kAnchorLine[] = "AZUCHI1: fourteen native placement anchors on slot 82.";
const char kCeilingLine[] = "AZUCHI1: ceiling query on slot 65 (3 extra UNDD ceiling nodes).";
const char kAngularLine[] = "AZUCHI1: sixteen native targets and angular selection on slot 86.";

class Azuchi1CopyTest : public Azuchi1Test {
 protected:
  void SetUp() override {
    Azuchi1Test::SetUp();
    // Copies made in earlier tests are forgotten, so each test starts with no copy made.
    ForgetInterfaceCopies();
    ctor_ = vesk::test::dojo::CtorBytes(H(0));
    context_.hostBase = vesk::HostBase();
  }
  // Writes the word before the table, count entries and a zero terminator. For example, count 97
  // fills slots 0 to 96 and puts 0 at slot 97.
  static void NativeTable(uint32_t count) {
    WriteHostU32(kTable - 4, H(0xC52F00));
    for (uint32_t slot = 0; slot < count; ++slot) WriteHostU32(kTable + 4 * slot, H(NativeSlot(slot)));
    WriteHostU32(kTable + 4 * count, 0);
  }
  // Makes the generic kind copy first; the AZUCHI1 install then works on top of it.
  void KindCopy() {
    CloneStageInterface(vesk::HostBase(), ctor_.data(), NodeNamesAddress(HostSpecOf(HostKind::Azuchi1).nodeNames),
                        BuiltHostClassEntries().interfaceSlots);
  }
  // Runs the AZUCHI1 entry on the ctor bytes; when it succeeds, the reference at kReferenceAt
  // names the AZUCHI1 copy.
  void Install() { BuiltHostClassEntries().azuchi1Interface(context_, ctor_.data()); }
  uint32_t Named() const {
    uint32_t word;
    std::memcpy(&word, ctor_.data() + kReferenceAt, 4);
    return word;
  }

  std::vector<uint8_t> ctor_;
  InstallContext context_;
};

TEST_F(Azuchi1CopyTest, EveryAzuchi1SlotOverAFullTable) {
  // All three switches are on, so slot 14 (solid) and the fall scene are included.
  Settings("AZUCHI1_Solid=1\r\nAZUCHI1_Ceiling=1\r\nAZUCHI1_Fall=1\r\n");
  NativeTable(97);
  KindCopy();
  ASSERT_TRUE(InterfaceCopyMade(HostKind::Azuchi1));
  NewLog();
  Install();
  EXPECT_EQ(Named(), HostWordOf(Azuchi1InterfaceCopy().slots));
  EXPECT_EQ(NewLog(), (std::vector<std::string>{kLevelLine, kVolumeLine, kAnchorLine, kCeilingLine, kAngularLine,
                                                "AZUCHI1: floor pieces on slot 18 (97 slots), fall scene on."}));
  // Slots 9, 10, 23 and 77 come from the kind copy, slot 14 from the solid switch, and slot 87
  // from the landing.
  const std::map<uint32_t, uint32_t> replaced = {
      {6, EntryOf(&Azuchi1LevelSlot)},        {7, EntryOf(&Azuchi1EdgeSlot)},
      {9, EntryOf(&GroundHeightSlot)},        {10, EntryOf(&GroundNormalSlot)},
      {14, H(0xF7DF0)},
      {18, EntryOf(&Azuchi1FloorSlot)},       {23, EntryOf(&StageCentreSlot)},
      {33, EntryOf(&Azuchi1CeilingZoneSlot)}, {40, EntryOf(&Azuchi1VolumeCount)},
      {41, EntryOf(&Azuchi1Volume)},          {65, EntryOf(&Azuchi1CeilingSlot)},
      {77, EntryOf(&SurfaceKindSlot)},        {82, EntryOf(&Azuchi1AnchorSlot)},
      {86, EntryOf(&Azuchi1AngularSlot)},     {87, EntryOf(&Azuchi1LandingSlot)},
      {92, EntryOf(&Azuchi1SceneSlot)},
  };
  const StageInterfaceCopy& copy = Azuchi1InterfaceCopy();
  EXPECT_EQ(copy.wordBefore, H(0xC52F00));
  // 98 iterations, so the zero terminator at slot 97 is checked as well.
  for (uint32_t slot = 0; slot < 98; ++slot) {
    const auto found = replaced.find(slot);
    // For example, slot 14 expects H(0xF7DF0), slot 15 expects H(0x1000F0) and slot 97 expects 0.
    const uint32_t expected = found != replaced.end() ? found->second : slot < 97 ? H(NativeSlot(slot)) : 0;
    EXPECT_EQ(copy.slots[slot], expected) << "slot " << slot;
  }
  // The slot 87 native replaced by the landing slot is kept so that other scenes can still be
  // answered.
  EXPECT_EQ(KeptAzuchi1LandingNative(), H(NativeSlot(87)));
}

// Slots that go together fall back together: 6 and 92, 40 and 41, and 65 along with 7 and 33. Only
// 7 and 33 log a line of their own.
TEST_F(Azuchi1CopyTest, ADifferingNativeKeepsItsSlotWithItsLine) {
  struct Case {
    uint32_t slot;
    std::vector<uint32_t> native;  // the slots left native
    std::vector<std::string> lines;
  } cases[] = {
      {6, {6, 92}, {kVolumeLine, kAnchorLine, kCeilingLine, kAngularLine}},
      {92, {6, 92}, {kVolumeLine, kAnchorLine, kCeilingLine, kAngularLine}},
      {7, {7}, {kLevelLine, kVolumeLine, kAnchorLine, "AZUCHI1 slot 7 differs, edge segments off.", kCeilingLine,
                kAngularLine}},
      {33, {33}, {kLevelLine, kVolumeLine, kAnchorLine, "AZUCHI1 slot 33 differs, ceiling zone off.", kCeilingLine,
                  kAngularLine}},
      {65, {7, 33, 65}, {kLevelLine, kVolumeLine, kAnchorLine, kAngularLine}},
      {41, {40, 41}, {kLevelLine, kAnchorLine, kCeilingLine, kAngularLine}},
      {82, {82}, {kLevelLine, kVolumeLine, kCeilingLine, kAngularLine}},
      {86, {86}, {kLevelLine, kVolumeLine, kAnchorLine, kCeilingLine}},
  };
  // The fall switch is absent, so every case ends with the fall-off line.
  Settings("AZUCHI1_Ceiling=1\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    // Fresh ctor bytes and no kind copy, so any slot not replaced stays native.
    ctor_ = vesk::test::dojo::CtorBytes(H(0));
    NativeTable(97);
    // Moving the native by 4 makes that single slot differ from what the copy looks for.
    WriteHostU32(kTable + 4 * c.slot, H(NativeSlot(c.slot) + 4));
    NewLog();
    Install();
    std::vector<std::string> lines = c.lines;
    lines.push_back("AZUCHI1: floor pieces on slot 18 (97 slots), fall off ([Gimmicks] AZUCHI1_Fall=1).");
    EXPECT_EQ(NewLog(), lines);
    for (uint32_t slot : c.native) {
      // Slots left native hold the table's own word, including the altered one.
      EXPECT_EQ(Azuchi1InterfaceCopy().slots[slot], vesk::test::ReadHostU32(kTable + 4 * slot)) << slot;
    }
    // The floor slot is still taken whatever other slot differs.
    EXPECT_EQ(Azuchi1InterfaceCopy().slots[18], EntryOf(&Azuchi1FloorSlot));
  }
}

// With 87 entries, slot 87 is the terminator, so no landing native is kept, yet the reference
// still names the copy.
TEST_F(Azuchi1CopyTest, EightySevenSlotsKeepSlot87AndStillNameTheCopy) {
  Settings("AZUCHI1_Ceiling=0\r\n");
  NativeTable(87);
  Install();
  EXPECT_EQ(Named(), HostWordOf(Azuchi1InterfaceCopy().slots));
  EXPECT_EQ(Azuchi1InterfaceCopy().slots[87], 0u);
  EXPECT_EQ(KeptAzuchi1LandingNative(), 0u);
  EXPECT_EQ(Azuchi1InterfaceCopy().slots[86], EntryOf(&Azuchi1AngularSlot));
  EXPECT_EQ(Azuchi1InterfaceCopy().slots[6], H(NativeSlot(6)));
  EXPECT_EQ(Azuchi1InterfaceCopy().slots[65], H(NativeSlot(65)));  // the ceiling switch off
  EXPECT_EQ(Azuchi1InterfaceCopy().slots[9], H(NativeSlot(9)));    // no kind copy
  EXPECT_EQ(Azuchi1InterfaceCopy().slots[14], H(NativeSlot(14)));  // not solid
  EXPECT_EQ(NewLog().back(), "AZUCHI1: floor pieces on slot 18 (87 slots), fall off ([Gimmicks] AZUCHI1_Fall=1).");
}

// In every case the ctor bytes stay exactly as the kind copy left them and one not-found line is
// logged.
TEST_F(Azuchi1CopyTest, NotFoundKeepsTheKindCopy) {
  struct Case {
    const char* what;
    uint32_t slots;
    bool twice;
    bool hitDiffers;
    const char* line;
  } cases[] = {
      {"two references", 97, true, false, "AZUCHI1: interface vtable not found (2 refs, 97 slots), no floor break."},
      {"18 slots", 18, false, false, "AZUCHI1: interface vtable not found (1 refs, 18 slots), no floor break."},
      {"slot 18 differs", 97, false, true, "AZUCHI1: interface vtable not found (1 refs, 97 slots), no floor break."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rerun for each case to reset the ctor bytes, the copies and the log.
    SetUp();
    NativeTable(c.slots);
    // Slot 18 moved by 4 from its native 0xF7E00.
    if (c.hitDiffers) WriteHostU32(kTable + 4 * 18, H(0xF7E04));
    KindCopy();
    ASSERT_TRUE(InterfaceCopyMade(HostKind::Azuchi1));
    // A second copy of the reference at +0xE0 makes two references.
    if (c.twice) std::memcpy(ctor_.data() + 0xE0, ctor_.data() + kReferenceAt, 4);
    const std::vector<uint8_t> before = ctor_;
    NewLog();
    Install();
    EXPECT_EQ(ctor_, before);
    EXPECT_EQ(NewLog(), (std::vector<std::string>{c.line}));
  }
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
