// The bounce hook's halves over fake body objects, on the test's clock: contacts, the
// console swing records, the node search, the time step and the springs.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "tests/extra_softbody/softbody_fixture.h"

namespace vesk::test {
namespace {

using namespace vesk::extra::SoftBody;

// The exact line logged for a left contact whose object bytes hold target 0.25 and speed 1.5,
// printed to three decimals.
constexpr char kLeftLine[] = "contact : poitrine gauche, cible 0.250, vitesse 1.500 (objet ?)";

// Builds settings with one bone in slot 0. snprintf cuts the name to the field and always NUL-ends
// it. Stiffness and damping default to 0, so the point only moves when a test gives them a value.
HookSettings WithBone(const char* name, float maxOffset, float gain, float stiffness = 0.0f, float damping = 0.0f) {
  HookSettings s;
  SoftBone& bone = s.bones[0];
  std::snprintf(bone.name, sizeof bone.name, "%s", name);
  bone.stiffness = stiffness;
  bone.damping = damping;
  bone.maxOffset = maxOffset;
  bone.gain = gain;
  s.boneCount = 1;
  return s;
}

// Adds a helper that drives the hook frame by frame on the test clock with no bone matrices.
class SoftBodyHook : public SoftBodyTest {
 protected:
  // One update every 16 ms for `ms` milliseconds with the left contact byte as given.
  void Frames(FakeBody& body, bool contact, DWORD ms) {
    // The contact byte is set once before the loop, so it holds for every frame of this call.
    body.SetU8(kObjectLeftContact, contact ? 1 : 0);
    // The loop runs ceil(ms / 16) frames: 2000 ms gives 125 frames, 100 ms gives 7 (t = 0..96),
    // and 300 ms gives 19, which is 304 ms on the clock.
    for (DWORD t = 0; t < ms; t += 16) {
      // The clock moves before each update, so the hook measures the time without contact against
      // gSoftClock, not against the frame count.
      gSoftClock += 16;
      // Passes 0 as the bones address; these tests look only at contacts and swing indices.
      RunHook(body, 1.0f, 0);
    }
  }
};

// Holding contact for 2 s logs once. A 300 ms loss (19 frames, 304 ms) is too short to log again.
// A 600 ms loss (38 frames, 608 ms) exceeds half a second, so the next contact logs a second line.
TEST_F(SoftBodyHook, AContactIsLoggedOnceAndAgainOnlyAfterMoreThanHalfASecondWithout) {
  HookSettings s;
  s.logContact = true;
  SetHookSettings(s);
  FakeBody body;
  const float target = 0.25f, speed = 1.5f;
  // Target and speed are written as raw 4-byte floats at their object offsets, where the hook
  // reads them for the line.
  std::memcpy(body.ObjectBlock().Bytes() + kObjectLeftTarget, &target, 4);
  std::memcpy(body.ObjectBlock().Bytes() + kObjectLeftSpeed, &speed, 4);
  Frames(body, true, 2000);
  EXPECT_EQ(CountSoftLines(kLeftLine), 1u) << "held for 2 s";
  Frames(body, false, 300);
  Frames(body, true, 100);
  EXPECT_EQ(CountSoftLines(kLeftLine), 1u) << "lost for 300 ms";
  Frames(body, false, 600);
  Frames(body, true, 100);
  EXPECT_EQ(CountSoftLines(kLeftLine), 2u) << "lost for 600 ms";
  // Exactly two lines in all, so the right side's defaults produce no contact line.
  EXPECT_EQ(SoftLines().size(), 2u) << "the right side never touched";
}

// SetUp installs default settings, in which logContact is off, so a held contact produces no line.
TEST_F(SoftBodyHook, ContactsAreNotLoggedWhenLogContactIsOff) {
  FakeBody body;
  Frames(body, true, 100);
  EXPECT_TRUE(SoftLines().empty());
}

// With PS4 on, the first BeforeUpdate moves native indices 0, 2 and 4 to 5, 7 and 9. The indices 5
// and 7 are left as they are. The second call shows that a moved index is not moved again.
TEST_F(SoftBodyHook, UnderPs4ANativeSwingIndexRunsAsItsConsoleRecordFromTheFirstUpdate) {
  HookSettings s;
  s.ps4 = true;
  SetHookSettings(s);
  for (const auto& [before, after] : {std::pair{2u, 7u}, std::pair{0u, 5u}, std::pair{4u, 9u}, std::pair{5u, 5u},
                                      std::pair{7u, 7u}}) {
    FakeBody body;
    body.SetU32(kObjectSwingIndex, before);
    SoftBody_BeforeUpdate(body.Object());
    EXPECT_EQ(body.U32(kObjectSwingIndex), after) << before;
    SoftBody_BeforeUpdate(body.Object());
    EXPECT_EQ(body.U32(kObjectSwingIndex), after) << "stays switched";
  }
  // Back to default settings with PS4 off; the same index 2 is left as the host set it.
  SetHookSettings({});
  FakeBody body;
  body.SetU32(kObjectSwingIndex, 2);
  SoftBody_BeforeUpdate(body.Object());
  EXPECT_EQ(body.U32(kObjectSwingIndex), 2u) << "PS4 off";
}

TEST(SoftBodyTimeStep, ElapsedStandsOnlyStrictlyBetweenATenThousandthAndAFifth) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float elapsed, dt;
  } cases[] = {{1.0f, 1.0f / 60}, {0.01f, 0.01f},      {0.0001f, 1.0f / 60}, {0.00011f, 0.00011f},
               {0.2f, 1.0f / 60}, {0.19f, 0.19f},      {0.0f, 1.0f / 60},    {-0.01f, 1.0f / 60},
               {nan, 1.0f / 60}};
  for (const auto& c : cases) EXPECT_EQ(TimeStep(c.elapsed), c.dt) << c.elapsed;
}

// Each name must equal a whole string at +64, +72 or +80 of a node record. "L_Bus" matches node
// 2's +64 entry, not a prefix of node 1's "L_Bust". Node 2's "L_Bust_long" is no match for
// "L_Bust". "Hi" and "Head" match nothing.
TEST_F(SoftBodyHook, NodesAreFoundByTheirWholeNameAtPlus64Plus72OrPlus80) {
  FakeBody body;
  const struct {
    const char* name;
    int32_t node;
  } cases[] = {{"Hip", 0}, {"L_Bust", 1}, {"R_Bust", 2}, {"L_Bus", 2}, {"Hi", -1}, {"Head", -1}};
  for (const auto& c : cases) EXPECT_EQ(FindNode(body.Model(), c.name), c.node) << c.name;
}

// Each body breaks one thing and the search returns -1 each time. The four breaks are a section
// count of 65, a node count of 1025, and a node table at section offset 0x7F8, which sits 8 bytes
// before the end of the 0x1000 block so its records run past it. The fourth break is a block made
// unreadable.
TEST_F(SoftBodyHook, ANodeSearchReadsOnlyWhatItFoundReadable) {
  FakeBody body;
  uint8_t* m = body.ModelBlock().Bytes();
  const uint32_t sections = 65, nodes = 1025, pastTheBlock = 0x7F8;
  std::memcpy(m + kModelSectionCount, &sections, 4);
  EXPECT_EQ(FindNode(body.Model(), "Hip"), -1) << "65 sections";
  FakeBody other;
  std::memcpy(other.ModelBlock().Bytes() + 0x800 + kSectionNodeCount, &nodes, 4);
  EXPECT_EQ(FindNode(other.Model(), "Hip"), -1) << "1025 nodes";
  FakeBody third;
  std::memcpy(third.ModelBlock().Bytes() + 0x800 + kSectionNodeTable, &pastTheBlock, 4);
  EXPECT_EQ(FindNode(third.Model(), "Hip"), -1) << "a node table outside the block";
  FakeBody fourth;
  fourth.ModelBlock().Protect(PAGE_NOACCESS);
  EXPECT_EQ(FindNode(fourth.Model(), "Hip"), -1);
  fourth.ModelBlock().Protect(PAGE_READWRITE);
}

// Stiffness and damping 0: the point stays where the anchor was, so moving the anchor
// by d gives an offset of -d.
TEST_F(SoftBodyHook, AnOffsetBeyondTheLargestIsClampedThenScaledByTheGain) {
  // One bone with largest offset 0.03, gain 2, and stiffness and damping 0.
  SetHookSettings(WithBone("L_Bust", 0.03f, 2.0f));
  FakeBody body;
  body.SetPosition(1, {1.0f, 2.0f, 3.0f});
  // The first update puts the new spring's point on the anchor, so the written position equals the
  // host's.
  RunHook(body, 0.01f, body.Bones());
  EXPECT_EQ(body.Position(1).x, 1.0f) << "a new spring starts at rest";
  body.SetPosition(1, {1.05f, 2.0f, 3.0f});
  RunHook(body, 0.01f, body.Bones());
  // The anchor moved +0.05 and the point stayed, giving an offset of -0.05. That is clamped to
  // -0.03, doubled by the gain to -0.06, and written as 1.05 - 0.06 = 0.99.
  EXPECT_NEAR(body.Position(1).x, 1.05f - 0.06f, 1e-6f);
  EXPECT_EQ(body.Position(1).y, 2.0f);
  EXPECT_EQ(body.Position(1).z, 3.0f);
  // The entry made on the first update is reused on the second, so the new-model line appears
  // once.
  EXPECT_EQ(CountSoftLines("nouveau modele : L_Bust=1"), 1u) << "one model entry for both updates";
}

TEST(SoftBodySpring, AnAnchorJumpOfMoreThanAQuarterMetreRestartsAtRest) {
  SoftBone bone;
  bone.stiffness = 0.0f;
  bone.damping = 0.0f;
  bone.maxOffset = 1.0f;
  for (const auto& [jump, moved] : {std::pair{0.24f, true}, std::pair{0.26f, false}}) {
    Spring spring;
    // The first step on an inactive spring starts it at the origin.
    ASSERT_TRUE(StepSpring(spring, bone, {0, 0, 0}, 0.01f));
    const std::optional<Vec3> p = StepSpring(spring, bone, {0, jump, 0}, 0.01f);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->y != jump, moved) << jump;
  }
}

// Repeats the step by hand as four substeps of h = dt / 4 = 0.0025. Each substep first updates
// velocity from the spring pull toward the anchor and the damping, then updates position with the
// new velocity.
TEST(SoftBodySpring, ASpringPullsThePointTowardsTheAnchorInFourSubsteps) {
  SoftBone bone;  // stiffness 180, damping 9
  bone.maxOffset = 1.0f;
  Spring spring;
  // Marking the spring active skips the at-rest start, so the point begins 0.1 away from the
  // anchor.
  spring.active = 1;
  spring.point = {0.1f, 0, 0};
  const float dt = 0.01f, h = dt / 4;
  float v = 0, p = 0.1f;
  for (int k = 0; k < 4; ++k) {
    v += h * (180.0f * (0.0f - p) - 9.0f * v);
    p += h * v;
  }
  const std::optional<Vec3> out = StepSpring(spring, bone, {0, 0, 0}, dt);
  ASSERT_TRUE(out);
  EXPECT_NEAR(out->x, p, 1e-6f);
  EXPECT_NEAR(spring.velocity.x, v, 1e-5f);
}

// With no spring or damping, only gravity changes the velocity. It lowers y while x and z stay
// exactly 0.
TEST(SoftBodySpring, GravityActsOnTheVerticalAxisOnly) {
  SoftBone bone;
  bone.stiffness = 0;
  bone.damping = 0;
  bone.gravity = 10.0f;
  bone.maxOffset = 1.0f;
  Spring spring;
  spring.active = 1;
  const std::optional<Vec3> out = StepSpring(spring, bone, {0, 0, 0}, 0.02f);
  ASSERT_TRUE(out);
  // h = 0.005: v = -0.05, -0.1, -0.15, -0.2; y = -h (0.05 + 0.1 + 0.15 + 0.2)
  EXPECT_NEAR(out->y, -0.0025f, 1e-7f);
  EXPECT_EQ(out->x, 0.0f);
  EXPECT_EQ(out->z, 0.0f);
}

// Stiffness 1e30 makes the step overflow, so the hook leaves the host's 1.1. A NaN already in the
// host position is also left untouched.
TEST_F(SoftBodyHook, APositionThatWouldNotBeFiniteIsNeverWritten) {
  SetHookSettings(WithBone("L_Bust", 0.03f, 1.0f, 1e30f));
  FakeBody body;
  body.SetPosition(1, {1.0f, 2.0f, 3.0f});
  RunHook(body, 0.01f, body.Bones());
  body.SetPosition(1, {1.1f, 2.0f, 3.0f});
  RunHook(body, 0.01f, body.Bones());
  EXPECT_EQ(body.Position(1).x, 1.1f) << "the host's own position stays";

  const float nan = std::numeric_limits<float>::quiet_NaN();
  body.SetPosition(1, {nan, 2.0f, 3.0f});
  RunHook(body, 0.01f, body.Bones());
  EXPECT_TRUE(std::isnan(body.Position(1).x)) << "the host's value, untouched";
  EXPECT_EQ(body.Position(1).y, 2.0f);
}

// Makes each part unreadable in turn. An unreadable object means no swing switch and no contact
// line. An unreadable model still switches the swing index 0 to 5 and logs L_Bust as -1.
// Unreadable matrices on the second update leave the position alone.
TEST_F(SoftBodyHook, AnUnreadableObjectModelOrMatrixSkipsThatPart) {
  HookSettings s = WithBone("L_Bust", 0.03f, 2.0f);
  s.ps4 = true;
  s.logContact = true;
  SetHookSettings(s);
  {
    FakeBody body;
    body.SetU8(kObjectLeftContact, 1);
    body.ObjectBlock().Protect(PAGE_NOACCESS);
    RunHook(body, 0.01f, body.Bones());
    body.ObjectBlock().Protect(PAGE_READWRITE);
    EXPECT_EQ(body.U32(kObjectSwingIndex), 0u);
    EXPECT_TRUE(SoftLines().empty());
  }
  // Drops the hook's state so the next body starts without earlier entries or springs.
  ResetHookForTests();
  {
    FakeBody body;
    body.ModelBlock().Protect(PAGE_NOACCESS);
    RunHook(body, 0.01f, body.Bones());
    body.ModelBlock().Protect(PAGE_READWRITE);
    EXPECT_EQ(body.U32(kObjectSwingIndex), 5u);
    EXPECT_EQ(CountSoftLines("nouveau modele : L_Bust=-1"), 1u);
  }
  ResetHookForTests();
  {
    FakeBody body;
    body.SetPosition(1, {1.0f, 2.0f, 3.0f});
    RunHook(body, 0.01f, body.Bones());
    body.SetPosition(1, {1.05f, 2.0f, 3.0f});
    body.BonesBlock().Protect(PAGE_NOACCESS);
    RunHook(body, 0.01f, body.Bones());
    body.BonesBlock().Protect(PAGE_READWRITE);
    EXPECT_EQ(body.Position(1).x, 1.05f) << "the matrix was not readable";
  }
  // Object and bones address 0: both halves must return without touching memory.
  SoftBody_BeforeUpdate(0);
  SoftBody_AfterUpdate(0, 0.01f, 0);
}

// Nine bodies compete for the model entries. Each new entry logs one line, so the line count shows
// which bodies had to be entered again.
TEST_F(SoftBodyHook, ModelEntriesAreReplacedLeastRecentlyUsed) {
  SetHookSettings(WithBone("L_Bust", 0.03f, 1.0f));
  std::vector<std::unique_ptr<FakeBody>> bodies;
  for (int i = 0; i < 9; ++i) bodies.push_back(std::make_unique<FakeBody>());
  for (int i = 0; i < 8; ++i) {
    // Moving the clock 10 ms before each update gives every entry a distinct last-use time.
    gSoftClock += 10;
    RunHook(*bodies[i], 0.01f, bodies[i]->Bones());
  }
  gSoftClock += 10;
  RunHook(*bodies[0], 0.01f, bodies[0]->Bones());  // 0 used again: 1 is now the oldest
  // Eight lines for eight bodies; body 0's second update found its entry and logged nothing.
  EXPECT_EQ(SoftLines().size(), 8u);
  gSoftClock += 10;
  // Body 8 needs a new entry and takes body 1's, the least recently used.
  RunHook(*bodies[8], 0.01f, bodies[8]->Bones());
  gSoftClock += 10;
  RunHook(*bodies[0], 0.01f, bodies[0]->Bones());
  EXPECT_EQ(SoftLines().size(), 9u) << "0 kept its entry";
  gSoftClock += 10;
  RunHook(*bodies[1], 0.01f, bodies[1]->Bones());
  EXPECT_EQ(SoftLines().size(), 10u) << "1 lost its entry to 8";
}

}  // namespace
}  // namespace vesk::test
