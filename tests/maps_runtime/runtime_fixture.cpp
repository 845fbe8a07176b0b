#include "tests/maps_runtime/runtime_fixture.h"

#include "maps/extra_stages/runtime/node_runtime.h"
#include "maps/extra_stages/runtime/scene_release.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

// Set only between SetUp and TearDown; Note dereferences it without a check and so needs it
// non-null.
std::vector<HostCall>* g_calls = nullptr;

void Note(uint32_t function, uintptr_t self, std::vector<uintptr_t> args) {
  g_calls->push_back({function, self, std::move(args)});
}

struct Stand {
  // Flag arguments keep only their low byte and word arguments only their low 32 bits, so the
  // recorded values hold just the width the cases compare.
  static void Show(uintptr_t render, uintptr_t visible, uintptr_t display) {
    Note(host_fn::Show, 0, {render, visible & 0xFF, display});
  }
  static void Collision(uintptr_t solids, uintptr_t node, uintptr_t on) {
    Note(host_fn::Collision, 0, {solids, node, on & 0xFF});
  }
  static void Sleep(uintptr_t node) { Note(host_fn::Sleep, node, {}); }
  static void Wake(uintptr_t node) { Note(host_fn::Wake, node, {}); }
  static void FlagsSet(uintptr_t solids, uintptr_t node, uintptr_t a, uintptr_t b) {
    Note(host_fn::FlagsSet, 0, {solids, node, a & 0xFFFFFFFF, b & 0xFFFFFFFF});
  }
  static void FlagsClear(uintptr_t solids, uintptr_t node, uintptr_t a, uintptr_t b) {
    Note(host_fn::FlagsClear, 0, {solids, node, a & 0xFFFFFFFF, b & 0xFFFFFFFF});
  }
  static void Enable(uintptr_t node, uintptr_t on) { Note(host_fn::Enable, node, {on & 0xFF}); }
  // The float is stored as its bit pattern so it fits the integer argument list and compares
  // exactly.
  static void AnimPlay(uintptr_t anim, uintptr_t a, uintptr_t b, uintptr_t c, float e) {
    Note(host_fn::AnimPlay, anim, {a & 0xFF, b & 0xFF, c & 0xFFFFFFFF, FloatBits(e)});
  }
  static void BodyInit(uintptr_t body, uintptr_t node) { Note(host_fn::BodyInit, 0, {body, node}); }
  static void BodyAttach(uintptr_t body, uintptr_t a, uintptr_t b, uintptr_t flag) {
    Note(host_fn::BodyAttach, 0, {body, a, b, flag & 0xFFFFFFFF});
  }
  static void BodyShape(uintptr_t body, uintptr_t render, uintptr_t display) {
    Note(host_fn::BodyShape, 0, {body, render, display});
  }
  // Returns the address of the test's fight object at kFightAt; SetUp zeroes its word at +0x78.
  static uint32_t Fight() { return FakeConsoleHost::Address(kFightAt); }
};

}  // namespace

// memcpy copies the bits without breaking aliasing rules; 7.0f gives 0x40E00000.
uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

void RuntimeTest::SetUp() {
  EffectsTest::SetUp();
  g_calls = &host.calls;
  using vesk::test::stages::PlantHostFunction;
  PlantHostFunction(host_fn::Show, reinterpret_cast<const void*>(&Stand::Show));
  PlantHostFunction(host_fn::Collision, reinterpret_cast<const void*>(&Stand::Collision));
  PlantHostFunction(host_fn::Sleep, reinterpret_cast<const void*>(&Stand::Sleep));
  PlantHostFunction(host_fn::Wake, reinterpret_cast<const void*>(&Stand::Wake));
  PlantHostFunction(host_fn::FlagsSet, reinterpret_cast<const void*>(&Stand::FlagsSet));
  PlantHostFunction(host_fn::FlagsClear, reinterpret_cast<const void*>(&Stand::FlagsClear));
  PlantHostFunction(host_fn::Enable, reinterpret_cast<const void*>(&Stand::Enable));
  PlantHostFunction(host_fn::AnimPlay, reinterpret_cast<const void*>(&Stand::AnimPlay));
  PlantHostFunction(host_fn::BodyInit, reinterpret_cast<const void*>(&Stand::BodyInit));
  PlantHostFunction(host_fn::BodyAttach, reinterpret_cast<const void*>(&Stand::BodyAttach));
  PlantHostFunction(host_fn::BodyShape, reinterpret_cast<const void*>(&Stand::BodyShape));
  PlantHostFunction(host_fn::FightObject, reinterpret_cast<const void*>(&Stand::Fight));
  vesk::test::WriteHostU32(kFightAt + 0x78, 0);
  SetBodyInitShapeForTest(host_fn::BodyShape);
  HostRows().clear();
  SceneTriggers() = {};
}

void RuntimeTest::TearDown() {
  // Each row's block came from the process heap, so it is freed there before the row list is
  // emptied.
  for (const HostRow& row : HostRows()) HeapFree(GetProcessHeap(), 0, reinterpret_cast<void*>(uintptr_t{row.block}));
  HostRows().clear();
  SetBodyInitShapeForTest(0);
  g_calls = nullptr;
  EffectsTest::TearDown();
}

// Zeroes the host's first 0x180 bytes, then writes the array pointer at +0x2C, the count at +0x30
// and the tag at +0x14C. Array slot 0 is left empty, and slots 1..127 each point at a zeroed node
// that holds its render object at +0x1C and its animation at +0x20.
void RuntimeTest::LayHost(uint32_t count) {
  using vesk::test::WriteHostU32;
  std::memset(vesk::test::Host(kHostAt), 0, 0x180);
  WriteHostU32(kHostAt + 0x2C, Address(kNodeArrayAt));
  WriteHostU32(kHostAt + 0x30, count);
  WriteHostU32(kHostAt + 0x14C, 0x54495441);
  WriteHostU32(kNodeArrayAt, 0);
  // Slots are laid up to kNodeSlots whatever count is, so a count of 67 gives 66 bound nodes,
  // while array words past slot 127 keep whatever memory holds.
  for (uint32_t i = 1; i < kNodeSlots; ++i) {
    const uint32_t node = kNodesAt + kNodeBytes * i;
    std::memset(vesk::test::Host(node), 0, kNodeBytes);
    std::memset(vesk::test::Host(kAnimAt + kNodeBytes * i), 0, kNodeBytes);
    WriteHostU32(kNodeArrayAt + 4 * i, Address(node));
    WriteHostU32(node + 0x1C, Render(i));
    WriteHostU32(node + 0x20, Anim(i));
  }
}

}  // namespace TarnMaps::ExtraStages::runtime_test
