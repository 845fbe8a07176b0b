// The critical burst's particles reach the host's quad builder as the host takes the
// call: its quad-prepare routine (host offset 0x1EA00) is a this-call on the quad input
// (ECX) with the result record, the position (x, y, z, 1), the matrix and the colour
// pointer on the stack, and removes those four words itself. The burst is made by the
// creation hook on the host's critical-burst object, aged by the update hook, and drawn
// by the render hook, each entered as the host enters it (the update and render hooks
// this-call on the object, one stack word removed).
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/emu/stand_ins.h"

namespace emu {
namespace {

constexpr uint64_t At(uint32_t offset) { return kHostBase + offset; }

// Host places.
constexpr uint32_t GameEffectCreate = 0x4A4740;  // cdecl (descriptor, a, b, mode)
constexpr uint32_t GameTextureHandle = 0x227F0;  // this-call (descriptor; relative index) -> handle
constexpr uint32_t GameEffectSlot1 = 0x17EDD0;   // this-call (object; step)
constexpr uint32_t GameEffectSlot2 = 0x4A5D70;   // this-call (object; context)
constexpr uint32_t GameCameraPosition = 0x4557E0, GameCameraUp = 0x4557F0;  // () -> f32[3]
constexpr uint32_t GameEffectSystemPtr = 0xEC8F98;
constexpr uint32_t GameQuadPoolCursor = 0x20809FC, GameQuadPoolEnd = 0x2080A00;
constexpr uint32_t GameEffectCall3 = 0x1EA00;  // the quad prepare
constexpr uint32_t GameBurstEffectClass = 0xBDAE34;

// The creation descriptor: position f32[3] at 0, kind 1 at 0x10, first texture 6 at 0x14,
// the address of the object's member at +0x18 at 0x1C, the basis f32[16] at 0x20.
constexpr uint32_t kDescriptorBytes = 0x60;
constexpr uint32_t kFirstTexture = 6;
constexpr uint32_t kTextureHandle = 0x40;  // any handle of 13 and above
constexpr uint32_t kStepFrames = 8;        // the update step's 60 Hz frame count, at +8
constexpr uint32_t kQuadFlags = 0x10000, kQuadColour = 0x00FFFFFF;

class BurstQuadTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    WriteHostHeaders(m);
    m.Call("BurstTexturesMerged", {kHostBase, kFirstTexture + 10, kFirstTexture + 11, kFirstTexture + 12});
  }

  // A this-call on `object` with one stack word, entered as the host does.
  void HostThisCall(const char* hook, uint64_t object, uint64_t argument) {
    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_ECX, object);
    m.Call(m.Function(hook), {argument});
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 8) << hook << " removes its word";
    ExpectCalleeSavedKept(m, kMarkers);
  }

  uint64_t Vector(float x, float y, float z) {
    const uint64_t at = m.Alloc(12);
    for (const auto& [i, v] : {std::pair{0, x}, std::pair{1, y}, std::pair{2, z}}) m.Store<uint32_t>(at + 4 * i, Bits(v));
    return at;
  }
};

TEST_F(BurstQuadTest, EachParticleGoesToTheHostsQuadPrepareAsAThisCallOnTheQuadInput) {
  HostStandIn(m, GameEffectCreate, 4, 0);
  HostStandIn(m, GameTextureHandle, 1, 4).Answer(m, kTextureHandle);
  HostStandIn(m, GameEffectSlot1, 1, 4);
  HostStandIn(m, GameEffectSlot2, 1, 4);
  HostStandIn(m, GameCameraPosition, 0, 0).Answer(m, static_cast<uint32_t>(Vector(0, 1, -20)));
  HostStandIn(m, GameCameraUp, 0, 0).Answer(m, static_cast<uint32_t>(Vector(0, 1, 0)));
  const uint64_t system = m.Alloc(0x80);
  m.Store<uint32_t>(system + 0x68, Bits(1.0f));
  m.Store<uint32_t>(At(GameEffectSystemPtr), static_cast<uint32_t>(system));
  const uint64_t pool = m.Alloc(0x1000);
  m.Store<uint32_t>(At(GameQuadPoolCursor), static_cast<uint32_t>(pool));
  m.Store<uint32_t>(At(GameQuadPoolEnd), static_cast<uint32_t>(pool + 0x1000));
  const StandIn prepare = HostStandIn(m, GameEffectCall3, 4, 16);

  // The host's critical-burst object and its creation.
  const uint64_t object = m.Alloc(0x100);
  m.Store<uint32_t>(object, static_cast<uint32_t>(At(GameBurstEffectClass)));
  const uint64_t descriptor = m.Alloc(kDescriptorBytes);
  m.Store<uint32_t>(descriptor + 4, Bits(1.0f));
  m.Store<uint32_t>(descriptor + 0x10, 1);
  m.Store<uint32_t>(descriptor + 0x14, kFirstTexture);
  m.Store<uint32_t>(descriptor + 0x1C, static_cast<uint32_t>(object + 0x18));
  for (uint32_t i = 0; i < 4; ++i) m.Store<uint32_t>(descriptor + 0x20 + 4 * (5 * i), Bits(1.0f));  // identity
  WriteRegisters(m, kMarkers);
  m.Call(m.Function("OpenBurst_CreatedHook"), {descriptor, 0, 0, 1});
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << "cdecl: the host removes the creation's words";
  ExpectCalleeSavedKept(m, kMarkers);

  const uint64_t step = m.Alloc(12);
  m.Store<uint32_t>(step + 8, kStepFrames);
  HostThisCall("OpenBurst_UpdateHook", object, step);
  HostThisCall("OpenBurst_RenderHook", object, m.Alloc(0x80));

  ASSERT_GE(prepare.Calls(m), 1u) << "particles drawn";
  const uint64_t input = prepare.Ecx(m);
  EXPECT_EQ(m.Load<uint32_t>(input), kTextureHandle);
  EXPECT_EQ(m.Load<uint32_t>(input + 4), kQuadFlags);
  EXPECT_EQ(m.Load<uint32_t>(input + 8), kQuadColour);
  EXPECT_NE(prepare.Word(m, 0), 0u) << "the result record";
  EXPECT_EQ(m.Load<uint32_t>(prepare.Word(m, 1) + 12), Bits(1.0f)) << "the position's fourth value";
  EXPECT_NE(prepare.Word(m, 2), 0u) << "the matrix";
  EXPECT_EQ(prepare.Word(m, 3), input + 8) << "the colour and the alpha after it";
  EXPECT_TRUE(m.faults().empty());
}

}  // namespace
}  // namespace emu
