// The [Bone:<name>] sections as the worker takes them, and the bone slots the hook then
// resolves in a model.
#include <limits>

#include "tests/extra_softbody/softbody_fixture.h"

namespace vesk::test {
namespace {

using namespace vesk::extra::SoftBody;

// Turns off contact logging and both floor-press keys, so a run logs only what its bone sections
// cause, plus the hook summary when a bone is taken.
constexpr char kQuiet[] = "[SoftBody]\r\nLogContact=0\r\nFloorPressAllCostumes=0\r\nFloorPressAllModes=0\r\n";

// Keeps the logged lines that begin with "os ", which are the per-bone lines, in log order; rfind
// at position 0 checks only the prefix.
std::vector<std::string> BoneLines() {
  std::vector<std::string> out;
  for (const std::string& line : SoftLines()) {
    if (line.rfind("os ", 0) == 0) out.push_back(line);
  }
  return out;
}

// The line a bone logs when it keeps the default stiffness 180, damping 9, largest offset 0.03 and
// gain 1.
std::string Defaults(const std::string& name) {
  return "os " + name + " : raideur 180 amortissement 9 decalage max 0.03 gain 1";
}

using SoftBodyBones = SoftBodyTest;

// The disabled Hip section and the unrelated [Other] section take no slot. L_Bust is therefore the
// only bone, with gain 2, and the summary counts 1 bone. After one update, the model entry maps
// L_Bust to node 1 of the fake model.
TEST_F(SoftBodyBones, ADisabledSectionLeavesItsSlotToTheNextOne) {
  Run(std::string(kQuiet) + "[Bone:Hip]\r\nEnabled=0\r\nStiffness=50\r\n[Other]\r\nA=1\r\n[Bone:L_Bust]\r\nGain=2\r\n");
  EXPECT_EQ(BoneLines(), std::vector<std::string>{"os L_Bust : raideur 180 amortissement 9 decalage max 0.03 gain 2"});
  EXPECT_EQ(SoftLines().back(), "crochet poitrine (rebond 1 os, PS4 0, contacts 0) : actif");
  FakeBody body;
  RunHook(body, 1.0f, body.Bones());
  EXPECT_EQ(CountSoftLines("nouveau modele : L_Bust=1"), 1u) << "L_Bust alone, in the first slot";
}

// All of B1..B9 are enabled, yet only B1..B8 get a line and the summary counts 8 bones, so the
// ninth section is dropped without a line of its own.
TEST_F(SoftBodyBones, EightSectionsAreTakenAndANinthIsIgnored) {
  std::string ini = kQuiet;
  for (int i = 1; i <= 9; ++i) ini += "[Bone:B" + std::to_string(i) + "]\r\nEnabled=1\r\n";
  Run(ini);
  std::vector<std::string> expected;
  for (int i = 1; i <= 8; ++i) expected.push_back(Defaults("B" + std::to_string(i)));
  EXPECT_EQ(BoneLines(), expected);
  EXPECT_EQ(SoftLines().back(), "crochet poitrine (rebond 8 os, PS4 0, contacts 0) : actif");
}

// A 40-character name and its own first 39 characters both log the same 39-character name, so an
// over-long name is cut rather than refused.
TEST_F(SoftBodyBones, ANameIsCutAtThirtyNineCharacters) {
  const std::string forty(40, 'n');
  Run(std::string(kQuiet) + "[Bone:" + forty + "]\r\n[Bone:" + forty.substr(0, 39) + "]\r\n");
  EXPECT_EQ(BoneLines(), (std::vector<std::string>{Defaults(forty.substr(0, 39)), Defaults(forty.substr(0, 39))}));
}

// A value that reads as infinite (too large for a double, or for an f32) and a negative
// largest offset take their defaults, each with one line; a zero offset stands.
TEST_F(SoftBodyBones, NonFiniteValuesAndANegativeLargestOffsetTakeTheirDefaults) {
  // 1e999 overflows a double and 1e39 exceeds the float range. Each bad value logs one refusal
  // line, and then the bone line shows every default. Gravity=2 stands but does not appear in the
  // bone line.
  Run(std::string(kQuiet) +
      "[Bone:L_Bust]\r\nStiffness=1e999\r\nDamping=1e39\r\nMaxOffset=-0.1\r\nGain=-1e999\r\nGravity=2\r\n"
      "[Bone:R_Bust]\r\nMaxOffset=0\r\n");
  EXPECT_EQ(BoneLines(), (std::vector<std::string>{
                             "os L_Bust : Stiffness inf refuse, valeur par defaut 180",
                             "os L_Bust : Damping inf refuse, valeur par defaut 9",
                             "os L_Bust : MaxOffset -0.1 refuse, valeur par defaut 0.03",
                             "os L_Bust : Gain -inf refuse, valeur par defaut 1",
                             Defaults("L_Bust"),
                             "os R_Bust : raideur 180 amortissement 9 decalage max 0 gain 1",
                         }));
}

// Calls BoneValueStands directly. NaN and both infinities fail for any key, while a negative value
// fails only for MaxOffset: a negative Gravity or Damping stands, and a MaxOffset of exactly 0
// stands.
TEST(SoftBodyBoneValue, OnlyFiniteValuesStandAndTheLargestOffsetMustNotBeNegative) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* key;
    float value;
    bool stands;
  } cases[] = {
      {"Stiffness", nan, false}, {"Stiffness", inf, false}, {"Gain", -inf, false},     {"Gravity", -9.8f, true},
      {"MaxOffset", -0.001f, false}, {"MaxOffset", 0.0f, true}, {"MaxOffset", 0.03f, true}, {"Damping", -1.0f, true},
  };
  for (const auto& c : cases) EXPECT_EQ(BoneValueStands(c.key, c.value), c.stands) << c.key << " " << c.value;
}

}  // namespace
}  // namespace vesk::test
