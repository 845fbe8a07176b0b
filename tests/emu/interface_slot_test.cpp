// The console stages' stage-interface slots called as the host calls them: this-call
// with the interface object in ECX, the arguments on the stack removed by the slot
// (ret 12, 24, 8 and 12), slot 9's height in ST0; the TITAN hit slot reaching an
// emulated native slot 18 with its six arguments.
#include <cstring>
#include <string>
#include <vector>

#include "common/host/host_game.h"
#include "tests/emu/stand_ins.h"

namespace emu {
namespace {

constexpr uint64_t At(uint32_t offset) { return kHostBase + offset; }
constexpr uint32_t kRayQuery = 0x63DD20;
constexpr uint32_t kNativeHit = 0xF7E00;
constexpr uint32_t kFightObject = 0xE4300;
constexpr uint32_t kPlayerBlocks = 0xFD0540;
constexpr uint32_t kTag = 0x54495441;

class InterfaceSlotTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    m.Call("SetExtraStagesHostBase", {kHostBase});
    host_ = m.Alloc(0x180);
    m.Store<uint32_t>(host_ + 0x08, 18);
    m.Store<uint32_t>(host_ + 0x14C, kTag);
    nodes_ = m.Alloc(4 * 20);
    m.Store<uint32_t>(host_ + 0x2C, static_cast<uint32_t>(nodes_));
    m.Store<uint32_t>(host_ + 0x30, 20);
    table_ = m.Alloc(4 * 16);
    iface_ = m.Alloc(0x100);
    m.Store<uint32_t>(iface_, static_cast<uint32_t>(table_));
    m.Store<uint32_t>(iface_ + 0x9C, static_cast<uint32_t>(host_));
    m.Store<uint32_t>(table_ + 4 * 9, static_cast<uint32_t>(m.Symbol("GroundHeightSlot")));
    journal_ = m.Alloc(64);
    // GameRayQuery (cdecl, 13 arguments): notes x0 and the flag, writes y 1.25 into
    // the hit point and answers a hit record.
    m.Write(At(kRayQuery), Code()({0x8B, 0x44, 0x24, 0x08})({0xA3}).U32(journal_)  // mov eax, [esp+8]: x0
                               ({0x8B, 0x44, 0x24, 0x34})({0xA3}).U32(journal_ + 4)  // mov eax, [esp+52]: flag
                               ({0x8B, 0x44, 0x24, 0x28})                          // mov eax, [esp+40]: point
                               ({0xC7, 0x40, 0x04}).U32(Bits(1.25f))               // mov dword [eax+4], 1.25
                               .Append(Scratch())({0xB8}).U32(journal_ + 32)({0xC3})
                               .bytes());
  }

  // Calls slot `name` with ECX = the interface and the arguments; the slot must remove
  // them (4 bytes each) and keep the callee-saved registers.
  uint64_t CallSlot(const std::string& name, const std::vector<uint64_t>& arguments) {
    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_ECX, iface_);
    const uint64_t result = m.Call(name, arguments);
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4 + 4 * arguments.size()) << name;
    EXPECT_TRUE(m.faults().empty());
    return result;
  }

  uint64_t host_ = 0, nodes_ = 0, table_ = 0, iface_ = 0, journal_ = 0;
};

TEST_F(InterfaceSlotTest, Slot9AnswersInST0AndRemovesTwelveBytes) {
  const uint64_t out = m.Alloc(16);
  // As the host calls it: push flag, z, x; ECX = the interface; call [table + 36];
  // the height taken with fstp; ESP before and after noted.
  const uint64_t caller = m.PutCode(Code()({0x89, 0x25}).U32(out + 4)  // mov [before], esp
                                        ({0x6A, 0x01})                  // push 1
                                        ({0x68}).U32(Bits(3.0f))        // push z
                                        ({0x68}).U32(Bits(2.0f))        // push x
                                        ({0xB9}).U32(iface_)            // mov ecx, interface
                                        ({0xFF, 0x15}).U32(table_ + 36)  // call [table + 36]
                                        ({0xD9, 0x1D}).U32(out)         // fstp dword [out]
                                        ({0x89, 0x25}).U32(out + 8)     // mov [after], esp
                                        ({0xC3})
                                        .bytes());
  WriteRegisters(m, kMarkers);
  m.Call(caller, {});
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_TRUE(m.faults().empty());
  EXPECT_EQ(m.Load<uint32_t>(out), Bits(1.25f));
  EXPECT_EQ(m.Load<uint32_t>(out + 8), m.Load<uint32_t>(out + 4));
  EXPECT_EQ(m.Load<uint32_t>(journal_), Bits(2.0f));
  EXPECT_EQ(m.Load<uint8_t>(journal_ + 4), 1);
}

TEST_F(InterfaceSlotTest, Slot41FillsTheVolumeAndRemovesEightBytes) {
  const uint64_t node = m.Alloc(0x200);
  m.Store<uint32_t>(nodes_ + 4 * 16, static_cast<uint32_t>(node));
  m.Store<uint32_t>(node + 0x9C, Bits(1.0f));
  m.Store<uint32_t>(node + 0xA0, Bits(2.0f));
  m.Store<uint32_t>(node + 0xA4, Bits(3.0f));
  const uint64_t record = m.Alloc(0x40);
  m.Write(record, std::vector<uint8_t>(0x40, 0xEE));
  EXPECT_EQ(CallSlot("TitanVolume", {0, record}) & 0xFF, 1u);
  EXPECT_EQ(m.Load<uint32_t>(record + 0x00), Bits(1.0f));
  EXPECT_EQ(m.Load<uint32_t>(record + 0x08), Bits(3.0f));
  EXPECT_EQ(m.Load<uint32_t>(record + 0x0C), 0xEEEEEEEEu);
  EXPECT_EQ(m.Load<uint32_t>(record + 0x14), Bits(2.0f));
  EXPECT_EQ(m.Load<uint32_t>(record + 0x38), 0u);
  EXPECT_EQ(CallSlot("TitanVolume", {5, record}) & 0xFF, 0u);
}

TEST_F(InterfaceSlotTest, Slot82PlacesAtTheNearestPointThroughTheInterfacesOwnSlot9) {
  // FIREWORKS row; the fight object's gate set, so the nearest of the 17 points.
  const uint64_t fight = m.Alloc(0x80);
  m.Store<uint32_t>(fight + 0x78, 1);
  m.Write(At(kFightObject), Code()({0xB8}).U32(fight)({0xC3}).bytes());
  const uint64_t bodies = m.Alloc(24 * 8);
  m.Call("AddHostRow", {host_, bodies, 8, 2});
  const uint64_t player = At(kPlayerBlocks + 0x6C8);
  m.Store<uint32_t>(player + 0x0C, Bits(0.3f));  // nearest: (0.22, -4.66), point 10
  m.Store<uint32_t>(player + 0x10, Bits(0.0f));
  m.Store<uint32_t>(player + 0x14, Bits(-4.6f));
  m.Store<uint32_t>(player + 0x20, 0x00071234);
  const uint64_t position = m.Alloc(16);
  const uint64_t angle = m.Alloc(4);
  EXPECT_EQ(CallSlot("PowerBlowPlacementSlot", {1, position, angle}) & 0xFF, 1u);
  EXPECT_EQ(m.Load<uint32_t>(position), Bits(0.22f));
  EXPECT_EQ(m.Load<uint32_t>(position + 4), Bits(1.25f));
  EXPECT_EQ(m.Load<uint32_t>(position + 8), Bits(-4.66f));
  EXPECT_EQ(m.Load<uint32_t>(position + 12), 0u);
  EXPECT_EQ(m.Load<uint32_t>(angle), 0x00071234u);
  EXPECT_EQ(m.Load<uint8_t>(journal_ + 4), 0);  // slot 9 asked with flag 0
}

TEST_F(InterfaceSlotTest, Slot18ReachesTheNativeWithItsSixArgumentsAndRemovesTwentyFourBytes) {
  // The native slot 18: notes ECX and its six stack arguments, answers 0x55, ret 24.
  Code native;
  native({0x89, 0x0D}).U32(journal_);  // mov [journal], ecx
  for (uint8_t i = 0; i < 6; ++i) {
    native({0x8B, 0x44, 0x24, static_cast<uint8_t>(4 + 4 * i)})({0xA3}).U32(journal_ + 4 + 4 * i);
  }
  native.Append(Scratch())({0xB8}).U32(0x55)({0xC2, 0x18, 0x00});
  m.Write(At(kNativeHit), native.bytes());

  m.Store<uint32_t>(iface_ + 0x9C, 0);  // no stage object: straight into the native
  EXPECT_EQ(CallSlot("TitanBreakSlot", {0xA1, 0x0BD4002A, 0, 0xD, 0xE, 0xF}), 0x55u);
  const std::vector<uint32_t> seen = {static_cast<uint32_t>(iface_), 0xA1, 0x0BD4002A, 0, 0xD, 0xE, 0xF};
  for (uint32_t i = 0; i < seen.size(); ++i) EXPECT_EQ(m.Load<uint32_t>(journal_ + 4 * i), seen[i]) << i;

  // A tagged host: the plank on side 0 never reaches the native.
  m.Store<uint32_t>(iface_ + 0x9C, static_cast<uint32_t>(host_));
  m.Write(journal_, std::vector<uint8_t>(28, 0));
  EXPECT_EQ(CallSlot("TitanBreakSlot", {0xA1, 0x0BD4002A, 0, 0xD, 0xE, 0xF}), 0u);
  EXPECT_EQ(m.Load<uint32_t>(journal_), 0u);
}


TEST_F(InterfaceSlotTest, TheFireworksSlotsRemoveTheirArguments) {
  // The ground material of a hit record: 4.
  m.Write(At(0x5A6210), Code()({0xB8}).U32(4)({0xC3}).bytes());
  EXPECT_EQ(CallSlot("FireworksGroundMaterial", {Bits(2.0f), Bits(3.0f)}), 4u);
  EXPECT_EQ(m.Load<uint32_t>(journal_), Bits(2.0f));
  // Slot 10: the height in ST0, the normal left (0, 1, 0, 0) by the ray.
  const uint64_t normal = m.Alloc(16);
  m.Write(normal, std::vector<uint8_t>(16, 0xEE));
  CallSlot("GroundNormalSlot", {Bits(2.0f), Bits(3.0f), normal, 1});
  EXPECT_EQ(m.Load<uint32_t>(normal), 0u);
  EXPECT_EQ(m.Load<uint32_t>(normal + 4), Bits(1.0f));
  EXPECT_EQ(m.Load<uint32_t>(normal + 12), 0u);
  EXPECT_EQ(m.Load<uint8_t>(journal_ + 4), 1);
  // Slot 35 without the host's row: no contact.
  EXPECT_EQ(CallSlot("FireworksContact", {1, 0xA, 0xB}), 0u);
  // Slot 18: the native's six arguments and its answer.
  Code native;
  native({0x89, 0x0D}).U32(journal_);  // mov [journal], ecx
  for (uint8_t i = 0; i < 6; ++i) {
    native({0x8B, 0x44, 0x24, static_cast<uint8_t>(4 + 4 * i)})({0xA3}).U32(journal_ + 4 + 4 * i);
  }
  native.Append(Scratch())({0xB8}).U32(0x66)({0xC2, 0x18, 0x00});
  m.Write(At(kNativeHit), native.bytes());
  EXPECT_EQ(CallSlot("FireworksHitReaction", {0xA1, 0x4382001D, 1, 0, 0xE, 0xF}), 0x66u);
  const std::vector<uint32_t> seen = {static_cast<uint32_t>(iface_), 0xA1, 0x4382001D, 1, 0, 0xE, 0xF};
  for (uint32_t i = 0; i < seen.size(); ++i) EXPECT_EQ(m.Load<uint32_t>(journal_ + 4 * i), seen[i]) << i;
}

// Every other interface slot of the console stages (AZUCHI1's copy, the TITAN and
// FIREWORKS answers, the power blow slots, the AZUCHI2 floor host's normal) entered as
// the host enters it, this-call on a tagged interface of each stage, with its stack
// arguments removed; host code traps unless a routine stands in for it.
TEST_F(InterfaceSlotTest, EachOtherSlotIsThisCallOnTheInterfaceAndRemovesItsArguments) {
  m.Write(At(vesk::game::kCodeBegin), std::vector<uint8_t>(vesk::game::kCodeEnd - vesk::game::kCodeBegin, 0xCC));
  const StandIn hit = HostStandIn(m, kNativeHit, 6, 24);  // the native slot 18: this-call, six arguments
  HostStandIn(m, kRayQuery, 13, 0);                       // GameRayQuery: cdecl, no hit
  HostStandIn(m, 0x63D250, 11, 0);                        // GameRayHitAny: cdecl, no hit
  HostStandIn(m, 0x63A950, 8, 0);                         // GameBodyQuery: cdecl, 32 bytes of arguments
  const StandIn stageQuery = HostStandIn(m, 0x365290, 1, 0);  // GameStageQueryC: cdecl (i32) -> bool
  stageQuery.AnswerAl(m, false);
  const uint64_t out = m.Alloc(0x40), other = m.Alloc(0x40);
  struct Case {
    const char* slot;
    uint32_t stage;
    std::vector<uint64_t> arguments;
  };
  const std::vector<Case> cases = {
      {"Azuchi1FloorSlot", 23, {1, 0x0E830001, 1, 4, 5, 6}},
      {"Azuchi1LevelSlot", 23, {}},
      {"Azuchi1SceneSlot", 23, {0, 0}},
      {"Azuchi1LandingSlot", 23, {out, other}},
      {"Azuchi1VolumeCount", 23, {}},
      {"Azuchi1Volume", 23, {0, out}},
      {"Azuchi1AnchorSlot", 23, {0, out, other}},
      {"Azuchi1CeilingSlot", 23, {0}},
      {"Azuchi1EdgeSlot", 23, {0, 0, out}},
      {"Azuchi1CeilingZoneSlot", 23, {Bits(1.0f), Bits(2.0f)}},
      {"Azuchi1AngularSlot", 23, {out, other, Bits(1.0f), Bits(2.0f), 0}},
      {"SurfaceKindSlot", 18, {Bits(1.0f), Bits(2.0f)}},
      {"StageCentreSlot", 18, {out}},
      {"TitanVolumeCount", 18, {}},
      {"FireworksVolumeCount", 28, {}},
      {"FireworksVolume", 28, {0, out}},
      {"TitanWagonSceneSlot", 18, {out, other}},
      {"PowerBlowReadySlot", 18, {}},
      {"PowerBlowTargetSlot", 18, {out}},
      {"PowerBlowAngularSlot", 18, {out, other, Bits(1.0f), Bits(2.0f), 0}},
      {"FloorNormalSlot", 32, {Bits(1.0f), Bits(2.0f), out, 0}},
  };
  for (const Case& c : cases) {
    m.Store<uint32_t>(host_ + 0x08, c.stage);
    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_ECX, iface_);
    m.Call(m.Function(c.slot), c.arguments);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4 + 4 * c.arguments.size()) << c.slot;
    ExpectCalleeSavedKept(m, kMarkers);
  }
  EXPECT_EQ(hit.Calls(m), 1u);
  EXPECT_EQ(hit.Ecx(m), iface_) << "the native slot 18 gets the interface";
}

}  // namespace
}  // namespace emu
