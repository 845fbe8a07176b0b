/*
 * Checks the two menu resources in the host's tables, and the picture function's prologue, against
 * what the new menu expects before anything touches them. For each resource it reads a four-word
 * asset entry and a two-word size entry at host offsets. It compares the type, size, stored name
 * bytes and link text, then asks the caller's verify function about the stage pack's file.
 * LayoutCheck and ThumbnailCheck stop at the first failure and log one line for it. StockNames
 * supplies the stored names, which a test build can replace through SetStockNamesForTest.
 */
#include "maps/extra_stages/menu/menu_checks.h"

#include <cstring>
#include <vector>

#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/installer/plan/host_sites.h"
#include "maps/frame/part_helpers.h"

namespace TarnMaps::ExtraStages {
namespace {

// Only the released stage pack can give the digests; an empty digest never matches.
constexpr char kDigestNotRecorded[] = "";

// The entry of a host resource: {stored name, type, link text, fourth word}.
struct AssetEntry {
  uint32_t name;
  uint32_t type;
  uint32_t link;
  uint32_t word;
};
// The struct is read raw from the host table, so its size must match the table's entry width; the
// same holds for FlagEntry below.
static_assert(sizeof(AssetEntry) == kAssetEntryBytes);

struct FlagEntry {
  uint32_t size;
  uint32_t word;
};
static_assert(sizeof(FlagEntry) == kFlagEntryBytes);

constexpr char kLayoutLink[] = "patch_05_catalog";
constexpr char kThumbnailLink[] = "patch_02_catalog";

const MenuStockNames kRecordedNames{};
#ifdef VESK_TEST_SEAMS
const MenuStockNames* g_testNames = nullptr;
#endif

// Both tables are read for the same id, and a failed read of either makes the whole check fail.
bool ReadEntry(uintptr_t hostBase, uint32_t id, AssetEntry* entry, FlagEntry* size) {
  return ReadHostBytes(hostBase + AssetEntryAt(id), entry, sizeof *entry) &&
         ReadHostBytes(hostBase + FlagEntryAt(id), size, sizeof *size);
}

// pointer is a host address taken from an entry. An empty name returns false without reading, and
// only name.size() bytes are compared, so no terminator is checked.
bool StoredBytesAre(uint32_t pointer, std::span<const uint8_t> name) {
  if (name.empty()) return false;
  std::vector<uint8_t> found(name.size());
  return ReadHostBytes(pointer, found.data(), found.size()) && std::memcmp(found.data(), name.data(), name.size()) == 0;
}

bool LayoutResourceStock(uintptr_t hostBase) {
  AssetEntry entry{};
  FlagEntry size{};
  uint16_t reference = 0;
  // The chain also rereads the host's own u16 reference. The check then fails if the host no
  // longer refers to resource 21742, even when the entry itself is stock.
  return ReadEntry(hostBase, kLayoutResource, &entry, &size) && entry.type == kLayoutType &&
         StoredBytesAre(entry.name, StockNames().layout) && HostTextEquals(entry.link, kLayoutLink) &&
         size.size == kStockLayoutSize && size.word == 0 &&
         ReadHostBytes(hostBase + GameLayoutReference, &reference, sizeof reference) &&
         reference == kLayoutResource;
}

bool ThumbnailResourceAccepted(uintptr_t hostBase) {
  AssetEntry entry{};
  FlagEntry size{};
  // The fields shared by both accepted states are checked first; only the name and link may differ
  // between them.
  if (!ReadEntry(hostBase, kThumbnailResource, &entry, &size) || entry.type != kThumbnailType ||
      entry.word != kThumbnailEntryWord || size.size != kThumbnailSize || size.word != 0)
    return false;
  const bool stock = StoredBytesAre(entry.name, StockNames().thumbnails) && HostTextEquals(entry.link, kThumbnailLink);
  // The Danger Zone state is recognised by its path text in host memory paired with the NO_LINK
  // link text.
  const bool dangerZone = HostTextEquals(entry.name, kDangerZoneThumbnailsPath) && HostTextEquals(entry.link, kNoLinkName);
  return stock || dangerZone;
}

bool PictureFunctionStock(uintptr_t hostBase) {
  // kPicturePrologue bytes are compared, the same count MenuThumbnails moves in front of its
  // answers.
  uint8_t found[kPicturePrologue];
  return ReadHostBytes(hostBase + GameStageMenuName, found, sizeof found) &&
         std::memcmp(found, kPictureStock, sizeof found) == 0;
}

}  // namespace

// MenuThumbnails copies these bytes after its answers. A match in PictureFunctionStock therefore
// means the copied prologue is exactly what the host had.
const uint8_t kPictureStock[kPicturePrologue] = {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08};

// The path strings live in the plug-in; the installer stores their addresses into the resource
// entries.
const ConsoleStageFile kLayout31File = {"maps\\PS4Stages\\MENU\\STAGESELECT31.LAY", kLayoutType, kLayout31Size,
                                        kDigestNotRecorded};
const ConsoleStageFile kThumbnailsFile = {"maps\\PS4Stages\\MENU\\STAGESELECT-THUMBS.textures", kThumbnailType,
                                          kThumbnailSize, kDigestNotRecorded};
const char kNoLinkName[] = "NO_LINK";
const char kDangerZoneThumbnailsPath[] = "maps\\BrindleDangerZone\\DNZ-menu-original-size.textures";

const MenuStockNames& StockNames() {
#ifdef VESK_TEST_SEAMS
  // In a test build, names set through SetStockNamesForTest take the place of the recorded ones
  // until reset with null.
  if (g_testNames != nullptr) return *g_testNames;
#endif
  return kRecordedNames;
}

#ifdef VESK_TEST_SEAMS
void SetStockNamesForTest(const MenuStockNames* names) { g_testNames = names; }
#endif

bool LayoutCheck(uintptr_t hostBase, VerifyFile verify) {
  if (!LayoutResourceStock(hostBase)) {
    EsLog("Layout: resource 21742 differs, no new tiles.");
    return false;
  }
  // A null verify counts as a failed file check. The resource check runs first, so the logged line
  // names the first cause found.
  if (verify == nullptr || !verify(kLayout31File)) {
    EsLog("Layout: PS4Stages\\MENU\\STAGESELECT31.LAY missing or hash differs, no new tiles.");
    return false;
  }
  return true;
}

bool ThumbnailCheck(uintptr_t hostBase, VerifyFile verify) {
  if (!ThumbnailResourceAccepted(hostBase)) {
    EsLog("Thumbnails: resource 21150 differs, native thumbnails kept.");
    return false;
  }
  // A changed prologue means the function is already hooked. Moving these bytes would then copy
  // someone else's code rather than the stock prologue.
  if (!PictureFunctionStock(hostBase)) {
    EsLog("Thumbnails: sprite function already hooked, native thumbnails kept.");
    return false;
  }
  if (verify == nullptr || !verify(kThumbnailsFile)) {
    EsLog("Thumbnails: PS4Stages\\MENU\\STAGESELECT-THUMBS.textures missing or hash differs.");
    return false;
  }
  return true;
}

}  // namespace TarnMaps::ExtraStages
