// The TITAN scene effects' tests: the break effects' fake host and effect bank, plus the
// test's own stand-ins for what kind 1 reaches: the host's generator refill (the
// standard MT19937 twist), the node's place, the scene's fade value, the module draw,
// and the two routine copies a group binds through (recording constructors that put one
// drawable module into their target emitter). Offsets are the test's own reading of
// the host.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include "maps/extra_stages/runtime/scene_release.h"
#include "maps/extra_stages/scene_effects/scene_effect1.h"
#include "maps/extra_stages/scene_effects/scene_routines.h"
#include "tests/maps_break_effects/break_fixture.h"

namespace TarnMaps::ExtraStages::scene_test {

using namespace break_test;

inline constexpr uint32_t kRngRefill = 0x1D8B0;
inline constexpr uint32_t kPhysicsRoutine = 0x23540;
inline constexpr uint32_t kStageScenePtr = 0x2072580, kStageQuery = 0x596570, kSceneFade = 0x59B5B0;
inline constexpr uint32_t kModuleClassC = 0x96DE24;
// Free host memory of the test's own.
inline constexpr uint32_t kSceneModules = 0x1F00000;  // 0x100 bytes a module
inline constexpr uint32_t kStageAt = 0x1F40000, kRecordAt = 0x1F40100, kSceneObjectAt = 0x1F40200;
inline constexpr uint32_t kContextAt = 0x1F41000;
inline constexpr uint32_t kPlainClass = 0x00C0FFEE;
inline constexpr uint32_t kStateWords = 624;

// The standard MT19937 refill of the generator object's 624 words; next := the first
// word, 624 words left.
inline void RefillTwist(uintptr_t generator) {
  auto* s = reinterpret_cast<uint32_t*>(generator);
  for (uint32_t i = 0; i < kStateWords; ++i) {
    const uint32_t y = (s[i] & 0x80000000u) | (s[(i + 1) % kStateWords] & 0x7FFFFFFFu);
    s[i] = s[(i + 397) % kStateWords] ^ (y >> 1) ^ ((y & 1) != 0 ? 0x9908B0DFu : 0u);
  }
  const uint32_t words[2] = {static_cast<uint32_t>(generator), kStateWords};
  std::memcpy(s + kStateWords, words, sizeof words);
}

struct Drawn {
  uintptr_t module;    // the copy drawn
  float alpha;         // the context's alpha at the draw
  float position[4];   // the copy's position
  uint32_t callback;   // the copy's matrix callback and its source word
  uint32_t source;
  float matrix[16];    // what that callback hands back
};
struct SceneWorld {
  std::vector<Drawn> plainDraws;  // GamePhysicsRoutine
  std::vector<Drawn> copyCDraws;  // copy C
  std::vector<uint32_t> bindTargets;
  std::vector<char> bindCopies;  // 'A' or 'B'
  uint32_t nextModule = 0;
  uint32_t moduleClass = kPlainClass;
  float nodePosition[4] = {1.0f, 2.0f, 3.0f, 1.0f};
  float nodeFrame[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float sceneFade = 0.5f;
};
inline SceneWorld g_world;

inline float ContextAlpha() {
  float alpha = 0.0f;
  std::memcpy(&alpha, reinterpret_cast<const void*>(vesk::HostPointer(vesk::test::ReadHostU32(0xEC8F98)) + 0x68),
              sizeof alpha);
  return alpha;
}
inline Drawn Capture(uintptr_t module) {
  Drawn d{};
  d.module = module;
  d.alpha = ContextAlpha();
  std::memcpy(d.position, reinterpret_cast<const void*>(module + 0x30), sizeof d.position);
  std::memcpy(&d.callback, reinterpret_cast<const void*>(module + 0x08), 4);
  std::memcpy(&d.source, reinterpret_cast<const void*>(module + 0x0C), 4);
  return d;
}
inline uint32_t PlainDraw(uintptr_t module, uintptr_t) {
  g_world.plainDraws.push_back(Capture(module));
  return 0;
}
// Copy C stands for the host's draw: it asks the copy's matrix callback as the host would.
inline uint32_t CopyCDraw(uintptr_t module, uintptr_t) {
  Drawn d = Capture(module);
  using Callback = float*(*)(float*, uint32_t, uint32_t, uint32_t, const float*);
  const auto* source = reinterpret_cast<const float*>(static_cast<uintptr_t>(d.source));
  reinterpret_cast<Callback>(static_cast<uintptr_t>(d.callback))(d.matrix, 0, 0, 0, source);
  g_world.copyCDraws.push_back(d);
  return 0;
}
inline void SceneNodePosition(uintptr_t out, uintptr_t) {
  std::memcpy(reinterpret_cast<void*>(out), g_world.nodePosition, sizeof g_world.nodePosition);
}
inline void SceneNodeFrame(uintptr_t out, uintptr_t) {
  std::memcpy(reinterpret_cast<void*>(out), g_world.nodeFrame, sizeof g_world.nodeFrame);
}
inline uint32_t StageQuery() { return FakeConsoleHost::Address(kStageAt); }
inline float SceneFade(uintptr_t) { return g_world.sceneFade; }

// A routine copy as a group's binding runs it: one drawable module into the target.
template <char Copy>
void BindThrough(uintptr_t context, uintptr_t, uintptr_t) {
  SpawnParameters parameters;
  std::memcpy(&parameters, reinterpret_cast<const void*>(context), sizeof parameters);
  g_world.bindTargets.push_back(parameters.target);
  g_world.bindCopies.push_back(Copy);
  const uint32_t module = FakeConsoleHost::Address(kSceneModules + 0x100 * g_world.nextModule++);
  const uint32_t link = module + 0xF0;
  const uint32_t words[2] = {g_world.moduleClass, 1};
  std::memcpy(reinterpret_cast<void*>(vesk::HostPointer(module)), words, sizeof words);
  const float position[3] = {1.0f, 0.0f, 0.0f};
  std::memcpy(reinterpret_cast<void*>(vesk::HostPointer(module) + 0x30), position, sizeof position);
  const uintptr_t emitter = vesk::HostPointer(parameters.target);
  uint32_t head = 0;
  std::memcpy(&head, reinterpret_cast<const void*>(emitter + 4), sizeof head);
  const uint32_t entry[3] = {head, 0, module};
  std::memcpy(reinterpret_cast<void*>(vesk::HostPointer(link)), entry, sizeof entry);
  std::memcpy(reinterpret_cast<void*>(emitter + 4), &link, sizeof link);
}

inline uint32_t Word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

class SceneTest : public BreakTest {
 protected:
  void SetUp() override {
    BreakTest::SetUp();
    using vesk::test::stages::PlantHostFunction;
    PlantHostFunction(kRngRefill, reinterpret_cast<const void*>(&RefillTwist));
    PlantHostFunction(kPhysicsRoutine, reinterpret_cast<const void*>(&PlainDraw));
    PlantHostFunction(break_test::kNodePosition, reinterpret_cast<const void*>(&SceneNodePosition));
    PlantHostFunction(break_test::kNodeTransform, reinterpret_cast<const void*>(&SceneNodeFrame));
    PlantHostFunction(kStageQuery, reinterpret_cast<const void*>(&StageQuery));
    PlantHostFunction(kSceneFade, reinterpret_cast<const void*>(&SceneFade));
    vesk::test::WriteHostU32(kStageScenePtr, 0);
    vesk::test::WriteHostU32(0xEC8F98, Address(kContextAt));
    Settings("TITAN_TextureEffects=1\r\n");
    g_world = {};
    ResetSceneRandomForTest();
    SceneEffectClass(1) = {};
    copies_ = {Word(reinterpret_cast<const void*>(&BindThrough<'A'>)),
               Word(reinterpret_cast<const void*>(&BindThrough<'B'>)), Word(reinterpret_cast<const void*>(&CopyCDraw))};
    SetSceneRoutinesForTest(&copies_);
    host.TakeCalls();
  }
  void TearDown() override {
    SetSceneRoutinesForTest(nullptr);
    SceneEffectClass(1) = {};
    BreakTest::TearDown();
  }
  // One kind-1 spawn on node 1 of the host; the object it linked, or 0.
  uintptr_t Spawn(uint8_t forced) {
    const uint32_t node = Node(1);
    const uint32_t owner = static_cast<uint32_t>(HostObject());
    const ScenePair pair = {&node, &owner};
    const std::vector<uintptr_t> before = Linked();
    SpawnSceneEffect1(&pair, forced);
    const std::vector<uintptr_t> after = Linked();
    return after.size() > before.size() ? after.front() : 0;
  }
  static float F(uintptr_t object, uint32_t offset) {
    float value = 0.0f;
    std::memcpy(&value, reinterpret_cast<const void*>(object + offset), sizeof value);
    return value;
  }
  static void PutF(uintptr_t object, uint32_t offset, float value) {
    std::memcpy(reinterpret_cast<void*>(object + offset), &value, sizeof value);
  }
  static uint32_t W(uintptr_t object, uint32_t offset) { return vesk::LoadHostU32(object + offset); }
  // One update of step units; the alive flag after it.
  static uint32_t Step(uintptr_t object, float units) {
    UpdateSceneActor1(object, reinterpret_cast<uintptr_t>(&units));
    return W(object, 0x04);
  }
  // One render; the alpha of its first plain draw (NaN without one).
  static float DrawnAlpha(uintptr_t object) {
    g_world.plainDraws.clear();
    RenderSceneActor1(object, 0x5151);
    return g_world.plainDraws.empty() ? std::nanf("") : g_world.plainDraws.front().alpha;
  }
  SceneRoutines copies_ = {};
};

}  // namespace TarnMaps::ExtraStages::scene_test
