/*
 * Builds the stage-select changes in steps that share one MenuPlan, g_plan, for the length of an
 * install. MenuLevelCountAnswers clears the plan and decides the AZUCHI levels, so it must run
 * before the steps that read them. MenuPlaceStageTile either overwrites an existing tile in the
 * block's stage list or collects a new tile, and MenuNewTiles then lays out the collected tiles
 * and the alias tile. The answer functions append pieces to the name, availability and level-count
 * chains. MenuThumbnails redirects the thumbnail resource and writes its picture answers,
 * MenuAzuchiAlias puts the alias in or withdraws it, and MenuPoolChain writes the stage-load pool
 * chain.
 */
#include "maps/extra_stages/menu/menu_install.h"

#include <cstring>
#include <string>
#include <vector>

#include "common/code/x86_code.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/menu/answer_code.h"
#include "maps/extra_stages/menu/azuchi_alias.h"
#include "maps/extra_stages/menu/menu_checks.h"
#include "maps/extra_stages/menu/stage_pools.h"
#include "maps/extra_stages/menu/tile_rules.h"
#include "maps/frame/part_helpers.h"

namespace TarnMaps::ExtraStages {
namespace {

constexpr wchar_t kCrimsonName[] = L"THE CRIMSON";
constexpr size_t kFirstMovedPosition = 24;  // where the new order starts

// Indexed by ConsoleStage's value, so this order must follow that enumeration.
constexpr EsKey kSlotKeys[kConsoleStageCount] = {EsKey::Slots_FIREWORKS, EsKey::Slots_AZUCHI1, EsKey::Slots_AZUCHI2,
                                                 EsKey::Slots_TITAN};

// A picture of the stage pack's thumbnail sheet per shown id.
struct Thumbnail {
  uint8_t id;
  uint8_t index;
};
// Each pair sends a shown id's picture request to that index of the pack's sheet; for example,
// {43, 55} answers 0x00CA0037.
constexpr Thumbnail kThumbnails[] = {{43, 55}, {44, 25}, {45, 56}, {23, 28}, {32, 3}, {18, 1}, {28, 13}};
// Used only when the alias ids are set. Shown 67 and 68 reuse sheet indices 28 and 3, the same
// ones ids 23 and 32 get.
constexpr Thumbnail kAliasThumbnails[] = {{kAliasShownAzuchi1, 28}, {kAliasShownAzuchi2, 3}};

// What the menu steps decide for the later ones, within one install.
struct MenuPlan {
  AzuchiLevels levels;
  // Only the first tileCount entries are valid: the stages whose placement came out as NewTile.
  NewTile tiles[kConsoleStageCount];
  size_t tileCount = 0;
  // The list position of the alias tile, read back when the alias code cannot be installed.
  size_t aliasPosition = 0;
};
MenuPlan g_plan;

// A linear search of the accepted stages that returns kNoStageId when the stage was not accepted.
uint32_t AcceptedId(const InstallContext& context, ConsoleStage stage) {
  for (size_t index = 0; index < context.acceptedCount; ++index) {
    if (context.accepted[index].stage == stage) return context.accepted[index].row->hostStageId;
  }
  return kNoStageId;
}

// The answers compare an 8-bit id, so the high bytes are dropped.
uint8_t Id8(uint32_t id) { return static_cast<uint8_t>(id); }

uint32_t* BlockList(const InstallContext& context) {
  // The stage list region viewed as 32-bit ids; writes through it change the block's list in
  // place.
  return reinterpret_cast<uint32_t*>(context.block.At(kStageListRegion.offset));
}

// The 27 entries at the start of the block's list, as the earlier steps left them.
MenuList FirstEntries(const InstallContext& context) {
  MenuList list{};
  // This returns a copy, so tile decisions are made on a snapshot while the block itself is being
  // changed.
  std::memcpy(list.data(), BlockList(context), sizeof list);
  return list;
}

const ConsoleStageRow& RowOf(ConsoleStage stage) { return ConsoleStageRows()[static_cast<size_t>(stage)]; }

// Resource 21742 to the 31-tile layout file, its own fourth word kept.
void QueueLayout(InstallContext& context) {
  uint32_t entry[kAssetEntryBytes / 4] = {};
  // Read only to keep the entry's fourth word; the other three words are replaced.
  ReadHostBytes(context.hostBase + AssetEntryAt(kLayoutResource), entry, sizeof entry);
  // The name and link words are addresses of plug-in strings, and the size pair becomes {992, 0}.
  const uint32_t replacement[kAssetEntryBytes / 4] = {HostWordOf(kLayout31File.path), kLayoutType,
                                                      HostWordOf(kNoLinkName), entry[3]};
  const uint32_t size[kFlagEntryBytes / 4] = {kLayout31Size, 0};
  context.queue->Queue(context.At(AssetEntryAt(kLayoutResource)),
                       {reinterpret_cast<const uint8_t*>(replacement), sizeof replacement});
  context.queue->Queue(context.At(FlagEntryAt(kLayoutResource)), {reinterpret_cast<const uint8_t*>(size), sizeof size});
}

void LogNewTiles(const std::vector<uint32_t>& list) {
  std::string line = "New tiles, PS4 order from position 24:";
  for (size_t position = kFirstMovedPosition; position < list.size(); ++position) {
    line += ' ';
    line += std::to_string(list[position]);
  }
  EsLog(line.c_str());
}

// With new tiles and the 31-tile layout usable, the list takes its new order.
void PlaceNewTiles(InstallContext& context) {
  // With no collected tiles nothing changes. If the layout check fails, the collected tiles are
  // dropped and the list keeps its length.
  if (g_plan.tileCount == 0 || !LayoutCheck(context.hostBase, context.verifyFile)) return;
  const std::vector<uint32_t> list = ListWithNewTiles(FirstEntries(context), {g_plan.tiles, g_plan.tileCount});
  // The whole new list, not just the added tiles, is copied back into the block.
  std::memcpy(BlockList(context), list.data(), 4 * list.size());
  // Later steps read this count to know the list's length, as PlaceAliasTile does with
  // kMenuEntries + newTiles.
  context.newTiles = static_cast<uint32_t>(g_plan.tileCount);
  QueueLayout(context);
  LogNewTiles(list);
}

// AZUCHI2 shares AZUCHI1's tile: that tile shows 67 and plays the AZUCHI ids.
void PlaceAliasTile(InstallContext& context) {
  const uint32_t azuchi1 = AcceptedId(context, ConsoleStage::Azuchi1);
  const uint32_t azuchi2 = AcceptedId(context, ConsoleStage::Azuchi2);
  // The search covers any new tiles too, which is why this runs after PlaceNewTiles.
  const auto position = AliasTilePosition({BlockList(context), kMenuEntries + context.newTiles}, azuchi1);
  // If no AZUCHI1 tile is found, the list and the alias ids stay as they were.
  if (!position) return;
  // The tile now holds the shown id, while the played ids are recorded for the alias code and
  // AliasCursorReturn.
  BlockList(context)[*position] = kAliasShownAzuchi1;
  g_plan.aliasPosition = *position;
  SetAzuchiAliasIds(azuchi1, azuchi2);
  EsLogf("AZUCHI: case %u = 0x%02X/0x%02X affichees -> stages %lu/%lu joues (alias).",
         static_cast<unsigned>(*position), static_cast<unsigned>(kAliasShownAzuchi1),
         static_cast<unsigned>(kAliasShownAzuchi2), static_cast<unsigned long>(azuchi1),
         static_cast<unsigned long>(azuchi2));
}

void EmitThumbnails(CodeCursor& cursor, std::span<const Thumbnail> thumbnails) {
  for (const Thumbnail& thumbnail : thumbnails) EmitThumbnailAnswer(cursor, thumbnail.id, thumbnail.index);
}

}  // namespace

void MenuLevelCountAnswers(InstallContext& context) {
  g_plan = {};
  // Crimson's level-count answer is written whatever the AZUCHI decision turns out to be.
  EmitLevelCountAnswer(context.levelCount, Id8(kCrimsonStage));
  const uint32_t azuchi1 = AcceptedId(context, ConsoleStage::Azuchi1);
  const uint32_t azuchi2 = AcceptedId(context, ConsoleStage::Azuchi2);
  // LowerLevelsStock is asked only when both ids are below kHostStageIds, through the
  // short-circuit of the && below.
  const bool both = azuchi1 < kHostStageIds && azuchi2 < kHostStageIds;
  g_plan.levels = DecideAzuchiLevels({context.tiles, EsSwitch(EsKey::Gimmicks_AZUCHI1_Lower), azuchi1, azuchi2,
                                      both && LowerLevelsStock(context.hostBase, azuchi1, azuchi2),
                                      EsSwitch(EsKey::Gimmicks_AZUCHI2_OwnTile)});
  // The two-level answer is keyed on the shown id 67, not on a played id.
  if (g_plan.levels.twoLevels) EmitLevelCountAnswer(context.levelCount, Id8(kAliasShownAzuchi1));
}

void MenuCrimsonAnswers(InstallContext& context) {
  const uint32_t name = HostWordOf(kCrimsonName);
  // Both Crimson ids get the same name, but only Crimson 2 gets an availability answer.
  EmitNameAnswer(context.nameChain, Id8(kCrimsonStage), name);
  EmitNameAnswer(context.nameChain, Id8(kCrimson2Stage), name);
  EmitAvailabilityAnswer(context.availabilityChain, Id8(kCrimson2Stage));
}

void MenuPlaceStageTile(InstallContext& context, const AcceptedStage& stage) {
  const uint32_t id = stage.row->hostStageId;
  const auto slotValue = static_cast<uint32_t>(EsIniInt(kSlotKeys[static_cast<size_t>(stage.stage)]));
  // When azuchi2Shares is set, AZUCHI2 can share AZUCHI1's tile instead of taking one of its own.
  const TileDecision decision = PlaceTile(FirstEntries(context), slotValue, stage.stage, g_plan.levels.azuchi2Shares);
  switch (decision.place) {
    case TilePlace::TakesSlot:
      // The replaced stage id is logged before its entry is overwritten.
      EsLogf("%s takes the tile of stage %lu (position %d).", stage.row->name,
             static_cast<unsigned long>(BlockList(context)[decision.position]), static_cast<int>(decision.position));
      BlockList(context)[decision.position] = id;
      return;
    case TilePlace::SharesAzuchi1:
      EsLog("AZUCHI2: case sous Azuchi 1 (comme Crimson 2), pas de case separee.");
      return;
    case TilePlace::NewTile:
      // Collected for PlaceNewTiles, which adds these tiles only if the layout check passes.
      g_plan.tiles[g_plan.tileCount++] = {stage.stage, id};
      return;
  }
}

void MenuStageAnswers(InstallContext& context, const AcceptedStage& stage) {
  const uint8_t id = Id8(stage.row->hostStageId);
  EmitNameAnswer(context.nameChain, id, HostWordOf(stage.row->displayName));
  EmitAvailabilityAnswer(context.availabilityChain, id);
}

void MenuNewTiles(InstallContext& context) {
  PlaceNewTiles(context);
  // The alias tile is placed after the new tiles so its search covers the extended list.
  if (g_plan.levels.azuchi2Shares) PlaceAliasTile(context);
}

void MenuThumbnails(InstallContext& context) {
  // A failed check leaves both the resource and the picture function untouched.
  if (!ThumbnailCheck(context.hostBase, context.verifyFile)) return;
  // The fourth word stays kThumbnailEntryWord, the value ThumbnailResourceAccepted required.
  const uint32_t entry[kAssetEntryBytes / 4] = {HostWordOf(kThumbnailsFile.path), kThumbnailType,
                                                HostWordOf(kNoLinkName), kThumbnailEntryWord};
  const uint32_t size[kFlagEntryBytes / 4] = {kThumbnailSize, 0};
  context.queue->Queue(context.At(AssetEntryAt(kThumbnailResource)),
                       {reinterpret_cast<const uint8_t*>(entry), sizeof entry});
  context.queue->Queue(context.At(FlagEntryAt(kThumbnailResource)),
                       {reinterpret_cast<const uint8_t*>(size), sizeof size});
  CodeCursor cursor = context.block.Cursor(kThumbnailRegion);
  EmitThumbnails(cursor, kThumbnails);
  // Alias answers are written only when PlaceAliasTile set the ids, so this step must follow
  // MenuNewTiles.
  if (AzuchiAliasId(ConsoleStage::Azuchi1) != kNoAliasId) EmitThumbnails(cursor, kAliasThumbnails);
  // After the answers, the stock six-byte prologue runs and jumps back past the site, so an
  // unmatched id gets the host's own picture.
  cursor.Put(kPictureStock);
  cursor.PutRel32(vesk::kOpJump, context.At(GameStageMenuName + kPicturePrologue));
  // The site's six bytes become a jump to the region's start, where the first answer was written.
  context.QueueJump(GameStageMenuName, context.block.Address(kThumbnailRegion.offset), kPicturePrologue);
  EsLog(
      "Thumbnails: DNZ and Crimson 2 = native PC pictures, Crimson 1 / Fireworks / Azuchi 1 / Azuchi 2 / AoT = PS4 "
      "art (texture v7).");
}

void MenuAzuchiAlias(InstallContext& context) {
  if (AzuchiAliasId(ConsoleStage::Azuchi1) == kNoAliasId) return;
  const uint32_t azuchi1 = AzuchiAliasId(ConsoleStage::Azuchi1);
  if (!InstallAzuchiAlias(context)) {
    // Without the alias code the host would play the shown id 67 itself.
    BlockList(context)[g_plan.aliasPosition] = azuchi1;
    return;
  }
  const struct {
    uint32_t shown;
    ConsoleStage stage;
  } answers[] = {{kAliasShownAzuchi1, ConsoleStage::Azuchi1}, {kAliasShownAzuchi2, ConsoleStage::Azuchi2}};
  for (const auto& answer : answers) {
    // The shown ids 67 and 68 take the display names of the AZUCHI1 and AZUCHI2 rows.
    EmitNameAnswer(context.nameChain, Id8(answer.shown), HostWordOf(RowOf(answer.stage).displayName));
  }
  for (const auto& answer : answers) EmitAvailabilityAnswer(context.availabilityChain, Id8(answer.shown));
}

bool MenuPoolChain(InstallContext& context) {
  CodeCursor cursor = context.block.Cursor(kPoolChainRegion);
  // The Crimson hook address is passed only when the stage load reported the Crimson status;
  // otherwise 0 is passed.
  const uint32_t crimson =
      context.stageLoad.status == StageLoadStatus::Crimson ? context.stageLoad.crimsonPoolHook : 0;
  EmitPoolChain(cursor, HostWordOf(reinterpret_cast<const void*>(&StagePoolHook)), crimson, context.hostBase);
  // Returns false when the chain ran past the end of its region.
  return !cursor.Overrun();
}

}  // namespace TarnMaps::ExtraStages
