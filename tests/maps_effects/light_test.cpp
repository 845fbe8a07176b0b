// The light actor (its description per mode, its position callback, its build on the
// host's functions) and the render slot's context swap.
#include <cstring>
#include <stdexcept>

#include "common/memory/guarded.h"
#include "maps/extra_stages/effects/effect_actors.h"
#include "maps/extra_stages/effects/light_actor.h"
#include "testsupport/fake_stages.h"
#include "tests/maps_effects/effects_fixture.h"

namespace TarnMaps::ExtraStages {
namespace {

// Copies the float's bytes into a word, so expectations compare exact bit patterns rather than
// float equality.
uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Flattens count 32-bit words starting at bytes, so a description or float array can be compared
// as one vector; the caller must supply at least 4 * count readable bytes.
std::vector<uint32_t> Words(const void* bytes, size_t count) {
  std::vector<uint32_t> words(count);
  std::memcpy(words.data(), bytes, 4 * count);
  return words;
}

// The 18 words of a description at (1, 2, 3, 0): position, colour, 1.0, radius, -1,
// fall-off, 1.0, 0, 0, 15, 0, duration, 0.
std::vector<uint32_t> Golden(float r, float g, float b, float radius, float fallOff, uint32_t duration) {
  // Only colour, radius, fall-off and duration differ between the cases, so each case passes just
  // those and the fixed words come from here.
  return {Bits(1), Bits(2), Bits(3), Bits(0),    Bits(r),  Bits(g), Bits(b), Bits(1),  Bits(radius),
          0xFFFFFFFF, Bits(fallOff), Bits(1), 0, 0, 15, 0, duration, 0};
}

// Modes 4 and 7 expect exactly mode 0's words, which is how the test shows that a mode outside 0
// to 3 falls back to mode 0; mode 1 differs from mode 0 only in its radius, 20 instead of 40.
TEST(LightDescription, EachModeHasItsValuesAndOtherModesTakeModeZero) {
  const struct {
    uint32_t mode;
    std::vector<uint32_t> words;
  } cases[] = {
      {0, Golden(2.0f, 1.0f, 0.5f, 40.0f, 0.05f, 50)},  {1, Golden(2.0f, 1.0f, 0.5f, 20.0f, 0.05f, 50)},
      {2, Golden(1.75f, 1.5f, 1.25f, 7.0f, 0.1f, 30)}, {3, Golden(7.0f, 6.0f, 5.0f, 10.0f, 0.1f, 60)},
      {4, Golden(2.0f, 1.0f, 0.5f, 40.0f, 0.05f, 50)},  {7, Golden(2.0f, 1.0f, 0.5f, 40.0f, 0.05f, 50)},
  };
  // This position appears unchanged as the first four words of every expected description.
  const float position[4] = {1, 2, 3, 0};
  for (const auto& c : cases) {
    const LightDescription description = DescribeLight(c.mode, position);
    // Streaming the mode names the failing case in the message.
    EXPECT_EQ(Words(&description, 18), c.words) << c.mode;
  }
}

TEST(LightFollowMatrix, TransformsByRowsZeroOneTwoAndFourNeverRowThree) {
  // Entry i holds i, so each output sum shows which entries were read.
  float matrix[20];
  for (int i = 0; i < 20; ++i) matrix[i] = static_cast<float>(i);
  const float in[4] = {1, 2, 3, 0.5f};
  float out[4] = {};
  // The call returns the out pointer it was given.
  EXPECT_EQ(LightFollowMatrix(out, matrix, in), out);
  // x = 1*0 + 2*4 + 3*8 + 16, y = 1 + 10 + 27 + 17, z = 2 + 12 + 30 + 18, w = 0.5 + 19.
  EXPECT_EQ(Words(out, 4), (std::vector<uint32_t>{Bits(48), Bits(55), Bits(62), Bits(19.5f)}));
  // Entries 12 to 15 are row three; giving them large values while the result stays the same shows
  // that row is never read.
  for (int i = 12; i < 16; ++i) matrix[i] = 1000.0f + static_cast<float>(i);
  float again[4] = {};
  LightFollowMatrix(again, matrix, in);
  EXPECT_EQ(Words(again, 4), Words(out, 4));
  float copied[4] = {};
  // With a null matrix the input is copied through unchanged.
  LightFollowMatrix(copied, nullptr, in);
  EXPECT_EQ(Words(copied, 4), Words(in, 4));
}

constexpr uintptr_t kNode = 0x6E6F6400;
constexpr uint32_t kOwner = 0x0A0A0000;
// The list head starts here before each spawn, so the new link can be checked to point back at it
// and, on failure, the head can be checked to be unchanged.
constexpr uint32_t kOldHead = 0x1E04000;

class LightActorTest : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    vesk::test::WriteHostU32(console::GameActorList, Address(kOldHead));
    // Distinct values 0, 0.5, 1, ... let the copy at object + 0x50 be matched word for word.
    for (int i = 0; i < 20; ++i) matrix[i] = 0.5f * static_cast<float>(i);
  }

  uintptr_t Spawn(uint32_t mode, const float* withMatrix) {
    // A null withMatrix is passed through unchanged, as the failure tests do.
    return SpawnLightActor(kNode, position, kOwner, mode, withMatrix);
  }

  float position[4] = {1, 2, 3, 0};
  float matrix[20];
};

TEST_F(LightActorTest, ALightIsCreatedInItsFirstEmitterAndLinked) {
  const uintptr_t object = Spawn(2, matrix);
  ASSERT_NE(object, 0u);
  const std::vector<HostCall> calls = host.TakeCalls();
  // The order is allocate 172 bytes, construct the object on the node, allocate 112 bytes of
  // module storage, then the helper that registers the follow callback.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0], (HostCall{console::GameAlloc, 0, {172}}));
  EXPECT_EQ(calls[1], (HostCall{console::GameEffectConstruct, object, {kNode, 0xFFFFFFFB, 0}}));
  EXPECT_EQ(calls[2], (HostCall{console::kModuleAllocator, 0, {112}}));
  // The storage pointer is read back from object + 0x1C, the second word of the first emitter pair
  // at +0x18.
  const uint32_t storage = EffectWord(object + 0x1C);
  // Host words are 32 bits, so the callback's address is truncated to compare with the recorded
  // argument.
  const uint32_t callback = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&LightFollowMatrix));
  EXPECT_EQ(calls[3], (HostCall{console::GameEffectHelper, storage + 16u, {object + 0x50, callback}}));
  EXPECT_EQ(Words(host.lightDescription.data(), 18), Golden(1.75f, 1.5f, 1.25f, 7.0f, 0.1f, 30));
  // The block read back: link at the head, object header, emitters, owner, mode, matrix.
  const uintptr_t link = object - 12;
  EXPECT_EQ(vesk::test::ReadHostU32(console::GameActorList), static_cast<uint32_t>(link));
  // The new link becomes the head: its next is the old head, the second word is 0, and the third
  // is the object.
  EXPECT_EQ(HostWords(link, 3), (std::vector<uint32_t>{Address(kOldHead), 0, static_cast<uint32_t>(object)}));
  EXPECT_EQ(HostWords(object, 2), (std::vector<uint32_t>{
                                       static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&LightActorClass())), 1}));
  const uint32_t table = Address(console::GameEffectClassTable);
  // Fourteen words from +0x18 are six table/word emitter pairs, only the first holding the
  // storage, then the owner at +0x48 and the mode at +0x4C.
  EXPECT_EQ(HostWords(object + 0x18, 14),
            (std::vector<uint32_t>{table, storage, table, 0, table, 0, table, 0, table, 0, table, 0, kOwner, 2}));
  EXPECT_EQ(HostWords(object + 0x50, 20), Words(matrix, 20));
  // The storage's third word points at storage + 16, the same address the helper was called on.
  EXPECT_EQ(HostWords(storage, 3), (std::vector<uint32_t>{0, 0, storage + 16u}));
}

TEST_F(LightActorTest, ModeThreeIgnoresAGivenMatrix) {
  const uintptr_t object = Spawn(3, matrix);
  ASSERT_NE(object, 0u);
  // In mode 3 the helper's first argument is 0 rather than object + 0x50, and the matrix area
  // stays zero.
  EXPECT_EQ(host.CallsOf(console::GameEffectHelper)[0].args[0], 0u);
  EXPECT_EQ(HostWords(object + 0x50, 20), std::vector<uint32_t>(20, 0));
  EXPECT_EQ(Words(host.lightDescription.data(), 18), Golden(7.0f, 6.0f, 5.0f, 10.0f, 0.1f, 60));
}

TEST_F(LightActorTest, ALightTheHostLeftUncreatedIsReleasedAndNullReturned) {
  const struct {
    const char* what;
    bool moduleFails;
    uint32_t created;
  } cases[] = {{"word +4 stays 0", false, 0}, {"no module storage", true, 1}};
  for (const auto& c : cases) {
    host.answers.moduleAllocFails = c.moduleFails;
    host.answers.lightCreated = c.created;
    host.TakeCalls();
    EXPECT_EQ(Spawn(0, nullptr), 0u) << c.what;
    std::vector<HostCall> calls = host.TakeCalls();
    ASSERT_GE(calls.size(), 2u) << c.what;
    // The construct call's self is the object, so later offsets can be checked against it.
    const uintptr_t object = calls[1].self;
    // A failed module allocation skips the helper, so creation takes three calls instead of four.
    const size_t creation = c.moduleFails ? 3 : 4;  // alloc, construct, module[, helper]
    ASSERT_EQ(calls.size(), creation + 8) << c.what;
    // Cleanup stops the six emitters at the kBreakEmitters offsets, destructs, and frees the link
    // (object - 12); the list head is left as it was.
    for (size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(calls[creation + i], (HostCall{console::GameEmitterStop, object + kBreakEmitters[i], {}})) << c.what;
    }
    EXPECT_EQ(calls[creation + 6], (HostCall{console::GameEffectDestruct, object, {}})) << c.what;
    EXPECT_EQ(calls[creation + 7], (HostCall{console::GameFree, 0, {object - 12}})) << c.what;
    EXPECT_EQ(vesk::test::ReadHostU32(console::GameActorList), Address(kOldHead)) << c.what;
  }
}

TEST_F(LightActorTest, NothingIsAllocatedWithoutANodeAnOwnerOrAPosition) {
  // The final check sees only one allocation call, so none of these three null-input calls reaches
  // the host.
  EXPECT_EQ(SpawnLightActor(0, position, kOwner, 0, nullptr), 0u);
  EXPECT_EQ(SpawnLightActor(kNode, position, 0, 0, nullptr), 0u);
  EXPECT_EQ(SpawnLightActor(kNode, nullptr, kOwner, 0, nullptr), 0u);
  host.answers.allocFails = true;
  EXPECT_EQ(Spawn(0, nullptr), 0u);
  EXPECT_EQ(host.TakeCalls(), (std::vector<HostCall>{{console::GameAlloc, 0, {172}}}));
}

// ---- the render slot

constexpr uint32_t kCurrent = 0x00C0C0C0;
// The object is placed 12 bytes into this area, as it would be behind a real link.
constexpr uint32_t kObjectArea = 0x1E20000;

class RenderTest : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    object = At(kObjectArea) + 12;
    PutEffectWord(object + kObjectNode, static_cast<uint32_t>(kNode));
    // A nonzero effect-system pointer is needed for anything to be drawn; TearDown puts it back to
    // 0.
    vesk::test::WriteHostU32(console::GameEffectSystemPtr, kCurrent);
  }
  void TearDown() override {
    vesk::test::WriteHostU32(console::GameEffectSystemPtr, 0);
    EffectsTest::TearDown();
  }
  uintptr_t object = 0;
};

TEST_F(RenderTest, TheFirstEmittersAreDrawnInALocalContextAndThePointerPutBack) {
  RenderBreakActor(object, 0x77);
  const std::vector<HostCall> calls = host.TakeCalls();
  // Five calls: build a local context from the current pointer, look up the node into it, then
  // draw the three emitters at +0x18, +0x28 and +0x38.
  ASSERT_EQ(calls.size(), 5u);
  const uintptr_t local = calls[0].self;
  EXPECT_EQ(calls[0], (HostCall{console::GameEffectCall1, local, {kCurrent}}));
  // The local context must be 16-byte aligned.
  EXPECT_EQ(local % 16, 0u);
  const uint32_t installed = static_cast<uint32_t>(local);
  EXPECT_EQ(calls[1], (HostCall{console::GameNodeLookupB, 0, {local, kNode}}));
  for (size_t i = 0; i < 3; ++i) {
    // Each draw receives the caller's argument and the local context's address.
    EXPECT_EQ(calls[2 + i], (HostCall{console::GameEffectCall2, object + 0x18 + 0x10 * i, {0x77, installed}}));
  }
  // Afterwards the effect-system pointer holds its previous value again.
  EXPECT_EQ(vesk::test::ReadHostU32(console::GameEffectSystemPtr), kCurrent);

  // With the pointer at 0 nothing is called and the pointer stays 0.
  vesk::test::WriteHostU32(console::GameEffectSystemPtr, 0);
  RenderBreakActor(object, 0x77);
  EXPECT_TRUE(host.TakeCalls().empty());
  EXPECT_EQ(vesk::test::ReadHostU32(console::GameEffectSystemPtr), 0u);
}

// What the host's draw may let escape: a fault and a C++ exception. Both go on to the
// caller's handler with the pointer back.
volatile uintptr_t g_hole = 0x10;
// Reads a word from address 0x10, so the access faults.
uint32_t FaultingDraw(uintptr_t, uintptr_t) { return *reinterpret_cast<volatile uint32_t*>(g_hole); }
uint32_t ThrowingDraw(uintptr_t, uintptr_t) { throw std::runtime_error("the host's draw"); }

TEST_F(RenderTest, AnExceptionThroughTheDrawGoesOnWithThePointerPutBack) {
  vesk::test::stages::PlantHostFunction(console::GameEffectCall2, reinterpret_cast<const void*>(&FaultingDraw));
  auto render = [this] { RenderBreakActor(object, 0x77); };
  // GuardedRun returns false when the fault escapes the render, and the pointer is still put back.
  EXPECT_FALSE(vesk::GuardedRun(render));
  EXPECT_EQ(vesk::test::ReadHostU32(console::GameEffectSystemPtr), kCurrent);

  // The C++ exception reaches the caller's catch, and the pointer is restored on that path too.
  vesk::test::stages::PlantHostFunction(console::GameEffectCall2, reinterpret_cast<const void*>(&ThrowingDraw));
  bool caught = false;
  try {
    RenderBreakActor(object, 0x77);
  } catch (const std::runtime_error&) {
    caught = true;
  }
  EXPECT_TRUE(caught);
  EXPECT_EQ(vesk::test::ReadHostU32(console::GameEffectSystemPtr), kCurrent);
}

}  // namespace
}  // namespace TarnMaps::ExtraStages
