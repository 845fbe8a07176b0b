/*
 * Writes the stock stage-select state that the menu parts check: the thumbnail resource entries
 * with their size, bank and id words, the name-site bytes, and the preview's sequence, track lists
 * and blocks, all at fixed fake-host offsets. MenuPartsHost::SetUp runs the base SetUp first, then
 * records the digest of ThumbnailBytes and the pair's stored name in the test's host data and
 * writes every site, so each test starts on a host where the parts' checks hold. Tests call the
 * same writers again to put the state back after they change it.
 */
#include "tests/maps_danger_zone/menu_parts_fixture.h"

#include <cstring>

#include "tests/native/kvsd/kvsd_builder.h"
#include "testsupport/fake_host.h"

namespace dztest {
namespace {

using vesk::test::Host;
using vesk::test::WriteHost;
using vesk::test::WriteHostU32;

// A free area of the fake host for the texts and lists of this file.
constexpr uint32_t kPairNameAt = 0x1F05000;
// Texts go at kPairNameAt and kPairLinkAt; the five track-list slots go at kHostTracksAt, four
// bytes apart.
constexpr uint32_t kPairLinkAt = 0x1F05040;
constexpr uint32_t kHostTracksAt = 0x1F06100;

// Writes consecutive 32-bit words, starting at offset.
void WriteWords(uint32_t offset, std::initializer_list<uint32_t> words) {
  for (uint32_t word : words) {
    WriteHostU32(offset, word);
    offset += 4;
  }
}

}  // namespace

std::string ThumbnailBytes() {
  std::string bytes(kThumbnailFileSize, '\0');
  // Byte i is the low 8 bits of 7i + i/251: byte 300 is 2101 mod 256, which is 53; the i/251 term
  // keeps the pattern from repeating every 256 bytes.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

const uint8_t kPairStoredName[37] = {'m', 'e', 'n', 'u', '/', 's', 't', 'a', 'g', 'e', 's', 'e', 'l',
                                     'e', 'c', 't', '_', 'f', 'r', 'a', 'm', 'e', 's', '.', 't', 'e',
                                     'x', 't', 'u', 'r', 'e', 's', 0,   3,   1,   4,   1};

void WriteNameSite() { WriteHost(kNameSite, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08, 0x8B, 0x04, 0x85}); }

// Each bank slot holds two words, an id and a size.
void FillMenuBank() {
  WriteWords(kMenuBank[0], {15631, 65200});
  WriteWords(kMenuBank[1], {15632, 0x4FEB00});
}

// Zeroed slots, which the thumbnail part treats as a bank not yet filled.
void EmptyMenuBank() {
  WriteWords(kMenuBank[0], {0, 0});
  WriteWords(kMenuBank[1], {0, 0});
}

void WriteThumbnailHost() {
  menuhost::WriteMenuHost();
  // memcpy copies all 37 bytes, including those after the zero byte.
  std::memcpy(Host(kPairNameAt), kPairStoredName, sizeof kPairStoredName);
  menuhost::WriteText(kPairLinkAt, "patch_02_catalog");
  // Entry words: name pointer, type 32, link pointer, fourth word; the size entry below holds
  // 65200, the same as bank slot 0's size.
  WriteWords(kPairEntry, {HostAddress(kPairNameAt), 32, HostAddress(kPairLinkAt), 0xFFFF3D0F});
  WriteWords(kPairSizeEntry, {65200, 0});
  WriteWords(kMenuIds, {15631, 15632});
  // Each menu entry's fourth word names one thumbnail resource; the thumbnail test swaps the two
  // words to make the preconditions fail.
  WriteHostU32(kMenuEntry15631 + 12, 0x529DFFFF);
  WriteHostU32(kMenuEntry15632 + 12, 0x529EFFFF);
}

void WritePreviewHost() {
  WriteHost(kPreviewSite, {0xE8, 0x8F, 0x00, 0xFB, 0xFF});
  WritePreviewState();
}

void WritePreviewState() {
  // Side 0 shows Danger Zone, side 1 the Dojo.
  *Host(kAssetRows) = 43;
  *Host(kAssetRows + 168) = 27;
  for (uint32_t group = 0; group < 5; ++group) {
    // Group g gets the sequence entry {1, slot g}, and slot g points at 0x1F06200 + 0x10g: for g =
    // 2, 0x1F06220.
    WriteWords(kHostSequence + 8 * group, {1, HostAddress(kHostTracksAt + 4 * group)});
    WriteHostU32(kHostTracksAt + 4 * group, HostAddress(0x1F06200 + 0x10 * group));
  }
  for (uint32_t index = 0; index < 5; ++index) WritePreviewBlock(index);
}

void WritePreviewBlock(uint32_t index) {
  // Blocks are 4528 bytes apart: block 2 starts at kPreviewBlocks + 9056.
  const uint32_t block = BlockAt(index);
  WriteHostU32(block, 2);
  WriteHostU32(block + 0x10, HostAddress(kHostSequence));
  WriteHostU32(block + 0x28, 3);
  *Host(block + 0x2C) = 1;
  *Host(block + 0x16C) = 0x80;
}

std::vector<uint8_t> TrackBytes(uint32_t group, uint32_t track) {
  // For group 2, track 1: 16 bytes, starting at 40.
  return vesk::kvsdtest::Bytes(4 * (group + track + 1), static_cast<uint8_t>(16 * group + 8 * track));
}

std::string PreviewFile() {
  // A Notes block first, then groups in the outer loop and tracks in the inner one: Group0Track0,
  // Group0Track1, Group1Track0 and so on.
  std::vector<vesk::kvsdtest::Block> blocks = {{"Notes", 0, {'d', 'n', 'z'}}};
  for (uint32_t group = 0; group < 5; ++group) {
    for (uint32_t track = 0; track < 2; ++track) {
      blocks.push_back(
          {"Group" + std::to_string(group) + "Track" + std::to_string(track), 4, TrackBytes(group, track)});
    }
  }
  const std::vector<uint8_t> file = vesk::kvsdtest::File(blocks);
  return std::string(file.begin(), file.end());
}

void MenuPartsHost::SetUp() {
  DangerZoneHost::SetUp();
  thumbnailDigest = Sha256Hex(ThumbnailBytes());
  data.thumbnailDigest = thumbnailDigest.c_str();
  data.thumbnailPairStoredName = kPairStoredName;
  TarnMaps::ExtraStages::SetStockNamesForTest(&menuhost::kStockNames);
  WriteNameSite();
  FillMenuBank();
  WriteThumbnailHost();
  WritePreviewHost();
}

void MenuPartsHost::TearDown() {
  // Undone in the reverse order of SetUp: the stock names first, then the base fixture's host
  // data.
  TarnMaps::ExtraStages::SetStockNamesForTest(nullptr);
  DangerZoneHost::TearDown();
}

}  // namespace dztest
