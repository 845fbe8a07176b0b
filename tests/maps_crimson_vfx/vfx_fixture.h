// A host for the Crimson effect builder: recorders planted at the host offsets of the
// functions it calls, answering from the test's own reading of the host, with an event
// record, a WorkPack and a particle list laid in a free area of the fake host.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "maps/crimson_vfx/vfx_recipes.h"
#include "testsupport/fake_host.h"

namespace vfxtest {

// Host offsets of the host functions and data, as the test reads the host.
inline constexpr uint32_t kNodeTransform = 0x444760;
inline constexpr uint32_t kNodeOrientation = 0x4445D0;
inline constexpr uint32_t kNodeBank = 0x444C00;
inline constexpr uint32_t kConstruct = 0x4453D0;
inline constexpr uint32_t kBankFind = 0x7BBB70;
inline constexpr uint32_t kWorkPackOf = 0x7BBB10;
inline constexpr uint32_t kOwnerOf = 0x7B9690;
inline constexpr uint32_t kListQuery = 0x7B96C0;
inline constexpr uint32_t kListLocal = 0x7B9570;
inline constexpr uint32_t kListView = 0x7B95A0;
inline constexpr uint32_t kAlloc = 0x455780;
inline constexpr uint32_t kLightInit = 0x456000;
inline constexpr uint32_t kLightCreate = 0x4561A0;
inline constexpr uint32_t kLightUpdate = 0x4560E0;
inline constexpr uint32_t kLightRemove = 0x456080;
inline constexpr uint32_t kShake = 0x389870;
inline constexpr uint32_t kStageQuery = 0x596570;
inline constexpr uint32_t kActorList = 0x206C514;
inline constexpr uint32_t kNodeClass = 0xCB37FC;
inline constexpr uint32_t kImpactClass = 0xCB3804;
inline constexpr uint32_t kListKindWord = 0xC21670;
inline constexpr uint32_t kEmptyOwner = 0xC21614;
inline constexpr uint32_t kEmptyHandle = 0xBD8618;

// Constructors the recipes name (host offset + 0xAB0000) and their host offsets.
inline constexpr uint32_t kBias = 0xAB0000;
inline constexpr uint32_t kCtorA = 0xAB0000 + 0x50000;
inline constexpr uint32_t kCtorB = 0xAB0000 + 0x50100;
inline constexpr uint32_t kCtorC = 0xAB0000 + 0x50200;
inline constexpr uint32_t kGpu = 0xC5ACD0;
inline constexpr uint32_t kCpu = 0xAF2380;
inline constexpr uint32_t kBillboard = 0xC4D080;
inline constexpr uint32_t kStillBillboard = 0xAF2430;

// The test's area of the fake host.
inline constexpr uint32_t kArea = 0x1D00000;
inline constexpr uint32_t kEvent = kArea;
inline constexpr uint32_t kPairs = kArea + 0x40;
inline constexpr uint32_t kImpactPoint = kArea + 0x100;
inline constexpr uint32_t kStage = kArea + 0x200;
inline constexpr uint32_t kWorkPack = kArea + 0x1000;
inline constexpr uint32_t kList = kArea + 0x2000;
inline constexpr uint32_t kListKey = kArea + 0x3004;  // the word before it is the key's second word
inline constexpr uint32_t kBlocks = kArea + 0x10000;
inline constexpr uint32_t kListStride = 0x30;
inline constexpr uint32_t kListElements = 8;
inline constexpr uint32_t kListDataAt = 0x40;
inline constexpr uint32_t kRows = 4;
inline constexpr uint32_t kRowWords = 6;

inline constexpr uint32_t kNode = 0x0D100000;
inline constexpr uint32_t kSecondNode = 0x0D200000;
inline constexpr uint32_t kNodeBankValue = 0x0B000001;
inline constexpr uint32_t kStageBankValue = 0x0B000002;
inline constexpr uint32_t kEntry = 0x0E000001;
inline constexpr uint32_t kListViewValue = 0x0E000002;
inline constexpr uint32_t kKind = 0x5A5A0001;
inline constexpr uint32_t kHandle = 0x0F000001;

uint32_t At(uint32_t offset);  // host address of a host offset

struct ConstructorCall {
  uint32_t offset;
  uintptr_t element;
  float position[4];
  uint32_t handles;
  bool workZeroed;
};
struct LightCall {
  uint32_t function;
  uint32_t handle;
  float position[4];
  float colour[4];
  float radius;
  uint32_t life;
};

// What the recorders answer and what they saw.
struct FakeEffects {
  uint32_t nodeBank = kNodeBankValue;
  uint32_t stageBank = kStageBankValue;
  uint32_t findsIn = kNodeBankValue;  // the bank GameEffectBankFind answers for
  uint32_t workPack = 0;              // At(kWorkPack) by default
  uint32_t workPackOwner = 0x0E000010;
  uint32_t listOwner = 0;             // At(kList) by default
  bool allocFails = false;
  bool constructorsSetHandle = true;
  float nodePositions[2][4] = {{1.0f, 2.0f, 3.0f, 1.0f}, {10.0f, 20.0f, 30.0f, 1.0f}};
  uint32_t nextLightHandle = 0x4000;
  bool lightUpdateKeeps = true;

  std::vector<uint32_t> bankKeys;  // descriptor, key of each lookup
  std::vector<uint32_t> banksAsked;
  std::vector<uintptr_t> constructed;  // object, node, effect id of each construction
  std::vector<ConstructorCall> constructors;
  std::vector<uint32_t> blocks;
  std::vector<LightCall> lights;
  std::vector<std::vector<float>> shakes;  // x, y, z, kind
};
FakeEffects& Fake();

// A recipe held in test memory (below 4 GiB, as the host's pointers are).
struct TestRecipe {
  TarnMaps::CrimsonVfx::GenericRecipe recipe;
  uint32_t constructors[4][8] = {};
};
// Layers {row, constructors}, all on the test's list key; the head is the fixture's.
void MakeRecipe(TestRecipe& out, uint32_t effectId, const std::vector<std::pair<uint32_t, std::vector<uint32_t>>>& layers);
uint32_t HeadAddress();

class VfxHostTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Settings file contents ("[Generic]\r\n..."); the cache starts again.
  void Settings(const std::string& text);
  // An event with a typed node, optionally an impact record, then a second typed node.
  void LayEvent(bool node = true, bool impact = false, bool secondNode = false);
  std::vector<std::string> Lines() const;
  bool HasLine(const std::string& text) const;
  uint32_t ActorListHead() const;

  vesk::test::GameFolder folder_;
  std::string settings_;
  std::string log_;
};

}  // namespace vfxtest
