// Where the console stages go in the stage-select list: the decisions alone, on values,
// apart from the install that reads the settings and the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/installer/plan/host_sites.h"

namespace TarnMaps::ExtraStages {

// The ids the menu shows for the AZUCHI tile's two levels while the alias plays the
// AZUCHI1 and AZUCHI2 ids.
inline constexpr uint32_t kAliasShownAzuchi1 = 0x43;
inline constexpr uint32_t kAliasShownAzuchi2 = 0x44;

// The host's last stage number, which no console stage may take the tile of.
inline constexpr uint32_t kLastHostStage = 74;

// The position whose id a [Slots] value names (searched from position 0): nothing when
// the value is 0, names 43, 44 or 74, or no position holds it.
std::optional<size_t> SlotPosition(const MenuList& list, uint32_t slotValue);

enum class TilePlace : uint8_t { TakesSlot, SharesAzuchi1, NewTile };
struct TileDecision {
  TilePlace place;
  size_t position;  // with TakesSlot
};

// One accepted stage: its [Slots] value first, then AZUCHI2's place under AZUCHI1's
// tile, else a tile of its own.
TileDecision PlaceTile(const MenuList& list, uint32_t slotValue, ConsoleStage stage, bool azuchi2Shares);

struct NewTile {
  ConsoleStage stage;
  uint32_t id;
};

// The list with the new tiles: entries 0..23, then the Danger Zone and Crimson entries
// (25 and 26), the new FIREWORKS, AZUCHI1 and TITAN tiles in that order, the entry
// that stood at 24, and last the AZUCHI2 tile. Without new tiles the list as it is.
std::vector<uint32_t> ListWithNewTiles(const MenuList& list, std::span<const NewTile> tiles);

// The AZUCHI levels: with tiles on, [Gimmicks] AZUCHI1_Lower on, both AZUCHI stages
// accepted below 74 and the lower-level table as the host and Crimson leave it, the
// AZUCHI tile offers two levels; AZUCHI2 then shares that tile unless [Gimmicks]
// AZUCHI2_OwnTile gives it its own.
struct AzuchiLevelsInput {
  bool tiles;
  bool lowerSwitch;
  uint32_t azuchi1;  // kNoStageId when not accepted
  uint32_t azuchi2;
  bool lowerLevelsStock;
  bool ownTileSwitch;
};
struct AzuchiLevels {
  bool twoLevels = false;
  bool azuchi2Shares = false;
};
AzuchiLevels DecideAzuchiLevels(const AzuchiLevelsInput& input);

// The first position of the list holding the AZUCHI1 id, which the alias tile takes.
std::optional<size_t> AliasTilePosition(std::span<const uint32_t> list, uint32_t azuchi1);

}  // namespace TarnMaps::ExtraStages
