// The FIREWORKS row flames' draws as the host's actor processing calls them: this-call
// with the object in ECX and the render argument removed by the slot. Slot A: a module of
// a quad class reaches the host's quad builder (this-call, four arguments it removes) on
// the module's builder, and the host's quad draw (cdecl) receives the render argument and
// the 68-byte record by value. Slot B: a sprite module reaches its class's sprite builder
// (this-call on the module's builder, four arguments removed), the converter (this-call
// on the converted record, the out record removed) and the sprite draw (cdecl, four
// arguments).
#include <cstring>
#include <vector>

#include "tests/emu/stand_ins.h"

namespace emu {
namespace {

constexpr uint64_t At(uint32_t offset) { return kHostBase + offset; }

constexpr uint32_t kEffectCall1 = 0x1DE60;
constexpr uint32_t kEffectSystemPtr = 0xEC8F98;
constexpr uint32_t kQuadBuild = 0x4CC30;
constexpr uint32_t kQuadDraw = 0x23210;
constexpr uint32_t kQuadClass = 0x96DDDC;
constexpr uint32_t kContext = 0x00C0C0C0;
constexpr uint32_t kArgument = 0x0A0A0A0A;
constexpr uint32_t kRecordWords = 17;

TEST_F(X86Test, TheRowFlameDrawHandsTheHostsQuadDrawItsRecordByValue) {
  m.Call("SetExtraStagesHostBase", {kHostBase});
  const uint64_t journal = m.Alloc(4 * 24);
  m.Store<uint32_t>(At(kEffectSystemPtr), kContext);
  m.Write(At(kEffectCall1), Code().Append(Scratch())({0xC2, 0x04, 0x00}).bytes());  // ret 4
  // The builder: notes ECX and p'.x, writes the record's first and last words, ret 16.
  m.Write(At(kQuadBuild), Code()({0x89, 0x0D}).U32(journal)                  // mov [journal], ecx
                              ({0x8B, 0x44, 0x24, 0x08})({0x8B, 0x00})         // mov eax, [esp+8]; mov eax, [eax]
                              ({0xA3}).U32(journal + 4)                        // mov [journal+4], eax
                              ({0x8B, 0x44, 0x24, 0x04})                       // mov eax, [esp+4]: record
                              ({0xC7, 0x00}).U32(0x11111111)                   // mov dword [eax], ...
                              ({0xC7, 0x40, 0x40}).U32(0x44444444)             // mov dword [eax+64], ...
                              .Append(Scratch())({0xC2, 0x10, 0x00})
                              .bytes());
  // The draw (cdecl): the argument and the seventeen words behind it.
  Code draw;
  for (uint8_t i = 0; i < 1 + kRecordWords; ++i) {
    draw({0x8B, 0x44, 0x24, static_cast<uint8_t>(4 + 4 * i)})({0xA3}).U32(journal + 8 + 4 * i);
  }
  m.Write(At(kQuadDraw), draw.Append(Scratch())({0xC3}).bytes());
  // The module's matrix callback (cdecl): the buffer back.
  const uint64_t callback = m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})({0xC3}).bytes());

  const uint64_t module = m.Alloc(0x100);
  m.Store<uint32_t>(module, static_cast<uint32_t>(At(kQuadClass)));
  m.Store<uint32_t>(module + 0x04, 1);
  m.Store<uint32_t>(module + 0x08, static_cast<uint32_t>(callback));
  m.Store<uint32_t>(module + 0x10, Bits(1.0f));
  m.Store<uint32_t>(module + 0x30, Bits(1.0f));
  const uint64_t link = m.Alloc(12);
  m.Store<uint32_t>(link + 8, static_cast<uint32_t>(module));
  const uint64_t object = m.Alloc(0xA0);
  m.Store<uint32_t>(object + 0x1C, static_cast<uint32_t>(link));
  for (uint32_t i = 0; i < 16; i += 5) m.Store<uint32_t>(object + 0x50 + 4 * i, Bits(1.0f));
  m.Store<uint32_t>(object + 0x90, Bits(10.0f));

  WriteRegisters(m, kMarkers);
  m.Set(UC_X86_REG_ECX, object);
  m.Call("RowFlameRenderA", {kArgument});
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 8) << "the render argument removed";
  EXPECT_TRUE(m.faults().empty());

  EXPECT_EQ(m.Load<uint32_t>(journal), module + 0xB0);
  EXPECT_EQ(m.Load<uint32_t>(journal + 4), Bits(11.0f)) << "p'.x = 1 + 10";
  EXPECT_EQ(m.Load<uint32_t>(journal + 8), kArgument);
  std::vector<uint32_t> record(kRecordWords, 0);
  record[0] = 0x11111111;
  record[16] = 0x44444444;
  for (uint32_t i = 0; i < kRecordWords; ++i) EXPECT_EQ(m.Load<uint32_t>(journal + 12 + 4 * i), record[i]) << i;
  EXPECT_EQ(m.Load<uint32_t>(At(kEffectSystemPtr)), kContext) << "put back";
}

TEST_F(X86Test, TheRowFlameSpriteDrawBuildsConvertsAndDrawsEachSpriteModuleByItsClass) {
  constexpr uint32_t kSpriteBuildA = 0x21300, kSpriteBuildB = 0x20E20, kSpriteConvert = 0x21110;
  constexpr uint32_t kSpriteDraw = 0x7C0710;
  constexpr uint32_t kTransformedSprite = 0x96CE98, kPlainSprite = 0x96CF60;
  m.Call("SetExtraStagesHostBase", {kHostBase});
  m.Store<uint32_t>(At(kEffectSystemPtr), kContext);
  m.Write(At(kEffectCall1), Code().Append(Scratch())({0xFC})({0xC2, 0x04, 0x00}).bytes());  // ret 4
  const StandIn buildA = HostStandIn(m, kSpriteBuildA, 4, 16);
  const StandIn buildB = HostStandIn(m, kSpriteBuildB, 4, 16);
  const StandIn convert = HostStandIn(m, kSpriteConvert, 1, 4);
  const StandIn draw = HostStandIn(m, kSpriteDraw, 4, 0);
  const uint64_t callback = m.PutCode(Code()({0x8B, 0x44, 0x24, 0x04})({0xC3}).bytes());  // cdecl: the buffer back

  const uint64_t object = m.Alloc(0xA0);
  for (uint32_t i = 0; i < 16; i += 5) m.Store<uint32_t>(object + 0x50 + 4 * i, Bits(1.0f));
  struct Case {
    uint32_t spriteClass;
    const StandIn& builder;
  };
  for (const Case& c : {Case{kTransformedSprite, buildA}, Case{kPlainSprite, buildB}}) {
    const uint64_t module = m.Alloc(0x100);
    m.Store<uint32_t>(module, static_cast<uint32_t>(At(c.spriteClass)));
    m.Store<uint32_t>(module + 0x04, 1);
    m.Store<uint32_t>(module + 0x08, static_cast<uint32_t>(callback));
    const uint64_t link = m.Alloc(12);
    m.Store<uint32_t>(link + 8, static_cast<uint32_t>(module));
    m.Store<uint32_t>(object + 0x1C, static_cast<uint32_t>(link));
    for (const StandIn* s : {&buildA, &buildB, &convert, &draw}) s->Reset(m);

    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_ECX, object);
    m.Call(m.Function("RowFlameRenderB"), {kArgument});
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 8) << "the render argument removed";

    ASSERT_EQ(c.builder.Calls(m), 1u) << std::hex << c.spriteClass;
    EXPECT_EQ(buildA.Calls(m) + buildB.Calls(m), 1u);
    EXPECT_EQ(c.builder.Ecx(m), module + 0xC0);
    const uint32_t out = c.builder.Word(m, 0);
    ASSERT_EQ(convert.Calls(m), 1u);
    EXPECT_EQ(convert.Word(m, 0), out) << "the converter gets the out record";
    ASSERT_EQ(draw.Calls(m), 1u);
    EXPECT_EQ(draw.Word(m, 0), kArgument);
    EXPECT_EQ(draw.Word(m, 1), convert.Ecx(m)) << "the converted record drawn";
    EXPECT_EQ(draw.Word(m, 2), 0u);
    EXPECT_EQ(m.Load<uint32_t>(draw.Word(m, 3)), 0x80000000u) << "-0.0";
    EXPECT_EQ(m.Load<uint32_t>(At(kEffectSystemPtr)), kContext) << "put back";
  }
  EXPECT_TRUE(m.faults().empty());
}

}  // namespace
}  // namespace emu
