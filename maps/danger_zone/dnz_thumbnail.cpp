/*
 * Swaps the Danger Zone thumbnail sheet for a payload file in the game folder while keeping the
 * host's counts and sizes. RunDnzThumbnail checks the host image and the payload's size and
 * digest, waits for the menu bank, then calls ApplyDnzThumbnail. ApplyDnzThumbnail first confirms
 * the stock state of the menu bank, its two resource ids, the thumbnail pair and sheet resources
 * and the menu entries naming them. Only then does it rewrite the sheet's asset entry, as one
 * patch record over the entry's current bytes, to point at the payload path and the link text.
 */
#include "maps/danger_zone/dnz_thumbnail.h"

#include "common/host/host_address.h"
#include "maps/danger_zone/host_entries.h"
#include "maps/danger_zone/menu_bank.h"
#include "maps/danger_zone/tables.h"
#include "maps/extra_stages/menu/menu_checks.h"
#include "maps/frame/frame.h"
#include "maps/frame/host_check.h"
#include "maps/frame/host_tables.h"
#include "maps/frame/part_helpers.h"
#include "maps/frame/payload.h"

namespace TarnMaps::DangerZone {
namespace {

namespace Menu = TarnMaps::ExtraStages;

constexpr char kFirstLine[] = "Startup: original-size placeholder texture replacement; metadata unchanged.";
constexpr char kHostOrFileDiffers[] = "Refused: host metadata or menu bank hash differs.";
constexpr char kBankNotReady[] = "Refused: menu resource bank not initialized.";
constexpr char kApplied[] = "Applied: native thumbnail pixels/palette, original counts and sizes.";
constexpr char kRefused[] = "Refused: menu metadata or code differs.";
constexpr char kCatalogLink[] = "patch_02_catalog";

// What a stock thumbnail resource holds, and the menu bank entry that names it.
struct ThumbnailStock {
  // This is the resource whose asset and flags are compared.
  uint32_t id;
  uint32_t word;
  // For the sheet this is kThumbnailSize, the same size VerifyDnzThumbnail demands of the payload,
  // so the flags still match after the swap.
  uint32_t size;
  // This is the menu bank entry that names the thumbnail; menuEntryWord is the asset word it must
  // hold.
  uint32_t menuEntry;
  uint32_t menuEntryWord;
};

// A resource counts as stock when it is readable, has the thumbnail type, the given word and
// stored name, link text patch_02_catalog, the given size and a zero flags word.
bool ResourceStock(uintptr_t hostBase, const ThumbnailStock& stock, std::span<const uint8_t> storedName) {
  HostResource found;
  return ReadResource(hostBase, stock.id, &found) && found.asset.type == Menu::kThumbnailType &&
         found.asset.word == stock.word && StoredBytesAre(found.asset.name, storedName) &&
         HostTextEquals(found.asset.link, kCatalogLink) && found.flags.size == stock.size && found.flags.word == 0;
}

bool MenuEntryNames(uintptr_t hostBase, const ThumbnailStock& stock) {
  HostResource found;
  return ReadResource(hostBase, stock.menuEntry, &found) && found.asset.word == stock.menuEntryWord;
}

// The two ids at GameMenuResourceIds must equal GameMenuNameInts' ids in order; these are the
// entries MenuEntryNames reads.
bool MenuIdsStock(uintptr_t hostBase) {
  uint32_t ids[2] = {};
  return ReadHostBytes(hostBase + GameMenuResourceIds, ids, sizeof ids) && ids[0] == GameMenuNameInts[0].id &&
         ids[1] == GameMenuNameInts[1].id;
}

bool Narrow(const void* pointer, uint32_t* value) {
  return vesk::ToHostPointer(reinterpret_cast<uintptr_t>(pointer), value);
}

}  // namespace

bool VerifyDnzThumbnail(const std::string& gameFolder) {
  const std::string path = gameFolder + Menu::kDangerZoneThumbnailsPath;
  return VerifyPayloadFile(path.c_str(), Menu::kThumbnailSize, HostData().thumbnailDigest);
}

bool ThumbnailPreconditionsHold(uintptr_t hostBase) {
  // The pair is only checked; ApplyDnzThumbnail rewrites the sheet's asset entry alone.
  const ThumbnailStock pair = {Menu::kThumbnailPairResource, Menu::kThumbnailEntryWords.word21149, kThumbnailPairSize,
                               GameMenuNameInts[0].id, kMenuEntryWords[0]};
  const ThumbnailStock sheet = {Menu::kThumbnailResource, Menu::kThumbnailEntryWords.word21150, Menu::kThumbnailSize,
                                GameMenuNameInts[1].id, kMenuEntryWords[1]};
  return MenuBankStock(hostBase) && MenuIdsStock(hostBase) &&
         ResourceStock(hostBase, pair, HostData().thumbnailPairStoredName) &&
         ResourceStock(hostBase, sheet, Menu::StockNames().thumbnails) && MenuEntryNames(hostBase, pair) &&
         MenuEntryNames(hostBase, sheet);
}

bool ApplyDnzThumbnail(uintptr_t hostBase) {
  if (!ThumbnailPreconditionsHold(hostBase)) return false;
  uint32_t path = 0;
  uint32_t link = 0;
  // The entry holds 32-bit words, so both string addresses must pass ToHostPointer; if either
  // fails, nothing is written.
  if (!Narrow(Menu::kDangerZoneThumbnailsPath, &path) || !Narrow(kPayloadLinkText, &link)) return false;
  // The stock type and word21150 are kept; only the name and link pointers change.
  const AssetWords entry = {path, Menu::kThumbnailType, link, Menu::kThumbnailEntryWords.word21150};
  ThumbnailRecord record;
  // The record expects whatever bytes the entry holds now, which the precondition check has just
  // judged stock.
  if (!RecordOverCurrentBytes(hostBase + AssetEntryAt(Menu::kThumbnailResource), &entry, sizeof entry, &record))
    return false;
  if (ApplyPatchRecord(record, false)) return true;
  // Part of the entry may have been written: the host must never read a mixed entry.
  ApplyPatchRecord(record, true);
  return false;
}

void StartDnzThumbnail() { StartPartThread(&DnzThumbnailMain); }

DWORD WINAPI DnzThumbnailMain(LPVOID) {
  // Nothing may escape into the host: an allocation failure ends the part.
  try {
    const std::optional<std::string> folder = HostGameFolder();
    if (folder) RunDnzThumbnail(*folder);
  } catch (...) {
  }
  return 0;
}

bool RunDnzThumbnail(const std::string& gameFolder) {
  const PartLog log = PartLog::Open(gameFolder, kDnzThumbnailLog);
  log(kFirstLine);
  const uintptr_t hostBase = reinterpret_cast<uintptr_t>(ModuleHandleFor(nullptr));
  // The payload is checked before waiting on the menu bank, so a missing or altered file refuses
  // at once.
  if (!HostImageSupported(hostBase) || !VerifyDnzThumbnail(gameFolder)) {
    log(kHostOrFileDiffers);
    return false;
  }
  if (!WaitForMenuBank(hostBase)) {
    log(kBankNotReady);
    return false;
  }
  const bool applied = ApplyDnzThumbnail(hostBase);
  log(applied ? kApplied : kRefused);
  return applied;
}

}  // namespace TarnMaps::DangerZone
