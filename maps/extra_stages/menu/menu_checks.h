// The two host resources the new menu replaces, checked before it touches them: the
// stage-select layout (resource 21742), whose 31-tile version the new tiles need, and
// the stage thumbnails (resource 21150), which the console pictures replace. Each
// check logs its one line when it fails; a failure leaves only its own feature out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "maps/extra_stages/core/stage_table.h"
#include "maps/extra_stages/installer/install_hooks.h"
#include "maps/extra_stages/menu/host_places.h"

namespace TarnMaps::ExtraStages {

inline constexpr uint32_t kLayoutResource = 21742;
inline constexpr uint32_t kLayoutType = 35;
inline constexpr uint32_t kStockLayoutSize = 928;
inline constexpr uint32_t kLayout31Size = 992;
inline constexpr size_t kLayoutStockNameLength = 30;

inline constexpr uint32_t kThumbnailResource = 21150;
inline constexpr uint32_t kThumbnailType = 32;
inline constexpr uint32_t kThumbnailSize = 5237504;
// The fourth word the thumbnail entry must hold, and keeps when it is redirected: -49904.
inline constexpr uint32_t kThumbnailEntryWord = 0xFFFF3D10;
// Resources 21149 and 21150 pair with the menu bank's entries 15631 (0x3D0F) and 15632
// (0x3D10): each one's fourth word is 0xFFFF0000 + its menu entry's id, as each menu
// entry's fourth word names it back (0x529DFFFF: 21149, 0x529EFFFF: 21150). 21149's
// value is worked out from that pairing, not read from the game.
inline constexpr uint32_t kThumbnailPairResource = 21149;
struct ThumbnailEntryWords {
  uint32_t word21149;  // -49905, naming menu entry 15631
  uint32_t word21150;  // -49904, naming menu entry 15632
};
inline constexpr ThumbnailEntryWords kThumbnailEntryWords{0xFFFF3D0F, kThumbnailEntryWord};
inline constexpr size_t kThumbnailStockNameLength = 37;

// GameStageMenuName's stock prologue.
inline constexpr size_t kPicturePrologue = 6;
extern const uint8_t kPictureStock[kPicturePrologue];

// The stage pack's menu files.
extern const ConsoleStageFile kLayout31File;
extern const ConsoleStageFile kThumbnailsFile;
extern const char kDangerZoneThumbnailsPath[];
// The link text of a resource read from its own file.
extern const char kNoLinkName[];

// The host's stored names of the two resources: data only the supported game can give.
// A name not recorded (empty) never matches.
struct MenuStockNames {
  std::span<const uint8_t> layout;      // 30 bytes
  std::span<const uint8_t> thumbnails;  // 37 bytes
};
const MenuStockNames& StockNames();
#ifdef VESK_TEST_SEAMS
// The test's own names in place of the recorded ones (null: the recorded ones).
void SetStockNamesForTest(const MenuStockNames* names);
#endif

// Resource 21742 stock (type 35, the stock stored name, link "patch_05_catalog", size
// {928, 0}, the host's u16 reference) and the 31-tile layout file valid.
bool LayoutCheck(uintptr_t hostBase, VerifyFile verify);

// Resource 21150 stock or as the Danger Zone thumbnail part leaves it, the picture
// function unhooked and the console thumbnail file valid.
bool ThumbnailCheck(uintptr_t hostBase, VerifyFile verify);

}  // namespace TarnMaps::ExtraStages
