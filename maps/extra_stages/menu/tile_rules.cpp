/*
 * Pure decisions for the stage-select list: they take menu values and return positions or lists
 * without touching the host. PlaceTile tries SlotPosition first, then the AZUCHI2 sharing flag
 * that DecideAzuchiLevels produces. ListWithNewTiles builds the reordered list in which new tiles
 * appear, and AliasTilePosition finds the AZUCHI1 id in a given list.
 */
#include "maps/extra_stages/menu/tile_rules.h"

#include <algorithm>

namespace TarnMaps::ExtraStages {
namespace {

// The menu order of the new tiles: FIREWORKS, AZUCHI1, TITAN, then AZUCHI2 behind the
// entry they push out of position 24.
uint32_t TileRank(ConsoleStage stage) {
  // The ranks feed a stable sort, so tiles of equal rank keep their input order. AZUCHI2's rank 3
  // only places it last, and it is appended separately anyway.
  switch (stage) {
    case ConsoleStage::Fireworks:
      return 0;
    case ConsoleStage::Azuchi1:
      return 1;
    case ConsoleStage::Titan:
      return 2;
    case ConsoleStage::Azuchi2:
      break;
  }
  return 3;
}

constexpr size_t kMovedEntry = 24;  // the entry the new tiles push behind them
constexpr size_t kDangerZoneEntry = 25;
constexpr size_t kCrimsonEntry = 26;

}  // namespace

std::optional<size_t> SlotPosition(const MenuList& list, uint32_t slotValue) {
  // These values never name a slot: 0, the Danger Zone and Crimson stages, and the host's last
  // stage 74.
  if (slotValue == 0 || slotValue == kDangerZoneStage || slotValue == kCrimsonStage || slotValue == kLastHostStage)
    return std::nullopt;
  // When an id appears twice, the first matching position wins.
  const auto found = std::find(list.begin(), list.end(), slotValue);
  if (found == list.end()) return std::nullopt;
  return static_cast<size_t>(found - list.begin());
}

TileDecision PlaceTile(const MenuList& list, uint32_t slotValue, ConsoleStage stage, bool azuchi2Shares) {
  if (const auto position = SlotPosition(list, slotValue)) return {TilePlace::TakesSlot, *position};
  if (stage == ConsoleStage::Azuchi2 && azuchi2Shares) return {TilePlace::SharesAzuchi1, 0};
  return {TilePlace::NewTile, 0};
}

std::vector<uint32_t> ListWithNewTiles(const MenuList& list, std::span<const NewTile> tiles) {
  if (tiles.empty()) return {list.begin(), list.end()};
  std::vector<NewTile> sorted(tiles.begin(), tiles.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const NewTile& a, const NewTile& b) { return TileRank(a.stage) < TileRank(b.stage); });
  // Reads entries up to 26. With new FIREWORKS F and AZUCHI2 A2, the tail after entry 23 reads
  // list[25], list[26], F, list[24], A2.
  std::vector<uint32_t> result(list.begin(), list.begin() + kMovedEntry);
  result.push_back(list[kDangerZoneEntry]);
  result.push_back(list[kCrimsonEntry]);
  for (const NewTile& tile : sorted) {
    if (tile.stage != ConsoleStage::Azuchi2) result.push_back(tile.id);
  }
  result.push_back(list[kMovedEntry]);
  for (const NewTile& tile : sorted) {
    if (tile.stage == ConsoleStage::Azuchi2) result.push_back(tile.id);
  }
  return result;
}

AzuchiLevels DecideAzuchiLevels(const AzuchiLevelsInput& input) {
  // Any failing condition returns {false, false}, so sharing is never decided without two levels.
  if (!input.tiles || !input.lowerSwitch || input.azuchi1 >= kLastHostStage || input.azuchi2 >= kLastHostStage ||
      !input.lowerLevelsStock)
    return {};
  return {true, !input.ownTileSwitch};
}

std::optional<size_t> AliasTilePosition(std::span<const uint32_t> list, uint32_t azuchi1) {
  // Only the first occurrence counts, the same rule SlotPosition uses.
  const auto found = std::find(list.begin(), list.end(), azuchi1);
  if (found == list.end()) return std::nullopt;
  return static_cast<size_t>(found - list.begin());
}

}  // namespace TarnMaps::ExtraStages
