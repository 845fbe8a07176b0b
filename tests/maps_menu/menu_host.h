// The host as the menu steps of the extra-stage install find it, from the test's own
// reading of the stock game: the stage-select layout and thumbnail resources, the
// picture function and the four menu sites of the AZUCHI alias. The stored names of
// the two resources are the test's own bytes, given to the plug-in in place of the
// recorded ones.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "maps/extra_stages/menu/menu_checks.h"
#include "testsupport/fake_host.h"

namespace menuhost {

namespace fake = vesk::test;

inline constexpr uint32_t kAssetTable = 0xDDACF0;
inline constexpr uint32_t kFlagTable = 0xE68708;
inline constexpr uint32_t kLayoutId = 21742;
inline constexpr uint32_t kThumbnailId = 21150;
inline constexpr uint32_t kLayoutEntry = kAssetTable + 16 * kLayoutId;
inline constexpr uint32_t kLayoutSize = kFlagTable + 8 * kLayoutId;
inline constexpr uint32_t kThumbnailEntry = kAssetTable + 16 * kThumbnailId;
inline constexpr uint32_t kThumbnailSizeEntry = kFlagTable + 8 * kThumbnailId;
inline constexpr uint32_t kLayoutReference = 0xE1EDFE;
inline constexpr uint32_t kPicture = 0x724EE0;
inline constexpr uint32_t kPreview = 0x728B60;
inline constexpr uint32_t kConfirm = 0x729540;
inline constexpr uint32_t kOpen = 0x72AC4C;
inline constexpr uint32_t kCursorCall = 0x727E00;
inline constexpr uint32_t kLayoutFourthWord = 0xFFFF3E21;
inline constexpr uint32_t kThumbnailFourthWord = 0xFFFF3D10;  // -49904

// A free area of the fake host for the resources' texts.
inline constexpr uint32_t kTextPage = 0x1F04000;
inline constexpr uint32_t kLayoutNameAt = kTextPage;
inline constexpr uint32_t kLayoutLinkAt = kTextPage + 0x40;
inline constexpr uint32_t kThumbnailNameAt = kTextPage + 0x80;
inline constexpr uint32_t kThumbnailLinkAt = kTextPage + 0xC0;
inline constexpr uint32_t kDangerZoneNameAt = kTextPage + 0x100;
inline constexpr uint32_t kNoLinkAt = kTextPage + 0x180;

// 30 and 37 bytes, opaque to the plug-in.
inline const uint8_t kLayoutName[30] = {'m', 'e', 'n', 'u', '/', 's', 't', 'a', 'g', 'e', 's', 'e', 'l', 'e', 'c',
                                        't', '_', 'l', 'a', 'y', 'o', 'u', 't', '.', 'l', 'a', 'y', 0,   1,   2};
inline const uint8_t kThumbnailName[37] = {'m', 'e', 'n', 'u', '/', 's', 't', 'a', 'g', 'e', 's', 'e', 'l',
                                           'e', 'c', 't', '_', 't', 'h', 'u', 'm', 'b', 's', '.', 't', 'e',
                                           'x', 't', 'u', 'r', 'e', 's', 0,   9,   8,   7,   6};
inline const TarnMaps::ExtraStages::MenuStockNames kStockNames = {kLayoutName, kThumbnailName};

inline uint32_t Address(uint32_t offset) { return static_cast<uint32_t>(vesk::HostAt(offset)); }

inline void WriteText(uint32_t offset, const std::string& text) { std::memcpy(fake::Host(offset), text.c_str(), text.size() + 1); }

inline void WriteWords(uint32_t offset, std::initializer_list<uint32_t> words) {
  uint32_t at = offset;
  for (uint32_t word : words) {
    fake::WriteHostU32(at, word);
    at += 4;
  }
}

inline void WriteLayoutResource() {
  std::memcpy(fake::Host(kLayoutNameAt), kLayoutName, sizeof kLayoutName);
  WriteText(kLayoutLinkAt, "patch_05_catalog");
  WriteWords(kLayoutEntry, {Address(kLayoutNameAt), 35, Address(kLayoutLinkAt), kLayoutFourthWord});
  WriteWords(kLayoutSize, {928, 0});
  const uint16_t reference = kLayoutId;
  std::memcpy(fake::Host(kLayoutReference), &reference, sizeof reference);
}

inline void WriteThumbnailResource() {
  std::memcpy(fake::Host(kThumbnailNameAt), kThumbnailName, sizeof kThumbnailName);
  WriteText(kThumbnailLinkAt, "patch_02_catalog");
  WriteWords(kThumbnailEntry, {Address(kThumbnailNameAt), 32, Address(kThumbnailLinkAt), kThumbnailFourthWord});
  WriteWords(kThumbnailSizeEntry, {5237504, 0});
}

// Entry 21150 as the Danger Zone thumbnail part leaves it.
inline void WriteDangerZoneThumbnails() {
  WriteText(kDangerZoneNameAt, "maps\\BrindleDangerZone\\DNZ-menu-original-size.textures");
  WriteText(kNoLinkAt, "NO_LINK");
  WriteWords(kThumbnailEntry, {Address(kDangerZoneNameAt), 32, Address(kNoLinkAt), kThumbnailFourthWord});
}

inline void WriteMenuSites() {
  fake::WriteHost(kPicture, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08});
  fake::WriteHost(kPreview, {0x55, 0x8B, 0xEC, 0x56, 0x57});
  fake::WriteHost(kConfirm, {0x55, 0x8B, 0xEC, 0x6A, 0xFF});
  fake::WriteHost(kOpen, {0x03, 0xF8, 0x89, 0x7D, 0xE4});
  // call 0x6895C0 from 0x727E00: 0x6895C0 - 0x727E05 = -0x9E845
  fake::WriteHost(kCursorCall, {0xE8, 0xBB, 0x17, 0xF6, 0xFF});
}

inline void WriteMenuHost() {
  WriteLayoutResource();
  WriteThumbnailResource();
  WriteMenuSites();
}

}  // namespace menuhost
