// The node runtime's tests: the effect actors' fake host, plus recording stand-ins at
// the host's node and body functions and a synthetic console-stage host object with
// its node array, laid in free host memory. The offsets are the test's own reading of
// the host.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "maps/extra_stages/core/stage_data.h"
#include "tests/maps_effects/effects_fixture.h"
#include "testsupport/fake_host.h"
#include "testsupport/fake_stages.h"

namespace TarnMaps::ExtraStages::runtime_test {

namespace host_fn {
inline constexpr uint32_t Show = 0x6395C0;
inline constexpr uint32_t Collision = 0x63E280;
inline constexpr uint32_t Sleep = 0x59B450;
inline constexpr uint32_t Wake = 0x59B820;
inline constexpr uint32_t FlagsSet = 0x63E1A0;
inline constexpr uint32_t FlagsClear = 0x63E200;
inline constexpr uint32_t Enable = 0x59B410;
inline constexpr uint32_t AnimPlay = 0x580030;
inline constexpr uint32_t BodyInit = 0x63B690;
inline constexpr uint32_t BodyAttach = 0x639CA0;
inline constexpr uint32_t FightObject = 0xE4300;
inline constexpr uint32_t BodyShape = 0x1CF0000;  // the test's place for the unknown one
inline constexpr uint32_t ModuleStep = 0x19C4C0;
}  // namespace host_fn

// Where the synthetic host lives (host offsets, free in the fake host).
inline constexpr uint32_t kHostAt = 0x1D00000;
inline constexpr uint32_t kNodeArrayAt = 0x1D01000;
inline constexpr uint32_t kNodesAt = 0x1D10000;
inline constexpr uint32_t kNodeBytes = 0x200;
inline constexpr uint32_t kRenderAt = 0x1D38000;
inline constexpr uint32_t kAnimAt = 0x1D40000;
inline constexpr uint32_t kFightAt = 0x1D5F000;
inline constexpr uint32_t kNodeSlots = 128;

class RuntimeTest : public EffectsTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  static uint32_t Node(uint32_t i) { return Address(kNodesAt + kNodeBytes * i); }
  static uint32_t Render(uint32_t i) { return Address(kRenderAt + 0x10 * i); }
  static uint32_t Anim(uint32_t i) { return Address(kAnimAt + kNodeBytes * i); }
  static uintptr_t HostObject() { return At(kHostAt); }
  static uint32_t Display() { return Address(kHostAt + 0x1C); }
  static uint32_t Solids() { return Address(kHostAt + 0x130); }

  // Open to the cases' lambdas.
 public:
  // Nodes 1..count-1 present with a render object and an animation object; the host
  // tagged.
  void LayHost(uint32_t count);
  void RemoveNode(uint32_t i) { vesk::test::WriteHostU32(kNodeArrayAt + 4 * i, 0); }
  void DropRender(uint32_t i) { vesk::test::WriteHostU32(kNodesAt + kNodeBytes * i + 0x1C, 0); }
  void DropAnim(uint32_t i) { vesk::test::WriteHostU32(kNodesAt + kNodeBytes * i + 0x20, 0); }
  void SetNodeCount(uint32_t count) { vesk::test::WriteHostU32(kHostAt + 0x30, count); }
  uint32_t HostWord(uint32_t offset) { return vesk::test::ReadHostU32(kHostAt + offset); }

  // The calls of the node, body and module stand-ins (and the fake's own).
  std::vector<HostCall> Calls() { return host.TakeCalls(); }
};

uint32_t FloatBits(float value);

}  // namespace TarnMaps::ExtraStages::runtime_test
