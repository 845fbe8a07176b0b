// The DNZ-Preview part of Tarn-Maps: the stage select previews Danger Zone with its
// complete camera sequence, five groups of two tracks read from the stage pack, in
// place of the host's one track per group. The host's call of its preview function is
// redirected to DnzPreviewHook, which lets the host function run and then points the
// preview at the pack's sequence when the preview is Danger Zone's, untouched so far.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/data/kvsd.h"

namespace TarnMaps::DangerZone {

inline constexpr char kDnzPreviewLog[] = "Tarn-DNZ-Preview.log";
inline constexpr char kDnzPreviewFile[] = "maps\\VeskStages\\DNZPreview.kvsd";

// ---- the host's preview

// The stage select's call of the preview function: E8 8F 00 FB FF (call 0x2C60C0). The
// function takes two stack arguments, the first a preview index.
inline constexpr uint32_t GamePreviewCallSite = 0x31602C;
inline constexpr size_t kPreviewCallLength = 5;
extern const uint8_t kPreviewCallStock[kPreviewCallLength];
// No arguments; in AL the index (0 or 1) of the GameStageAssetRows row to test.
inline constexpr uint32_t GameSideQuery = 0x5964C0;
// 168-byte rows whose first byte is a stage id.
inline constexpr uint32_t GameStageAssetRows = 0x2054558;
inline constexpr uint32_t kStageAssetRowBytes = 168;

// One 4528-byte block per preview index 0..4. Only the fields below are read; their
// roles in the host are not known beyond the values a Danger Zone preview shows.
inline constexpr uint32_t GamePreviewBlocks = 0xFB9DC8;
inline constexpr uint32_t kPreviewBlockBytes = 4528;
inline constexpr uint32_t kPreviewIndexMax = 4;
inline constexpr uint32_t kBlockWordAAt = 0x00;     // u32, 2
inline constexpr uint32_t kBlockSequenceAt = 0x10;  // the camera sequence's address
inline constexpr uint32_t kBlockWordBAt = 0x28;     // u32, 3
inline constexpr uint32_t kBlockByteAAt = 0x2C;     // non-zero
inline constexpr uint32_t kBlockByteBAt = 0x16C;    // non-zero
inline constexpr uint32_t kBlockWordA = 2;
inline constexpr uint32_t kBlockWordB = 3;
inline uint32_t PreviewBlockAt(uint32_t index) { return GamePreviewBlocks + kPreviewBlockBytes * index; }

// A camera sequence as the host reads it: per group a track count and the address of
// an array of that many track addresses.
inline constexpr size_t kCameraGroups = 5;
inline constexpr size_t kTracksPerGroup = 2;
struct CameraEntry {
  uint32_t trackCount;
  uint32_t tracks;
};
static_assert(sizeof(CameraEntry) == 8);
using CameraSequence = std::array<CameraEntry, kCameraGroups>;
static_assert(sizeof(CameraSequence) == 40);

// The host's own Danger Zone sequence: one track in each group, every address set.
bool IsHostDangerZoneSequence(const CameraSequence& sequence);

// ---- the pack's tracks

inline constexpr uint32_t kTrackElementSize = 4;

// "Group%uTrack%u".
std::string TrackSectionName(uint32_t group, uint32_t track);

// The ten track sections, each the first of its exact name in file order, with element
// size 4 and data; nothing when any of them is missing or differs.
using TrackSections = std::array<std::array<const vesk::KvSDBloc*, kTracksPerGroup>, kCameraGroups>;
std::optional<TrackSections> FindTrackSections(const vesk::KvSD& file);

// The tracks as the host is given them, in one block placed where a 32-bit host field
// can point: each group's pair of track addresses and the replacement sequence, then
// the ten tracks' data, each on a 16-byte boundary.
struct PreviewTracks {
  uint32_t pairs[kCameraGroups][kTracksPerGroup];
  CameraSequence sequence;  // five {2, address of the group's pair}
};

// Copies the file's ten tracks into the part's PreviewTracks (built once: false when
// they exist already, a section is missing or differs, or no block can be had).
bool BuildPreviewTracks(const vesk::KvSD& file);

// ---- the hook

// The call site must hold its stock call; the callee and GameSideQuery are remembered,
// and the call's displacement is pointed at DnzPreviewHook. True when the five new
// bytes are in place.
bool InstallDnzPreview();

// After the host function has run for preview index: when it is Danger Zone's preview
// with the host's own sequence, the block is pointed at the pack's sequence, and one of
// the first four replacements is logged. True when replaced. Keeps the last error.
bool ReplaceDnzSequence(uint32_t index);

#if !defined(__i386__)
// The host function with (index, argument), then ReplaceDnzSequence; the host's result.
uintptr_t DnzPreviewHook(uintptr_t index, uintptr_t argument);
#endif

// What the redirected call reaches: DnzPreviewHook, or on i686 its entry, which removes
// the two arguments as the host function itself does.
uintptr_t PreviewHookAddress();

// ---- the part thread

void StartDnzPreview();
DWORD WINAPI DnzPreviewMain(LPVOID);

// Everything the part thread does once the game folder is known; true when installed.
bool RunDnzPreview(const std::string& gameFolder);

#ifdef VESK_TEST_SEAMS
// Forgets the tracks, the remembered host functions, the log and the replacement count.
void ResetDnzPreviewForTest();
#endif

}  // namespace TarnMaps::DangerZone

#if defined(__i386__)
// The i686 entry of DnzPreviewHook (assembly): arguments as the host pushed them.
extern "C" void tarn_DnzPreviewHook();
#endif
