// Crimson-VFX's compiled entries as the host enters them: the five draw methods through
// the class copies the part builds from the host's effect-actor table (this-call on the
// actor, the draw argument removed; the context families over a local copy of the draw
// context, the sparks through the host's stock draw), the effect callbacks and generic
// handlers the host's effect events call (cdecl with the event record), and the part's
// calls into the game with each routine's convention.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/host/host_game.h"
#include "tests/emu/stand_ins.h"

namespace emu {
namespace {

constexpr uint64_t At(uint32_t offset) { return kHostBase + offset; }

constexpr uint32_t GameEffectActorVtbl = 0x96F80C;  // seven entries; entry 2 the stock draw
constexpr uint32_t GameEffectDraw = 0x154E30;       // this-call (actor; draw argument)
constexpr uint32_t GameEffectSystemPtr = 0xEC8F98;  // the current draw context
constexpr uint32_t GameEffectCall1 = 0x1DE60;       // this-call (local context; current context)
constexpr uint32_t GameEffectCall2 = 0x264E0;       // this-call (handle; draw argument)
constexpr uint32_t GameEffectSpawn = 0x7B97F0;      // this-call (copied context)
constexpr uint32_t kDrawEntry = 2;
constexpr uint32_t kArgument = 0x0A0A0A0A;
constexpr uint32_t kAnswer = 0x00C0FFEE;

enum class Family { Context, Plain, Stock };

TEST_F(X86Test, EachCrimsonDrawMethodIsThisCallAndDrawsTheActorsHandlesAsItsFamilyDoes) {
  for (uint32_t entry = 0; entry < 7; ++entry) {
    m.Store<uint32_t>(At(GameEffectActorVtbl + 4 * entry), static_cast<uint32_t>(At(0x150000 + 0x10 * entry)));
  }
  m.Store<uint32_t>(At(GameEffectActorVtbl + 4 * kDrawEntry), static_cast<uint32_t>(At(GameEffectDraw)));
  const uint64_t context = m.Alloc(0x80);
  m.Store<uint32_t>(At(GameEffectSystemPtr), static_cast<uint32_t>(context));
  const StandIn stock = HostStandIn(m, GameEffectDraw, 1, 4);
  const StandIn copy = HostStandIn(m, GameEffectCall1, 1, 4);
  const StandIn draw = HostStandIn(m, GameEffectCall2, 1, 4);
  const StandIn spawn = HostStandIn(m, GameEffectSpawn, 0, 0);
  stock.Answer(m, kAnswer);
  ASSERT_EQ(m.Call(m.Function("CrimsonVfx::BuildDrawClassCopies"), {kHostBase}) & 0xFF, 1u);
  const uint64_t actor = m.Alloc(0x100);
  struct Case {
    uint32_t mode;
    Family family;
    bool spawns;
  };
  const Case cases[] = {{1, Family::Context, true},  // bright
                        {3, Family::Context, false},  // colored
                        {4, Family::Plain, false},
                        {5, Family::Context, true},  // faded
                        {6, Family::Stock, false}};  // sparks
  std::vector<uint64_t> methods;
  for (const Case& c : cases) {
    const uint64_t table = m.Call(m.Function("CrimsonVfx::DrawClassAddress"), {c.mode}) & 0xFFFFFFFF;
    ASSERT_NE(table, 0u) << c.mode;
    EXPECT_EQ(m.Load<uint32_t>(table), At(0x150000)) << "the host's other entries kept";
    const uint64_t method = m.Load<uint32_t>(table + 4 * kDrawEntry);
    methods.push_back(method);
    for (const StandIn* s : {&stock, &copy, &draw, &spawn}) s->Reset(m);
    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_ECX, actor);
    const uint64_t eax = m.Call(method, {kArgument}) & 0xFFFFFFFF;
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 8) << c.mode;
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.Load<uint32_t>(At(GameEffectSystemPtr)), context) << c.mode << ": the host's context is back";
    if (c.family == Family::Stock) {
      EXPECT_EQ(eax, kAnswer);
      EXPECT_EQ(stock.Calls(m), 1u);
      EXPECT_EQ(stock.Ecx(m), actor);
      EXPECT_EQ(stock.Word(m, 0), kArgument);
      EXPECT_EQ(draw.Calls(m), 0u);
      continue;
    }
    EXPECT_EQ(stock.Calls(m), 0u) << c.mode;
    EXPECT_EQ(copy.Calls(m), c.family == Family::Context ? 1u : 0u) << c.mode;
    if (c.family == Family::Context) EXPECT_EQ(copy.Word(m, 0), context) << c.mode;
    EXPECT_EQ(spawn.Calls(m), c.spawns ? 1u : 0u) << c.mode;
    if (c.spawns) EXPECT_EQ(spawn.Ecx(m), copy.Ecx(m)) << c.mode << ": on the local copy";
    EXPECT_EQ(draw.Calls(m), 2u) << c.mode << ": both handles";
    EXPECT_EQ(draw.Ecx(m), actor + 0x20) << c.mode << ": the second handle last";
    EXPECT_EQ(draw.Word(m, 0), kArgument) << c.mode;
  }
  std::sort(methods.begin(), methods.end());
  EXPECT_EQ(std::unique(methods.begin(), methods.end()), methods.end()) << "one method per family";
}

TEST_F(X86Test, TheCrimsonEffectsCallTheGameWithEachRoutinesConvention) {
  m.Call(m.Function("CrimsonVfx::SetVfxHostBase"), {kHostBase});
  const uint64_t out = m.Alloc(0x40);
  const std::vector<HostCall> calls = {
      {"CrimsonVfx::HostNodeTransform", {0x2100, out}, 0x444760, kNoEcx, {static_cast<uint32_t>(out), 0x2100}, 0},
      {"CrimsonVfx::HostNodeOrientation", {0x2100, out}, 0x4445D0, kNoEcx, {static_cast<uint32_t>(out), 0x2100}, 0},
      {"CrimsonVfx::HostEffectSpawn", {0x0303E000}, 0x7B97F0, 0x0303E000, {}, 0},
      {"CrimsonVfx::HostHandleDraw", {0x0303C018, kArgument}, 0x264E0, 0x0303C018, {kArgument}, 4},
      {"CrimsonVfx::HostFadeLookup", {0x0303E000, 0x2100}, 0x444C20, kNoEcx, {0x0303E000, 0x2100}, 0},
      {"CrimsonVfx::HostStockDraw", {0x0303C000, kArgument}, 0x154E30, 0x0303C000, {kArgument}, 4},
  };
  for (const HostCall& call : calls) ExpectHostCall(m, call, kAnswer);

  // The light: created in its storage from a pointer to the block's address, without a
  // matrix or a follow callback; the host's answer is its handle.
  const uint64_t storage = m.Alloc(0x60);
  const uint64_t block = m.Alloc(0x80);
  const StandIn create = HostStandIn(m, 0x4561A0, 3, 12);
  create.Answer(m, kAnswer);
  WriteRegisters(m, kMarkers);
  EXPECT_EQ(m.Call(m.Function("CrimsonVfx::HostLightCreate"), {storage, block}) & 0xFFFFFFFF, kAnswer);
  EXPECT_EQ(create.Calls(m), 1u);
  EXPECT_EQ(create.Ecx(m), storage);
  EXPECT_EQ(m.Load<uint32_t>(create.Word(m, 0)), block);
  EXPECT_EQ(create.Word(m, 1), 0u);
  EXPECT_EQ(create.Word(m, 2), 0u);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);
  ExpectCalleeSavedKept(m, kMarkers);
}

// The callbacks on an event record that names nothing: each returns to its caller, which
// removes the record's address, with the callee-saved registers kept; host code traps.
TEST_F(X86Test, EachCrimsonEffectCallbackAndHandlerIsCdeclOnTheEventRecord) {
  m.Write(At(vesk::game::kCodeBegin), std::vector<uint8_t>(vesk::game::kCodeEnd - vesk::game::kCodeBegin, 0xCC));
  std::vector<uint64_t> entries;
  for (const char* name : {"OnEffect686", "OnEffect421", "OnEffect308", "OnEffect663", "OnEffect1270", "OnEffect1274",
                           "OnEffect363", "OnEffect1264"}) {
    entries.push_back(m.Function(std::string("CrimsonVfx::") + name));
  }
  const std::vector<uint64_t> handlers = m.Functions("CrimsonVfx::GenericHandler");
  EXPECT_EQ(handlers.size(), 24u);
  entries.insert(entries.end(), handlers.begin(), handlers.end());
  const uint64_t event = m.Alloc(0x100);
  for (const uint64_t entry : entries) {
    WriteRegisters(m, kMarkers);
    m.Call(entry, {event});
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << Hex(entry);
    ExpectCalleeSavedKept(m, kMarkers);
  }
}

}  // namespace
}  // namespace emu
