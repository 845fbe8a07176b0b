/*
 * Installs the AZUCHI alias by rewriting four host menu sites, but only after all four are
 * confirmed to hold their stock five bytes, so either every change is queued or none is. The
 * preview and confirmation sites each get a jump to an argument map in the block's alias region,
 * followed by their moved stock bytes and a jump back. The opening site gets a call to the opening
 * code written right after those maps. The cursor call is redirected to AliasCursorReturn, which
 * calls the host menu function itself and turns played ids back into shown ones.
 */
#include "maps/extra_stages/menu/azuchi_alias.h"

#include <cstring>

#include "common/code/x86_code.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/menu/answer_code.h"
#include "maps/extra_stages/menu/tile_rules.h"
#include "maps/frame/part_helpers.h"

namespace TarnMaps::ExtraStages {
namespace {

constexpr uint8_t kPreviewStock[kAliasSiteLength] = {0x55, 0x8B, 0xEC, 0x56, 0x57};
constexpr uint8_t kConfirmStock[kAliasSiteLength] = {0x55, 0x8B, 0xEC, 0x6A, 0xFF};
constexpr uint8_t kOpenStock[kAliasSiteLength] = {0x03, 0xF8, 0x89, 0x7D, 0xE4};
// call GameStageMenuFn from GameStageCursorCall: E8 BB 17 F6 FF
constexpr uint8_t kCursorCallStock[kAliasSiteLength] = {vesk::kOpCall, 0xBB, 0x17, 0xF6, 0xFF};

using MenuFunction = uint8_t(VESK_CDECL*)(uintptr_t);

// Returns false when the read fails as well as when any byte differs.
bool SiteHolds(uintptr_t address, const uint8_t (&stock)[kAliasSiteLength]) {
  uint8_t found[kAliasSiteLength];
  return ReadHostBytes(address, found, sizeof found) && std::memcmp(found, stock, sizeof found) == 0;
}

// A map in front of a menu function: the map, the function's first five bytes, and a
// jump back behind them; the site jumps to it.
void MapInFront(InstallContext& context, CodeCursor& cursor, uint32_t site, const uint8_t (&stock)[kAliasSiteLength],
                uint32_t azuchi1, uint32_t azuchi2) {
  // The entry is taken before emitting, so the site's jump targets the map's first byte. The stock
  // bytes follow the map, so the function's own start still runs, now with the mapped argument,
  // before control returns at site + 5.
  const uint32_t entry = cursor.Address();
  EmitAliasMap(cursor, azuchi1, azuchi2);
  cursor.Put(stock);
  cursor.PutRel32(vesk::kOpJump, context.At(site + kAliasSiteLength));
  context.QueueJump(site, entry, kAliasSiteLength);
}

void QueueCall(InstallContext& context, uint32_t site, uint32_t target) {
  uint8_t call[vesk::kRel32Size];
  // Writes a full five-byte call over the site; if the displacement cannot be encoded, nothing is
  // queued for this site.
  if (vesk::EncodeRel32(vesk::kOpCall, context.At(site), target, call)) context.queue->Queue(context.At(site), call);
}

void QueueCallTarget(InstallContext& context, uint32_t site, uint32_t target) {
  uint8_t call[vesk::kRel32Size];
  if (vesk::EncodeRel32(vesk::kOpCall, context.At(site), target, call)) {
    // Only the four displacement bytes at site + 1 are queued and the host's own call opcode
    // stays. The displacement is computed from the site itself, so it matches what a full call
    // there would carry.
    context.queue->Queue(context.At(site + 1), {call + 1, vesk::kRel32Size - 1});
  }
}

}  // namespace

bool AliasSitesStock(uintptr_t hostBase) {
  return SiteHolds(hostBase + GameStagePreview, kPreviewStock) &&
         SiteHolds(hostBase + GameStageConfirm, kConfirmStock) && SiteHolds(hostBase + GameStageOpen, kOpenStock) &&
         SiteHolds(hostBase + GameStageCursorCall, kCursorCallStock);
}

bool InstallAzuchiAlias(InstallContext& context) {
  // All four sites are checked before anything is queued, so a partly changed menu gets no alias
  // at all and both ids go back to kNoAliasId.
  if (!AliasSitesStock(context.hostBase)) {
    EsLog("AZUCHI alias: menu deja modifie (StageSlots ?), alias non poses.");
    SetAzuchiAliasIds(kNoAliasId, kNoAliasId);
    return false;
  }
  const uint32_t azuchi1 = AzuchiAliasId(ConsoleStage::Azuchi1);
  const uint32_t azuchi2 = AzuchiAliasId(ConsoleStage::Azuchi2);
  // Both maps and then the opening code are written one after another into the same region through
  // this cursor.
  CodeCursor cursor = context.block.Cursor(kAliasRegion);
  MapInFront(context, cursor, GameStagePreview, kPreviewStock, azuchi1, azuchi2);
  MapInFront(context, cursor, GameStageConfirm, kConfirmStock, azuchi1, azuchi2);
  const uint32_t opening = cursor.Address();
  EmitAliasOpening(cursor, azuchi1, azuchi2);
  QueueCall(context, GameStageOpen, opening);
  QueueCallTarget(context, GameStageCursorCall, HostWordOf(reinterpret_cast<const void*>(&AliasCursorReturn)));
  EsLog(
      "AZUCHI alias: apercu 0xB28B60, ouverture 0xB2AC4C, confirmation 0xB29540, retour curseur 0xB27E00 "
      "poses.");
  return true;
}

uint32_t VESK_CDECL AliasCursorReturn(uint32_t argument) {
  const auto menu = vesk::HostFunction<MenuFunction>(HostBase() + GameStageMenuFn);
  // Only the low byte of the host function's result is compared and returned. A played AZUCHI1 or
  // AZUCHI2 id comes back as 67 or 68, so the cursor lands on the shared tile.
  const uint32_t shown = menu(argument) & 0xFF;
  if (shown == AzuchiAliasId(ConsoleStage::Azuchi1)) return kAliasShownAzuchi1;
  if (shown == AzuchiAliasId(ConsoleStage::Azuchi2)) return kAliasShownAzuchi2;
  return shown;
}

}  // namespace TarnMaps::ExtraStages
