/*
 * Builds the stock Crimson state on the fake host and the fixture that runs the Danger Zone and
 * Crimson parts against it. WriteCrimsonStock lays down each resource's asset entry, flag words,
 * rows, controllers, audio entries and prologue, and SnapshotCrimson reads those same regions back
 * so a test can compare the host before and after a refused run. SetUp builds payload and bank
 * tables whose strings live in the fixture's own arrays, then hands crimsonData to the Crimson
 * part; TearDown withdraws it before the base fixture tears down.
 */
#include "tests/maps_crimson/crimson_fixture.h"

#include <cstring>
#include <filesystem>

#include "maps/crimson/crimson.h"
#include "maps/danger_zone/danger_zone.h"
#include "maps/danger_zone/dnz_complete.h"
#include "maps/danger_zone/dnz_name.h"
#include "maps/danger_zone/dnz_preview.h"
#include "maps/danger_zone/dnz_thumbnail.h"
#include "testsupport/fake_host.h"

namespace crimsontest {
namespace {

using vesk::test::Host;
using vesk::test::ReadHost;
using vesk::test::WriteHost;
using vesk::test::WriteHostU32;

// A free area of the fake host for the stored names and the link text of this file.
constexpr uint32_t kTextsAt = 0x1F10000;
// Each text gets one fixed 0x40-byte slot, so a text may hold at most 63 characters before its
// terminator; stored names such as "fake/crimson/22710.res" take 22.
constexpr uint32_t kTextStride = 0x40;

// Copies the text with its terminator to the cursor, moves the cursor one slot on and returns the
// host address of the copy. Slot 0 holds "dummy", and slot 5 holds the stored name of
// kCrimsonFiles[4].
uint32_t WriteText(uint32_t* at, const std::string& text) {
  const uint32_t offset = *at;
  std::memcpy(Host(offset), text.c_str(), text.size() + 1);
  *at += kTextStride;
  return dztest::HostAddress(offset);
}

// Copies count 32-bit words, so 4 * count bytes.
void WriteWords(uint32_t offset, const uint32_t* words, size_t count) {
  std::memcpy(Host(offset), words, 4 * count);
}

void Append(Bytes& out, uint32_t offset, size_t count) {
  const Bytes bytes = ReadHost(offset, count);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// Path of the running test executable, which RunDangerZone is given.
std::string OwnPath() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

}  // namespace

// The order matters: index i selects the text slot i + 1, PackBytes(i), and payload[i] in SetUp.
const CrimsonFile kCrimsonFiles[28] = {
    {22710, 27, {20785284, 3221237169}, "CRIMSON1.TMC"},
    {22711, 28, {85883316, 3221237170}, "CRIMSON1.TMCL"},
    {22719, 39, {59220, 3221237171}, "CRIMSON1_EFF.TMC"},
    {22720, 40, {2342676, 3221237172}, "CRIMSON1_EFF.TMCL"},
    {22715, 30, {145712, 0}, "CRIMSON1.CHARDATPC"},
    {22713, 31, {3760, 0}, "CRIMSON1.SCENEPC"},
    {22714, 0, {20928, 0}, "CRIMSON1.COL10"},
    {22739, 46, {500, 0}, "CRIMSON1.PHYBIND"},
    {22712, 36, {0, 0}, "CRIMSON1.PHYD"},
    {22717, 37, {23104, 0}, "CRIMSON1.UNDD"},
    {22716, 38, {0, 0}, "CRIMSON1.CLIP"},
    {22724, 27, {15625844, 3221237175}, "CRIMSON2.TMC"},
    {22725, 28, {110923988, 3221237176}, "CRIMSON2.TMCL"},
    {22733, 39, {112212, 3221237177}, "CRIMSON2_EFF.TMC"},
    {22734, 40, {3484148, 3221237178}, "CRIMSON2_EFF.TMCL"},
    {22729, 30, {7344, 0}, "CRIMSON2.CHARDATPC"},
    {22727, 31, {3760, 0}, "CRIMSON2.SCENEPC"},
    {22728, 0, {20928, 0}, "CRIMSON2.COL10"},
    {22740, 46, {1092, 0}, "CRIMSON2.PHYBIND"},
    {22726, 36, {0, 0}, "CRIMSON2.PHYD"},
    {22731, 37, {3296, 0}, "CRIMSON2.UNDD"},
    {22730, 38, {0, 0}, "CRIMSON2.CLIP"},
    {22721, 27, {542356, 3221237173}, "CRIMSON1_EXTRA.TMC"},
    {22722, 28, {1310676, 3221237174}, "CRIMSON1_EXTRA.TMCL"},
    {22723, 30, {0, 0}, "CRIMSON1_EXTRA.CHARDATPC"},
    {22735, 27, {495348, 3221237179}, "CRIMSON2_EXTRA.TMC"},
    {22736, 28, {1210660, 3221237180}, "CRIMSON2_EXTRA.TMCL"},
    {22737, 30, {0, 0}, "CRIMSON2_EXTRA.CHARDATPC"},
};

const uint32_t kStockRow44[13] = {22710, 22711, 22719, 22720, N, 22715, 22716, 22712, 22717, 22713, 22714, 22718, 22739};
const uint32_t kStockRow45[13] = {22724, 22725, 22733, 22734, N, 22729, 22730, 22726, 22731, 22727, 22728, 22732, 22740};

std::string StoredName(uint32_t id) { return "fake/crimson/" + std::to_string(id) + ".res"; }

void WriteCrimsonStock() {
  uint32_t textAt = kTextsAt;
  // One shared link text that every entry's third word points at; changing its first byte breaks
  // every entry at once.
  const uint32_t dummy = WriteText(&textAt, "dummy");
  for (const CrimsonFile& file : kCrimsonFiles) {
    const uint32_t entry[4] = {WriteText(&textAt, StoredName(file.id)), file.type, dummy, 0xFFFFFFFF};
    WriteWords(AssetAt(file.id), entry, 4);
    WriteWords(FlagAt(file.id), file.flags, 2);
  }
  for (uint32_t bank : {kBank44, kBank45}) {
    const uint32_t entry[4] = {WriteText(&textAt, StoredName(bank)), 43, dummy, 0xFFFFFFFF};
    WriteWords(AssetAt(bank), entry, 4);
    // Stock bank size entry: 0x20000 and a zero second word.
    const uint32_t size[2] = {0x20000, 0};
    WriteWords(FlagAt(bank), size, 2);
  }
  WriteWords(RowAt(44), kStockRow44, 13);
  WriteWords(RowAt(45), kStockRow45, 13);
  WriteHostU32(fake::GameStageControllers + 4 * 44, dztest::HostAddress(kController44));
  WriteHostU32(fake::GameStageControllers + 4 * 45, dztest::HostAddress(kController45));
  WriteHostU32(AudioAt(44), kBank44);
  WriteHostU32(AudioAt(45), kBank45);
  // The stage-load function's eight prologue bytes as the Crimson part expects them; the
  // precondition test alters byte 5.
  WriteHost(kStageLoadSite, {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x18, 0x53, 0x56});
}

// 30 resources at 24 bytes each make 720 bytes, the two stages add 2 * (60 + 4 + 4) = 136, and the
// menu and site bytes add 12 + 7 + 21 = 40, for 896 bytes compared as one block.
Bytes SnapshotCrimson() {
  Bytes out;
  for (const CrimsonFile& file : kCrimsonFiles) {
    Append(out, AssetAt(file.id), 16);
    Append(out, FlagAt(file.id), 8);
  }
  for (uint32_t bank : {kBank44, kBank45}) {
    Append(out, AssetAt(bank), 16);
    Append(out, FlagAt(bank), 8);
  }
  for (uint32_t stage : {44u, 45u}) {
    Append(out, RowAt(stage), 60);
    Append(out, fake::GameStageControllers + 4 * stage, 4);
    Append(out, AudioAt(stage), 4);
  }
  Append(out, 0x7280C1, 12);  // count and list operand
  Append(out, 0x72AA7C, 7);   // carousel
  for (uint32_t site : {kNameSite, kAvailabilitySite, kStageLoadSite}) Append(out, site, 7);
  return out;
}

void CrimsonHost::SetUp() {
  MenuPartsHost::SetUp();
  TarnMaps::DangerZone::ResetDnzPreviewForTest();
  // The stock is written before the tables below, so the texts and entries the parts compare
  // against are already in place.
  WriteCrimsonStock();
  using TarnMaps::Crimson::CrimsonBanks;
  using TarnMaps::Crimson::CrimsonPayload;
  // storedNames and digests are members so the c_str pointers stored in payload stay valid for the
  // whole test.
  for (size_t i = 0; i < payload.size(); ++i) {
    storedNames[i] = StoredName(kCrimsonFiles[i].id);
    digests[i] = dztest::Sha256Hex(PackBytes(i));
    payload[i] = CrimsonPayload[i];  // its path: a text the host may be pointed at
    payload[i].storedName = storedNames[i].c_str();
    payload[i].fileSize = static_cast<uint32_t>(PackBytes(i).size());
    payload[i].digest = digests[i].c_str();
  }
  for (size_t i = 0; i < banks.size(); ++i) {
    bankNames[i] = StoredName(CrimsonBanks[i].resourceId);
    banks[i] = CrimsonBanks[i];
    banks[i].storedName = bankNames[i].c_str();
  }
  // Called only after payload and banks are complete, since crimsonData refers to both.
  TarnMaps::Crimson::SetHostDataForTest(&crimsonData);
}

// The host data is withdrawn before the base teardown so no later part reads the fixture's
// released arrays.
void CrimsonHost::TearDown() {
  TarnMaps::Crimson::SetHostDataForTest(nullptr);
  TarnMaps::DangerZone::ResetDnzPreviewForTest();
  MenuPartsHost::TearDown();
}

void CrimsonHost::WriteCrimsonPack() const {
  for (size_t i = 0; i < payload.size(); ++i) {
    // File i holds 24 + i bytes, so the last file, index 27, holds 51.
    game.Write(std::string(kPackFolder) + kCrimsonFiles[i].name, PackBytes(i));
  }
}

void CrimsonHost::ApplyDangerZoneParts() {
  WritePack();
  WriteMixes();
  game.Write(dztest::kPreviewFile, dztest::PreviewFile());
  game.Write(dztest::kThumbnailFile, dztest::ThumbnailBytes());
  // ASSERT_TRUE returns from this function on failure, so the parts after a failing one never run.
  ASSERT_TRUE(TarnMaps::DangerZone::RunDangerZone(Folder(), OwnPath()));
  ASSERT_TRUE(TarnMaps::DangerZone::RunDnzComplete(Folder()));
  ASSERT_TRUE(TarnMaps::DangerZone::RunDnzName(Folder()));
  ASSERT_TRUE(TarnMaps::DangerZone::RunDnzPreview(Folder()));
  ASSERT_TRUE(TarnMaps::DangerZone::RunDnzThumbnail(Folder()));
}

void CrimsonHost::ApplyCrimsonPart() {
  ApplyDangerZoneParts();
  WriteCrimsonPack();
  // Removing the old log leaves only this run's lines for the test to read.
  RemoveLog(TarnMaps::Crimson::kCrimsonLog);
  ASSERT_TRUE(TarnMaps::Crimson::RunCrimson(Folder()));
}

void CrimsonHost::RemoveLog(const char* name) const {
  std::error_code ignored;
  // The error_code overload turns a missing log into no action rather than an exception.
  std::filesystem::remove(game.Path() / "Tarn-Logs" / name, ignored);
}

}  // namespace crimsontest
