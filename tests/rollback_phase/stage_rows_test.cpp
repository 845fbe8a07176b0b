// The rows only some stages need: model objects found through index words, the chain of
// rows that each need the one before, and the rows of the stages with scene sequences.
#include <string>

#include "phase_fixture.h"
#include "rollback/phase/arming/stage_rows.h"
#include "rollback/photo/photo_tables.h"

namespace vesk::rollback {
namespace {

using test::FightHost;
using test::PokeU32;

// The low ten bits of an index word pick the slot: 0x401 and 0xC03 name slots 1 and 3. 0x3FF in
// those bits names nothing. A slot at or past n (4 here) is skipped, and so is an entry below
// 0x10000, such as slot 2's 0x0FFFF. With distinct set, slot 1 named twice yields one model. The
// output array holds up to 18.
TEST(StageModels, IndexWordsNameModelsInTheObjectArray) {
  const uint32_t array[] = {0x20000, 0x30000, 0x0FFFF, 0x40000};
  const struct {
    const char* name;
    std::vector<uint32_t> indices;
    bool distinct;
    std::vector<uint32_t> expected;
  } cases[] = {
      {"high bits ignored", {0x401, 0xC03}, false, {0x30000, 0x40000}},
      {"0x3FF names none", {0x3FF, 0x7FF}, false, {}},
      {"an index at n or beyond", {4, 5}, false, {}},
      {"a pointer below 0x10000", {2}, false, {}},
      {"the same model twice", {1, 0x401}, false, {0x30000, 0x30000}},
      {"the same model once when distinct", {1, 0x401, 3}, true, {0x30000, 0x40000}},
  };
  for (const auto& c : cases) {
    uint32_t out[18] = {};
    const uint32_t found = ModelObjects(c.indices.data(), static_cast<uint32_t>(c.indices.size()), array, 4,
                                        c.distinct, out);
    EXPECT_EQ(std::vector<uint32_t>(out, out + found), c.expected) << c.name;
  }
}

// Builds the chain the stage code walks: the stage scene word points at the scene, scene +0xC at
// the stage object, and object +0x2C at the object array the index words are looked up in.
class StageRows : public PhaseTest {
 protected:
  void SetUp() override {
    PhaseTest::SetUp();
    scene_ = fight_.Allocate(0x40);
    object_ = fight_.Allocate(0x800);
    array_ = fight_.Allocate(0x400);
    test::WriteHostU32(kGameStageScenePtr, scene_);
    PokeU32(scene_ + 0xC, object_);
    PokeU32(object_ + 0x2C, array_);
    PokeU32(object_ + 0x30, 0x100);
  }
  // The class goes into the stage object's first word as a host address, not as an offset.
  void SetClass(uint32_t stageClass) { PokeU32(object_, static_cast<uint32_t>(HostBase() + stageClass)); }
  // Counts the photo layout's rows whose name matches exactly, so a row added twice shows as 2.
  static int Rows(const std::string& name) {
    const PhotoLayout& layout = Layout(LayoutSide::Photo);
    int count = 0;
    for (uint32_t i = 0; i < layout.rangeCount; ++i) count += name == layout.ranges[i].name;
    return count;
  }

  FightHost fight_;
  uint32_t scene_ = 0;
  uint32_t object_ = 0;
  uint32_t array_ = 0;
};

// Models sit at slots 5, 0xF7 and 0xDA. Of the eight index words, the first two both name slot 5
// and the rest name nothing. Slot 5 therefore gives one model row, and with the two fixed ones
// that makes 3.
TEST_F(StageRows, CrimsonAddsEachModelOnceWithItsFixedOnes) {
  SetClass(0x97A214);
  const uint32_t model = fight_.Allocate(0xD0);
  const uint32_t fixedA = fight_.Allocate(0xD0);
  const uint32_t fixedB = fight_.Allocate(0xD0);
  PokeU32(array_ + 4 * 5, model);
  PokeU32(array_ + 4 * 0xF7, fixedA);
  PokeU32(array_ + 4 * 0xDA, fixedB);
  for (uint32_t i = 0; i < 8; ++i) test::WriteHostU32(0xCC2E38 + 4 * i, i < 2 ? 5 : 0x3FF);
  AddStageRows(0x97A214);
  EXPECT_EQ(Rows("crimson_danger"), 1);
  EXPECT_EQ(Rows("crimson_joueur"), 1);
  EXPECT_EQ(Rows("crimson_generateur"), 1);
  EXPECT_EQ(Rows("crimson_modele"), 3);
  EXPECT_EQ(Rows("crimson_lanceur"), 1);
  EXPECT_EQ(Rows("compteurs_combo"), 1) << "the class stands in EssaiPermanent";
}

// A 4-byte row already placed where the first pumpkin row goes makes that row fail. The player row
// is then left out as well, because it depends on the row before it.
TEST_F(StageRows, ThePumpkinPlayerRowNeedsTheRowBeforeIt) {
  SetClass(0x97E110);
  AddStageRows(0x97E110);
  EXPECT_EQ(Rows("citrouille_lorelei"), 1);
  EXPECT_EQ(Rows("citrouille_joueur"), 1);
  ResetPhotoLayout();
  ASSERT_TRUE(AddPhotoRange(HostBase() + 0xF9060C, 4, "occupe"));  // "citrouille_lorelei" now overlaps
  AddStageRows(0x97E110);
  EXPECT_EQ(Rows("citrouille_lorelei"), 0);
  EXPECT_EQ(Rows("citrouille_joueur"), 0);
}

TEST_F(StageRows, TheSpecialClassGetsTheSequenceRowsThroughItself) {
  SetClass(0xBF7A24);
  AddStageRows(0xBF7A24);
  for (const char* name :
       {"drapeaux_sequence_danger", "compteurs_combo", "demande_sequence", "evenement_params", "demandes_drapeaux"})
    EXPECT_EQ(Rows(name), 1) << name;
}

// With the scene's object word at 0, not a single row is added, even for a class that otherwise
// adds five.
TEST_F(StageRows, NothingWithoutAStageObject) {
  PokeU32(scene_ + 0xC, 0);
  AddStageRows(0xBF7A24);
  EXPECT_EQ(Layout(LayoutSide::Photo).rangeCount, 0u);
}

}  // namespace
}  // namespace vesk::rollback
