// Crimson-VFX's compiled entries as the host enters them: the five draw methods through
// the class copies the part builds from the host's effect-actor table (this-call on the
// actor, the draw argument removed, reaching the host's stock draw the same way), and the
// effect callbacks and generic handlers the host's effect events call (cdecl with the
// event record).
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
constexpr uint32_t kDrawEntry = 2;
constexpr uint32_t kArgument = 0x0A0A0A0A;
constexpr uint32_t kAnswer = 0x00C0FFEE;

TEST_F(X86Test, EachCrimsonDrawMethodIsThisCallAndReachesTheStockDrawWithTheActorAndArgument) {
  for (uint32_t entry = 0; entry < 7; ++entry) {
    m.Store<uint32_t>(At(GameEffectActorVtbl + 4 * entry), static_cast<uint32_t>(At(0x150000 + 0x10 * entry)));
  }
  m.Store<uint32_t>(At(GameEffectActorVtbl + 4 * kDrawEntry), static_cast<uint32_t>(At(GameEffectDraw)));
  const StandIn stock = HostStandIn(m, GameEffectDraw, 1, 4);
  stock.Answer(m, kAnswer);
  ASSERT_EQ(m.Call(m.Function("CrimsonVfx::BuildDrawClassCopies"), {kHostBase}) & 0xFF, 1u);
  const uint64_t actor = m.Alloc(0x100);
  std::vector<uint64_t> methods;
  for (const uint32_t mode : {1u, 3u, 4u, 5u, 6u}) {  // bright, colored, plain, faded, sparks
    const uint64_t copy = m.Call(m.Function("CrimsonVfx::DrawClassAddress"), {mode}) & 0xFFFFFFFF;
    ASSERT_NE(copy, 0u) << mode;
    EXPECT_EQ(m.Load<uint32_t>(copy), At(0x150000)) << "the host's other entries kept";
    const uint64_t method = m.Load<uint32_t>(copy + 4 * kDrawEntry);
    methods.push_back(method);
    stock.Reset(m);
    WriteRegisters(m, kMarkers);
    m.Set(UC_X86_REG_ECX, actor);
    EXPECT_EQ(m.Call(method, {kArgument}) & 0xFFFFFFFF, kAnswer) << mode;
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 8) << mode;
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(stock.Calls(m), 1u) << mode;
    EXPECT_EQ(stock.Ecx(m), actor) << mode;
    EXPECT_EQ(stock.Word(m, 0), kArgument) << mode;
  }
  std::sort(methods.begin(), methods.end());
  EXPECT_EQ(std::unique(methods.begin(), methods.end()), methods.end()) << "one method per family";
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
