// The Crimson-VFX recipes of "GenericParts", decoded from KvSD images written by the
// test: every structural rule refuses the whole table, and a recipe that points outside
// the game's code or image is dropped by its effect id while the others stay.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "maps/crimson_vfx/crimson_vfx.h"
#include "maps/crimson_vfx/vfx_recipes.h"
#include "tests/native/crimson_vfx/recipe_builder.h"

namespace {

using namespace vesk::recipetest;
using TarnMaps::CrimsonVfx::DecodeRecipes;
using TarnMaps::CrimsonVfx::HostBounds;
using TarnMaps::CrimsonVfx::RecipeTable;

// The supported game: code at host offsets [0x1000, 0x966000), image 0x21F8000 bytes.
constexpr uint32_t kBias = 0xAB0000;
// Constructors must lie in [kBias + 0x1000, kBias + 0x966000) = [0xAB1000, 0x1416000); list keys
// and the word before them must lie in [kBias, kBias + 0x21F8000).
constexpr uint32_t kCodeBegin = 0x1000;
constexpr uint32_t kCodeEnd = 0x966000;
constexpr uint32_t kImageSize = 0x21F8000;

Recipe OneLayer(uint32_t id, uint32_t count, uint32_t block = 2) {
  Recipe r;
  r.effectId = id;
  // The fields are list key, row (read back as row 1), constructor block and count.
  r.layers[0] = {kGoodListKey, 1, block, count};
  return r;
}

std::optional<RecipeTable> Decode(const std::vector<Block>& blocks, vesk::KvSD& file) {
  const std::vector<uint8_t> image = vesk::kvsdtest::File(blocks);
  // A file the KvSD reader refuses also yields nullopt, so it cannot be told apart from a table
  // DecodeRecipes refuses.
  if (!file.Decoder(image.data(), image.size())) return std::nullopt;
  return DecodeRecipes(file, HostBounds());
}

TEST(VfxRecipeTest, AWellFormedRecipeBecomesPointersIntoTheFile) {
  Recipe r = OneLayer(617, 2);
  r.words[0] = 11;
  r.words[1] = 0xCAFEF00D;
  r.flag = 7;
  r.value = 3;
  vesk::KvSD file;
  // Two constructor entries for a count of 2.
  const auto table = Decode({Recipes({r}), Head(), Constructors({kGoodConstructor, 0})}, file);
  ASSERT_TRUE(table);
  ASSERT_EQ(table->recipes.size(), 1u);
  EXPECT_TRUE(table->dropped.empty());
  const auto& got = table->recipes[0];
  EXPECT_EQ(got.effectId, 617u);
  EXPECT_EQ(got.words[0], 11u);
  EXPECT_EQ(got.words[1], 0xCAFEF00Du);
  EXPECT_EQ(got.head, file.Blocs()[1].data);
  EXPECT_EQ(got.flag, 1) << "any flag byte but 0 becomes 1";
  EXPECT_EQ(got.value, 3);
  // The table points into the file's own blocks, so it stays valid only while `file` lives.
  EXPECT_EQ(got.layers[0].constructors, reinterpret_cast<const uint32_t*>(file.Blocs()[2].data));
  EXPECT_EQ(got.layers[0].count, 2u);
  EXPECT_EQ(got.layers[0].row, 1u);
  // Only layer 0 was set; the others have no constructors.
  for (int i = 1; i < 4; ++i) EXPECT_EQ(got.layers[i].constructors, nullptr) << i;
}

struct Broken {
  const char* what;
  std::vector<Block> blocks;
};

TEST(VfxRecipeTest, EveryStructuralFaultRefusesTheWholeTable) {
  const Recipe good = OneLayer(501, 2);
  Recipe headless = good;
  headless.head = kNoLayer;
  Recipe farBlock = good;
  // Layer 1 names block 3 in a file holding only blocks 0 to 2.
  farBlock.layers[1] = {kGoodListKey, 0, 3, 0};
  // 0x40000000 entries of 4 bytes make 0x100000000 bytes, which wraps to 0 in 32 bits and would
  // match the empty constructor list.
  Recipe wrapped = OneLayer(501, 0x40000000);
  // Head(27) and Head(29) lie one byte either side of the accepted head; a constructor list must
  // hold exactly count four-byte entries, no more and no fewer.
  const std::vector<Broken> cases = {
      {"element size 80", {Recipes({good}, 80), Head(), Constructors({kGoodConstructor, 0})}},
      {"no GenericParts", {Head(), Head(), Constructors({kGoodConstructor, 0})}},
      {"empty GenericParts", {Recipes({}), Head(), Constructors({kGoodConstructor, 0})}},
      {"head of 27 bytes", {Recipes({good}), Head(27), Constructors({kGoodConstructor, 0})}},
      {"head of 29 bytes", {Recipes({good}), Head(29), Constructors({kGoodConstructor, 0})}},
      {"head index unused", {Recipes({good, headless}), Head(), Constructors({kGoodConstructor, 0})}},
      {"layer of 3 x 4 bytes for 2", {Recipes({good}), Head(), Constructors({kGoodConstructor, 0, 0})}},
      {"layer of 1 x 4 bytes for 2", {Recipes({good}), Head(), Constructors({kGoodConstructor})}},
      {"layer element size 8", {Recipes({good}), Head(), Constructors({kGoodConstructor, 0}, 8)}},
      {"layer block beyond the file", {Recipes({farBlock}), Head(), Constructors({kGoodConstructor, 0})}},
      {"count whose size wraps", {Recipes({wrapped}), Head(), Constructors({})}},
  };
  for (const Broken& c : cases) {
    vesk::KvSD file;
    EXPECT_FALSE(Decode(c.blocks, file)) << c.what;
  }
}

struct Pointing {
  uint32_t constructor;
  uint32_t listKey;
  bool kept;
};

// Both sides of every limit: code [0x1000, 0x966000), the key and the word before it
// inside [0, image size).
TEST(VfxRecipeTest, ARecipePointingOutsideTheGameIsDroppedByItsIdAndTheOthersStay) {
  // kBias + kCodeEnd - 1 = 0x1415FFF is kept and 0x1416000 dropped; a null constructor is kept; a
  // key at kBias + 3 puts the word before it below the image, and one at kBias + kImageSize - 3
  // runs a byte past its end.
  const Pointing cases[] = {
      {kBias + kCodeBegin, kGoodListKey, true},
      {kBias + kCodeBegin - 1, kGoodListKey, false},
      {kBias + kCodeEnd - 1, kGoodListKey, true},
      {kBias + kCodeEnd, kGoodListKey, false},
      {0x12345, kGoodListKey, false},
      {0xFFFFFFFF, kGoodListKey, false},
      {0, kGoodListKey, true},
      {kGoodConstructor, kBias + 4, true},
      {kGoodConstructor, kBias + 3, false},
      {kGoodConstructor, kBias + kImageSize - 4, true},
      {kGoodConstructor, kBias + kImageSize - 3, false},
      {kGoodConstructor, 0, false},
  };
  for (const Pointing& c : cases) {
    // The probe reads block 3, which holds only c.constructor, while both others read block 2's
    // good constructor.
    Recipe probe = OneLayer(573, 1);
    probe.layers[0].listKey = c.listKey;
    probe.layers[0].block = 3;
    const Recipe other = OneLayer(707, 1);
    vesk::KvSD file;
    const auto table =
        Decode({Recipes({other, probe, other}), Head(), Constructors({kGoodConstructor}), Constructors({c.constructor})},
               file);
    ASSERT_TRUE(table) << std::hex << c.constructor << " " << c.listKey;
    EXPECT_EQ(table->recipes.size(), c.kept ? 3u : 2u) << std::hex << c.constructor << " " << c.listKey;
    // Only 573 is dropped, and listed once.
    EXPECT_EQ(table->dropped, c.kept ? std::vector<uint32_t>{} : std::vector<uint32_t>{573})
        << std::hex << c.constructor << " " << c.listKey;
  }
}

// A layer without constructors reads no key: its key is not held against the recipe.
TEST(VfxRecipeTest, TheKeyOfALayerWithoutConstructorsIsNotChecked) {
  Recipe r = OneLayer(465, 0);
  // Key 0 gets a recipe dropped in the previous test; here the layer has no constructors, so the
  // key is not read.
  r.layers[0].listKey = 0;
  // Layer 1 has no block and a count of 5, and is still accepted.
  r.layers[1] = {0, 0, kNoLayer, 5};
  vesk::KvSD file;
  const auto table = Decode({Recipes({r}), Head(), Constructors({})}, file);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->recipes.size(), 1u);
}

}  // namespace
