// The tile rules on values: which [Slots] values take a tile, where the new tiles go,
// and when the AZUCHI tile offers two levels.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "maps/extra_stages/menu/tile_rules.h"

namespace {

using namespace TarnMaps::ExtraStages;

// The menu after the Danger Zone and Crimson parts, as the test reads the stock game.
constexpr MenuList kMenu = {74, 39, 41, 34, 37, 36, 33, 1, 19, 24, 15, 8, 13, 20,
                            11, 3,  10, 22, 6,  30, 29, 26, 38, 35, 27, 43, 44};

// 39 and 1 map to their indices 1 and 7, and 27 to 24. 0, 2 and 99 are not in kMenu and get none.
// 74 sits at index 0 and still gets none. 43 and 44 are listed at 25 and 26, yet get none either.
TEST(TileRules, SlotValuesTakeATileOnlyForAListedOrdinaryStage) {
  const struct {
    uint32_t value;
    std::optional<size_t> position;
  } cases[] = {
      {0, std::nullopt},  {43, std::nullopt}, {44, std::nullopt}, {74, std::nullopt},  // 74 is listed at 0
      {99, std::nullopt}, {2, std::nullopt},  {39, 1},            {27, 24},           {1, 7},
  };
  for (const auto& c : cases) EXPECT_EQ(SlotPosition(kMenu, c.value), c.position) << c.value;
}

// The [Slots] check runs before the sharing choice: slot 39 is listed, so AZUCHI2 takes it even
// with sharing on. With slot 0, sharing turns only AZUCHI2 into SharesAzuchi1; AZUCHI1 with
// sharing, and the unlisted 43 and 99, all end as NewTile.
TEST(TileRules, EachStageTakesASlotSharesOrGetsANewTile) {
  const struct {
    uint32_t slot;
    ConsoleStage stage;
    bool shares;
    TilePlace place;
  } cases[] = {
      {39, ConsoleStage::Azuchi2, true, TilePlace::TakesSlot},   // the [Slots] rule comes first
      {0, ConsoleStage::Azuchi2, true, TilePlace::SharesAzuchi1},
      {0, ConsoleStage::Azuchi2, false, TilePlace::NewTile},
      {0, ConsoleStage::Azuchi1, true, TilePlace::NewTile},      // only AZUCHI2 shares
      {43, ConsoleStage::Fireworks, false, TilePlace::NewTile},
      {99, ConsoleStage::Titan, false, TilePlace::NewTile},
  };
  for (const auto& c : cases) {
    // The stage is streamed as int so a failing case prints its number.
    EXPECT_EQ(PlaceTile(kMenu, c.slot, c.stage, c.shares).place, c.place) << c.slot << " " << int(c.stage);
  }
}

// kMenu's first 24 entries stay. 43 and 44 move ahead of the new 18, and the old index-24 entry 27
// follows it, giving 27 + 1 = 28 entries.
TEST(TileRules, OneFireworksTileGoesBehindDangerZoneAndCrimson) {
  const NewTile tiles[] = {{ConsoleStage::Fireworks, 18}};
  const std::vector<uint32_t> list = ListWithNewTiles(kMenu, tiles);
  ASSERT_EQ(list.size(), 28u);
  EXPECT_EQ(std::vector<uint32_t>(list.begin(), list.begin() + 24), std::vector<uint32_t>(kMenu.begin(), kMenu.begin() + 24));
  EXPECT_EQ(std::vector<uint32_t>(list.begin() + 24, list.end()), (std::vector<uint32_t>{43, 44, 18, 27}));
}

// Acceptance order FIREWORKS, AZUCHI1, AZUCHI2, TITAN; menu order FIREWORKS, AZUCHI1,
// TITAN, the pushed entry, AZUCHI2.
TEST(TileRules, FourTilesTakeTheirMenuOrderWithAzuchi2Last) {
  // The input order differs from the menu order, so the result shows the sorting: 18, 23, 28, then
  // the pushed 27, then AZUCHI2's 32 last, giving 24 + 7 = 31 entries.
  const NewTile tiles[] = {{ConsoleStage::Azuchi2, 32},
                           {ConsoleStage::Titan, 28},
                           {ConsoleStage::Azuchi1, 23},
                           {ConsoleStage::Fireworks, 18}};
  const std::vector<uint32_t> list = ListWithNewTiles(kMenu, tiles);
  ASSERT_EQ(list.size(), 31u);
  EXPECT_EQ(std::vector<uint32_t>(list.begin() + 24, list.end()), (std::vector<uint32_t>{43, 44, 18, 23, 28, 27, 32}));
}

TEST(TileRules, NoNewTileLeavesTheList) {
  // An empty span of tiles returns kMenu's 27 values unchanged, with 43 and 44 still at the end.
  const std::vector<uint32_t> list = ListWithNewTiles(kMenu, {});
  EXPECT_EQ(list, std::vector<uint32_t>(kMenu.begin(), kMenu.end()));
}

// Starting from an input where every condition holds, the table below turns off one condition at a
// time; each one alone must clear both twoLevels and azuchi2Shares.
TEST(TileRules, AzuchiLevelsNeedEveryCondition) {
  const AzuchiLevelsInput all = {true, true, 23, 32, true, false};
  EXPECT_TRUE(DecideAzuchiLevels(all).twoLevels);
  EXPECT_TRUE(DecideAzuchiLevels(all).azuchi2Shares);
  AzuchiLevelsInput own = all;
  // ownTileSwitch keeps the two levels but stops AZUCHI2 sharing AZUCHI1's tile.
  own.ownTileSwitch = true;
  EXPECT_TRUE(DecideAzuchiLevels(own).twoLevels);
  EXPECT_FALSE(DecideAzuchiLevels(own).azuchi2Shares);

  const struct {
    const char* name;
    // A plain function pointer is enough because every lambda below captures nothing.
    void (*change)(AzuchiLevelsInput&);
  } missing[] = {
      {"tiles off", [](AzuchiLevelsInput& in) { in.tiles = false; }},
      {"lower switch off", [](AzuchiLevelsInput& in) { in.lowerSwitch = false; }},
      {"AZUCHI1 not accepted", [](AzuchiLevelsInput& in) { in.azuchi1 = kNoStageId; }},
      {"AZUCHI2 at 74", [](AzuchiLevelsInput& in) { in.azuchi2 = 74; }},
      {"lower-level table changed", [](AzuchiLevelsInput& in) { in.lowerLevelsStock = false; }},
  };
  for (const auto& m : missing) {
    AzuchiLevelsInput input = all;
    m.change(input);
    const AzuchiLevels levels = DecideAzuchiLevels(input);
    EXPECT_FALSE(levels.twoLevels) << m.name;
    EXPECT_FALSE(levels.azuchi2Shares) << m.name;
  }
  // 73 still gives two levels, so the refusal above comes from the value 74 itself and not from
  // azuchi2 merely differing from 32.
  AzuchiLevelsInput below = all;
  below.azuchi2 = 73;
  EXPECT_TRUE(DecideAzuchiLevels(below).twoLevels);
}

TEST(TileRules, TheAliasTileIsTheFirstPositionOfAzuchi1) {
  // 23 appears at indices 1 and 3; the first, 1, is the answer, and a value absent from the list
  // gives nullopt.
  const std::vector<uint32_t> list = {5, 23, 7, 23};
  EXPECT_EQ(AliasTilePosition(list, 23), std::optional<size_t>(1));
  EXPECT_EQ(AliasTilePosition(list, 32), std::nullopt);
}

}  // namespace
