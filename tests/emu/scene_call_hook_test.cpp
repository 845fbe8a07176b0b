// The scenes' three call hooks reached from the host's own call sites: the host's caller
// pushes the arguments and calls the hook through the E8 the install re-aims; the hook
// hands every argument to the host callee and returns its answer with the caller's stack
// and callee-saved registers as they were.
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

struct CallHook {
  const char* name;
  uint32_t site;    // the E8 in the host
  uint32_t callee;  // the host function it called
  uint8_t arguments;
};
constexpr CallHook kHooks[] = {
    {"CameraRecipeHook", 0x2E396C, 0x2D8810, 3},
    {"BallReactionHook", 0x3405C0, 0x33D1A0, 8},
    {"SceneSelectorHook", 0x32874A, 0x1C1050, 2},
};

class SceneCallHookTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    m.Call("SetExtraStagesHostBase", {kHostBase});
    seen_ = m.Alloc(0x40);
    // No current stage: no hook changes anything.
    m.Write(kHostBase + 0x5964E0, Code()({0xB8}).U32(0xFFFF)({0xC3}).bytes());
    m.Write(kHostBase + 0x332F60, Code()({0xB8}).U32(0)({0xC3}).bytes());
  }

  // The host callee: notes its arguments, scratches EAX, ECX and EDX, answers 0x99.
  void PlantCallee(const CallHook& hook) {
    Code callee;
    for (uint8_t i = 0; i < hook.arguments; ++i) {
      callee({0x8B, 0x44, 0x24, static_cast<uint8_t>(4 + 4 * i)})({0xA3}).U32(static_cast<uint32_t>(seen_ + 4 * i));
    }
    m.Write(kHostBase + hook.callee, callee({0xB9}).U32(0x5C5C5C5C)({0xBA}).U32(0x5D5D5D5D)({0xB8}).U32(0x99)({0xC3})
                                         .bytes());
  }

  // The host's caller around the site: pushes its own arguments again, calls through the
  // site's E8 (re-aimed at the hook as the install does) and removes them.
  uint64_t PlantCaller(const CallHook& hook) {
    Code caller;
    for (uint8_t i = 0; i < hook.arguments; ++i) caller({0xFF, 0x74, 0x24, static_cast<uint8_t>(4 * hook.arguments)});
    const uint64_t start = kHostBase + hook.site - caller.bytes().size();
    const uint64_t target = m.Symbol(hook.name);
    const uint32_t rel = static_cast<uint32_t>(target - (kHostBase + hook.site + 5));
    caller({0xE8}).U32(rel)({0x83, 0xC4, static_cast<uint8_t>(4 * hook.arguments)})({0xC3});
    m.Write(start, caller.bytes());
    return start;
  }
  // The host's caller reaches the hook through the site; the callee sees every
  // argument and answers through it; the caller's stack and registers are kept.
  void ExpectHandedOn(const CallHook& hook, const std::vector<uint64_t>& arguments) {
    PlantCallee(hook);
    const uint64_t caller = PlantCaller(hook);
    WriteRegisters(m, kMarkers);
    EXPECT_EQ(m.Call(caller, arguments), 0x99u) << hook.name;
    ExpectCalleeSavedKept(m, kMarkers);
    EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4) << hook.name;
    for (uint8_t i = 0; i < hook.arguments; ++i) {
      EXPECT_EQ(m.Load<uint32_t>(seen_ + 4 * i), static_cast<uint32_t>(arguments[i]))
          << hook.name << " argument " << int(i);
    }
    EXPECT_TRUE(m.faults().empty()) << hook.name;
  }

  uint64_t seen_ = 0;
};

TEST_F(SceneCallHookTest, EachHookGivesTheHostCalleeEveryArgumentAndLeavesTheCallerAsItWas) {
  for (const CallHook& hook : kHooks) {
    std::vector<uint64_t> arguments;
    for (uint8_t i = 0; i < hook.arguments; ++i) arguments.push_back(0x11110000u + 0x101u * (i + 2));
    ExpectHandedOn(hook, arguments);
  }
}

TEST_F(SceneCallHookTest, TheCeilingGatesGiveTheHostFunctionEveryArgumentAndLeaveTheCallerAsItWas) {
  const CallHook gates[] = {{"CeilingGateA", 0x3417A0, 0x33C370, 4}, {"CeilingGateB", 0x34182F, 0x2B07B0, 3}};
  for (const CallHook& hook : gates) {
    // Readable blocks: gate A reads a few bytes of its fighter and contact node.
    std::vector<uint64_t> arguments;
    for (uint8_t i = 0; i < hook.arguments; ++i) arguments.push_back(m.Alloc(0x1000));
    ExpectHandedOn(hook, arguments);
  }
}

}  // namespace
}  // namespace emu
