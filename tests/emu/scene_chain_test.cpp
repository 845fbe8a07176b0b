// The console scenes' game-time handlers as the host enters them: script command 5
// (fastcall, the script context in ECX, nothing on the stack) posting scene A through the
// host's scene post with the two players of the current sequence (asked of the host
// this-call on that context), and the AZUCHI2
// landing answer of interface slot 87 (this-call, position and angle on the stack, ret 8).
#include "tests/emu/emu_test.h"

namespace emu {
namespace {

constexpr uint64_t kSequenceQuery = kHostBase + 0x3244D0;
constexpr uint64_t kScenePost = kHostBase + 0x3664E0;
constexpr uint64_t kCurrentScene = kHostBase + 0x332F60;
constexpr uint64_t kSceneContext = kHostBase + 0x9779E4;
constexpr uint32_t kSceneA = 0x4ED;
constexpr uint32_t kSceneB = 0x4F0;

class SceneChainEmuTest : public X86Test {
 protected:
  void SetUp() override {
    X86Test::SetUp();
    m.Call("SetExtraStagesHostBase", {kHostBase});
    seen_ = m.Alloc(0x40);
  }
  void TearDown() override { m.Call("SetChainedScenes", {0, 0, 0, 0}); }

  // The host's scene post: notes its four arguments and accepts.
  void PlantScenePost() {
    Code post;
    for (uint8_t i = 0; i < 4; ++i) post({0x8B, 0x44, 0x24, static_cast<uint8_t>(4 + 4 * i)})({0xA3}).U32(seen_ + 4 * i);
    m.Write(kScenePost, post({0xB8}).U32(1)({0xC3}).bytes());
  }
  void PlantCurrentScene(uint32_t scene) { m.Write(kCurrentScene, Code()({0xB8}).U32(scene)({0xC3}).bytes()); }
  uint32_t Seen(uint32_t at) { return m.Load<uint32_t>(seen_ + at); }
  uint64_t seen_ = 0;
};

TEST_F(SceneChainEmuTest, CommandFivePostsSceneAWithTheSequencesPlayersAndAnswersOne) {
  const uint64_t sequence = m.Alloc(16);
  m.Store<uint32_t>(sequence + 4, 1);
  m.Store<uint32_t>(sequence + 8, 0);
  // The host's sequence query: a this-call on the hit object, nothing on the stack; it
  // notes its ECX and answers the record.
  m.Write(kSequenceQuery, Code()({0x89, 0x0D}).U32(seen_ + 16)({0xB8}).U32(sequence)({0xC3}).bytes());
  PlantScenePost();
  m.Call("SetChainedScenes", {1, kSceneA, kSceneB, 0});
  WriteRegisters(m, kMarkers);
  const uint64_t context = m.Alloc(0x40);
  m.Set(UC_X86_REG_ECX, context);  // the script context: the hit object
  EXPECT_EQ(m.Call("ChainScene5", {}), 1u);
  EXPECT_EQ(Seen(16), context);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4);  // nothing on the stack to remove
  EXPECT_EQ(Seen(0), kSceneA);
  EXPECT_EQ(Seen(4), kSceneContext);
  EXPECT_EQ(Seen(8), 1u);
  EXPECT_EQ(Seen(12), 0u);
  EXPECT_TRUE(m.faults().empty());
}

TEST_F(SceneChainEmuTest, CommandFiveWithoutSceneAPostsNothingAndStillAnswersOne) {
  PlantScenePost();
  m.Store<uint32_t>(seen_, 0xABCD);
  m.Call("SetChainedScenes", {1, 0, kSceneB, 0});
  m.Set(UC_X86_REG_ECX, m.Alloc(0x40));
  EXPECT_EQ(m.Call("ChainScene5", {}), 1u);
  EXPECT_EQ(Seen(0), 0xABCDu);
}

TEST_F(SceneChainEmuTest, TheLandingSlotPlacesTheFighterWhileSceneBRuns) {
  PlantCurrentScene(kSceneB);
  m.Call("SetChainedScenes", {1, kSceneA, kSceneB, 0});
  const uint64_t position = m.Alloc(16);
  const uint64_t angle = m.Alloc(4);
  WriteRegisters(m, kMarkers);
  m.Set(UC_X86_REG_ECX, m.Alloc(0x40));
  EXPECT_EQ(m.Call("Azuchi2LandingSlot", {position, angle}), 1u);
  ExpectCalleeSavedKept(m, kMarkers);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4 + 8);  // ret 8
  EXPECT_EQ(m.Load<uint32_t>(position), 0u);
  EXPECT_EQ(m.Load<uint32_t>(position + 4), 0x3F800000u);  // 1.0
  EXPECT_EQ(m.Load<uint32_t>(position + 8), 0x3F800000u);
  EXPECT_EQ(m.Load<uint32_t>(position + 12), 0u);
  EXPECT_EQ(m.Load<uint32_t>(angle), 0xBFC90FDBu);  // -pi/2
}

TEST_F(SceneChainEmuTest, AnotherSceneGoesToTheKeptNativeSlotOrAnswersZero) {
  PlantCurrentScene(kSceneA);
  // The native slot: notes this and both arguments, answers 7, ret 8.
  const uint64_t native = m.PutCode(Code()({0x89, 0x0D}).U32(seen_ + 0x20)          // mov [seen+20], ecx
                                        ({0x8B, 0x44, 0x24, 0x04})({0xA3}).U32(seen_ + 0x24)
                                        ({0x8B, 0x44, 0x24, 0x08})({0xA3}).U32(seen_ + 0x28)
                                        ({0xB8}).U32(7)({0xC2, 0x08, 0x00})
                                        .bytes());
  m.Call("SetChainedScenes", {1, kSceneA, kSceneB, native});
  const uint64_t self = m.Alloc(0x40);
  m.Set(UC_X86_REG_ECX, self);
  EXPECT_EQ(m.Call("Azuchi2LandingSlot", {0x1111, 0x2222}), 7u);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4 + 8);
  EXPECT_EQ(Seen(0x20), self);
  EXPECT_EQ(Seen(0x24), 0x1111u);
  EXPECT_EQ(Seen(0x28), 0x2222u);

  m.Call("SetChainedScenes", {1, kSceneA, kSceneB, 0});
  EXPECT_EQ(m.Call("Azuchi2LandingSlot", {0x1111, 0x2222}), 0u);
  EXPECT_EQ(m.StackPointer(), m.EntryStackPointer() + 4 + 8);
}

}  // namespace
}  // namespace emu
