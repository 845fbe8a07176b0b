// The stage select as the DNZ-Name, DNZ-Preview and DNZ-Thumbnail parts find it, from
// the test's own reading of the stock game: the name function's prologue, the menu
// resource bank, the two thumbnail resources and the menu entries that name them, the
// preview call, the side query, the stage rows it selects and the five preview blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "maps/extra_stages/menu/menu_checks.h"
#include "tests/maps_danger_zone/dz_fixture.h"
#include "tests/maps_menu/menu_host.h"

namespace dztest {

inline constexpr uint32_t kNameSite = 0x7250F0;
inline constexpr uint32_t kMenuBank[2] = {0x20777E4, 0x20777F8};
inline constexpr uint32_t kMenuIds = 0xC0A878;
inline constexpr uint32_t kPairId = 21149;
inline constexpr uint32_t kPairEntry = 0xDDACF0 + 16 * kPairId;  // 0xE2D6C0
inline constexpr uint32_t kPairSizeEntry = 0xE68708 + 8 * kPairId;
inline constexpr uint32_t kSheetEntry = 0xDDACF0 + 16 * 21150;  // 0xE2D6D0
inline constexpr uint32_t kMenuEntry15631 = 0xDDACF0 + 16 * 15631;
inline constexpr uint32_t kMenuEntry15632 = 0xDDACF0 + 16 * 15632;
inline constexpr uint32_t kThumbnailFileSize = 5237504;
inline constexpr char kThumbnailFile[] = "maps\\BrindleDangerZone\\DNZ-menu-original-size.textures";

inline constexpr uint32_t kPreviewSite = 0x31602C;
inline constexpr uint32_t kPreviewFunction = 0x2C60C0;
inline constexpr uint32_t kSideQuery = 0x5964C0;
inline constexpr uint32_t kAssetRows = 0x2054558;
inline constexpr uint32_t kPreviewBlocks = 0xFB9DC8;
inline constexpr uint32_t kPreviewBlockBytes = 4528;
inline constexpr char kPreviewFile[] = "maps\\VeskStages\\DNZPreview.kvsd";

// The stand-in thumbnail file: 5237504 bytes of a pattern of the test's own.
std::string ThumbnailBytes();

// Resource 21149's stored name: the fake's own 37 opaque bytes.
extern const uint8_t kPairStoredName[37];

// The name function's stock prologue and the bank entries {15631, 65200} and
// {15632, 0x4FEB00}, or the bank as before the host fills it.
void WriteNameSite();
void FillMenuBank();
void EmptyMenuBank();

// Both thumbnail resources stock, their menu entries naming them, the two id words, and
// the extra-stage menu's sites (the picture function).
void WriteThumbnailHost();

// The preview's host side. The host's own Danger Zone sequence: five {1, track list}.
inline constexpr uint32_t kHostSequence = 0x1F06000;
// The call E8 8F 00 FB FF, then WritePreviewState.
void WritePreviewHost();
// Stage rows: side 0 Danger Zone, side 1 the Dojo; the host's own sequence; every block
// as WritePreviewBlock leaves it.
void WritePreviewState();
// Block index as the host leaves it for a Danger Zone preview with its own sequence.
void WritePreviewBlock(uint32_t index);
inline uint32_t BlockAt(uint32_t index) { return kPreviewBlocks + kPreviewBlockBytes * index; }

// The pack's preview file: ten sections "Group<g>Track<t>" of 4-byte elements, each
// with its own bytes (group g, track t: 4 * (g + t + 1) bytes starting at 16g + 8t).
std::vector<uint8_t> TrackBytes(uint32_t group, uint32_t track);
std::string PreviewFile();

class MenuPartsHost : public DangerZoneHost {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A 5237504-byte thumbnail file whose digest the test's host data records.
  std::string thumbnailDigest;
};

}  // namespace dztest
