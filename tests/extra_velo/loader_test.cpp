// The console tables' loader: which files are taken, which refused and with which text,
// and what the tables hold after a load.
#include <cstring>

#include "tests/extra_velo/velo_fixture.h"

namespace vesk::test {
namespace {

using namespace vesk::extra;

// Character 1 owns fiches 0..1, character 5 fiche 2.
std::vector<kvsdtest::Block> GoodBlocks() {
  return VeloBlocks({{3, 0, 1, 1, 1}, {3, 1, 1, 1, 1}, {4, 0, 0, 0, 0}}, {{1, {0, 2}}, {5, {2, 1}}});
}

kvsdtest::Block& Named(std::vector<kvsdtest::Block>& blocks, const std::string& name) {
  for (kvsdtest::Block& block : blocks) {
    if (block.name == name) return block;
  }
  throw std::runtime_error(name);
}

using VeloLoader = VeloTest;

TEST_F(VeloLoader, FillsTheTablesFromTheFileAndTheHost) {
  ASSERT_EQ(Load(GoodBlocks()), nullptr);
  const VeloTables& t = PS4Velo::Tables();
  EXPECT_EQ(t.kOptVelo[0], 0xA0);
  EXPECT_EQ(t.kOptVelo[31], 0xBF);
  EXPECT_EQ(ReadF32(t.kOptVelo + 44), kOptPressScale);
  for (int r = 0; r < 5; ++r) {
    EXPECT_EQ(t.kSwing[r][0], 0x20 + r) << r;  // the host's own records 0..4
    EXPECT_EQ(t.kSwing[r][67], 0x20 + r) << r;
    EXPECT_EQ(t.kSwing[r][68], 0) << r;  // zeroed past the host's 68 bytes
    EXPECT_EQ(t.kSwing[5 + r][71], kConsoleSwingByte + r) << r;
  }
  EXPECT_EQ(std::memcmp(t.kState, Host(kStateTableOffset), 400), 0);
  EXPECT_EQ(ReadF32(reinterpret_cast<const uint8_t*>(&t.kClamp)), 0.5f);
  EXPECT_EQ(t.kState3, 0x33333333u);
  EXPECT_EQ(t.kState4, 0x44444444u);
  EXPECT_EQ(t.kFirst[5], 2);
  EXPECT_EQ(t.kCount[1], 2);
  EXPECT_EQ(t.kNombreFiches, 3u);
  EXPECT_EQ(FindFiche(t, 1, 3, 1), 1);
  EXPECT_EQ(FindFiche(t, 5, 4, 0), 2);
  EXPECT_EQ(FindFiche(t, 5, 3, 0), kFicheNone);  // character 5's fiches only
  EXPECT_EQ(FindFiche(t, 2, 3, 0), kFicheNone);  // not a listed character
}

TEST_F(VeloLoader, TheStateTableOfTheScopesTakesTheLowerValueAndTheTwoConstants) {
  ASSERT_EQ(Load(GoodBlocks()), nullptr);
  uint8_t state[400];
  BuildVeloStateTable(PS4Velo::Tables(), state);
  // Record 2: a = 0.4 stays under the clamp 0.5; record 10: a = 0.8 becomes 0.5; c = 0.9 always 0.5.
  EXPECT_FLOAT_EQ(ReadF32(state + 2 * 20), 0.4f);
  EXPECT_EQ(ReadF32(state + 10 * 20), 0.5f);
  EXPECT_EQ(ReadU32Le(state + 10 * 20 + 4), 0x100Au);
  EXPECT_EQ(ReadF32(state + 10 * 20 + 8), 0.5f);
  EXPECT_EQ(ReadU32Le(state + 10 * 20 + 12), 0x33333333u);
  EXPECT_EQ(ReadU32Le(state + 10 * 20 + 16), 0x44444444u);
}

TEST_F(VeloLoader, MissingFileIsRefused) {
  const std::string folder = game_.Path().string() + "\\";
  EXPECT_STREQ(PS4Velo::Charger(folder.c_str(), GameAddress), kVeloFileMissing);
}

struct BlockCase {
  const char* name;
  int sizeChange;      // bytes added to the block's data (-1, +1), 0: block removed
  uint32_t elementSize;  // for fiches: the element size written
};

TEST_F(VeloLoader, ABlockMissingOrOneByteOffIsRefused) {
  const BlockCase cases[] = {
      {"opt_velo", 0, 0},   {"opt_velo", 1, 0},   {"opt_velo", -1, 0},  {"swing_ps4", 0, 0},
      {"swing_ps4", 1, 0},  {"constantes", 0, 0}, {"constantes", -4, 4}, {"premier", 0, 0},
      {"premier", 2, 2},    {"nombre", 0, 0},     {"nombre", -2, 2},    {"fiches", 0, 220},
  };
  for (const BlockCase& c : cases) {
    std::vector<kvsdtest::Block> blocks = GoodBlocks();
    kvsdtest::Block& block = Named(blocks, c.name);
    if (c.sizeChange == 0) {
      block.name = std::string(c.name) + "_";
    } else if (c.sizeChange > 0) {
      block.data.insert(block.data.end(), static_cast<size_t>(c.sizeChange), 0);
    } else {
      block.data.resize(block.data.size() - static_cast<size_t>(-c.sizeChange));
    }
    EXPECT_STREQ(Load(blocks), kVeloBadBlock) << c.name << " " << c.sizeChange;
  }
}

TEST_F(VeloLoader, FichesMustBeTypedRecordsAndAtLeastOne) {
  std::vector<kvsdtest::Block> untyped = GoodBlocks();
  Named(untyped, "fiches").elementSize = 0;  // 660 bytes: 220 divides them
  EXPECT_STREQ(Load(untyped), kVeloBadBlock);

  std::vector<kvsdtest::Block> empty = VeloBlocks({}, {});
  EXPECT_STREQ(Load(empty), kVeloBadBlock);

  std::vector<kvsdtest::Block> otherType = GoodBlocks();
  Named(otherType, "fiches").elementSize = 110;
  EXPECT_STREQ(Load(otherType), kVeloBadBlock);
}

TEST_F(VeloLoader, TheFicheIndexMayReachTheLastFicheButNotPassIt) {
  // Three fiches: 1 + 2 = 3 ends exactly at the end; 1 + 3 passes it.
  const std::vector<FicheSpec> fiches = {{3, 0, 1, 1, 1}, {3, 1, 1, 1, 1}, {4, 0, 0, 0, 0}};
  EXPECT_EQ(Load(VeloBlocks(fiches, {{40, {1, 2}}})), nullptr);
  EXPECT_STREQ(Load(VeloBlocks(fiches, {{40, {1, 3}}})), kVeloBadIndex);
  // A character without fiches may name any first fiche; an unlisted one is checked too.
  EXPECT_EQ(Load(VeloBlocks(fiches, {{7, {900, 0}}})), nullptr);
  EXPECT_STREQ(Load(VeloBlocks(fiches, {{63, {3, 1}}})), kVeloBadIndex);
}

TEST_F(VeloLoader, AChangedHostTableIsRefused) {
  struct Change {
    uint32_t offset;
    bool refused;
  };
  // The swing digest covers records 0..4 only (340 bytes); the press and state tables whole.
  const Change changes[] = {{kSwingTableOffset, true},       {kSwingTableOffset + 339, true},
                            {kSwingTableOffset + 340, false}, {kPressTableOffset + 303, true},
                            {kStateTableOffset, true},        {kStateTableOffset + 399, true}};
  for (const Change& change : changes) {
    WriteNativeHostTables();
    *Host(change.offset) ^= 0x01;
    if (change.refused) {
      EXPECT_STREQ(Load(GoodBlocks()), kVeloHostTables) << std::hex << change.offset;
    } else {
      EXPECT_EQ(Load(GoodBlocks()), nullptr) << std::hex << change.offset;
    }
  }
}

TEST_F(VeloLoader, WithoutKnownDigestsARealGamesTablesAreRefused) {
  PS4Velo::SetHostDigestsForTests(kShippedHostDigests);
  EXPECT_STREQ(Load(GoodBlocks()), kVeloHostTables);
}

}  // namespace
}  // namespace vesk::test
