// The DNZ-Preview part on the fake host: the preview file's ten track sections, the
// preview call redirected, and the hook after the host function: Danger Zone's preview
// with the host's own sequence gets the pack's five two-track groups, every other call
// only the host function.
#include "maps/danger_zone/dnz_preview.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/maps_danger_zone/menu_parts_fixture.h"
#include "tests/native/kvsd/kvsd_builder.h"

namespace dztest {
namespace {

using namespace TarnMaps::DangerZone;
using vesk::test::Host;
using vesk::test::ReadHost;
using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;
namespace kvsd = vesk::kvsdtest;

// Run deletes this log before each run, so Log() holds only the lines of the current run.
constexpr char kLog[] = "Tarn-DNZ-Preview.log";
constexpr char kApplied[] = "Applied v2: complete preview-only DNZ camera sequence.";
constexpr char kFileRefused[] = "Refused: maps\\VeskStages\\DNZPreview.kvsd missing or invalid.";
constexpr char kQueued[] = "Preview v2: complete DNZ sequence queued, including second distant shot; combat unchanged.";
// The five stock bytes at kPreviewSite, E8 and its rel32; every refusal below checks that they are
// still there afterwards.
const Bytes kStockCall = {0xE8, 0x8F, 0x00, 0xFB, 0xFF};

// The host's preview function and side query, played by the test: the function notes
// its arguments, sets up block 0..4 as the host does for a Danger Zone preview (when
// asked to) and leaves a last error of its own; the query answers the side.
struct HostPreview {
  std::vector<std::pair<uintptr_t, uintptr_t>> calls;
  bool setsUpBlock = true;
  // The value SideStandIn returns; only 0 leads to a replacement, since sides 1 and 2 keep the
  // host sequence below.
  uint8_t side = 0;
  // Counts side queries; the index-5 test expects zero, so the hook asks for the side only for
  // indices 0..4.
  uint32_t sideQueries = 0;
};
HostPreview g_host;
// The hook must return this value unchanged, and must leave this last error in place after doing
// its own work.
constexpr uintptr_t kHostResult = 0x5A17;
constexpr DWORD kHostLastError = 0x1234;

uintptr_t PreviewStandIn(uintptr_t index, uintptr_t argument) {
  g_host.calls.emplace_back(index, argument);
  if (g_host.setsUpBlock && index <= 4) WritePreviewBlock(static_cast<uint32_t>(index));
  SetLastError(kHostLastError);
  return kHostResult;
}

uint8_t SideStandIn() {
  ++g_host.sideQueries;
  return g_host.side;
}

// One section per track, with elements of size 4; for example group 3, track 1 is named
// "Group3Track1" and holds TrackBytes(3, 1).
kvsd::Block Track(uint32_t group, uint32_t track) {
  return {"Group" + std::to_string(group) + "Track" + std::to_string(track), 4, TrackBytes(group, track)};
}

// The order is group-major, so position 2*group+track holds each track: blocks[7] is Group3Track1,
// blocks[4] is Group2Track0, and the last is Group4Track1.
std::vector<kvsd::Block> TenTracks() {
  std::vector<kvsd::Block> blocks;
  for (uint32_t group = 0; group < 5; ++group) {
    for (uint32_t track = 0; track < 2; ++track) blocks.push_back(Track(group, track));
  }
  return blocks;
}

std::string FileText(const std::vector<kvsd::Block>& blocks) {
  const Bytes file = kvsd::File(blocks);
  return std::string(file.begin(), file.end());
}

class DnzPreviewRun : public MenuPartsHost {
 protected:
  void SetUp() override {
    MenuPartsHost::SetUp();
    ResetDnzPreviewForTest();
    g_host = HostPreview{};
    fake::PlantHostFunction(kPreviewFunction, reinterpret_cast<const void*>(&PreviewStandIn));
    fake::PlantHostFunction(kSideQuery, reinterpret_cast<const void*>(&SideStandIn));
  }
  // The hook's state is reset before the base teardown, so no test sees state left by the one
  // before it.
  void TearDown() override {
    ResetDnzPreviewForTest();
    MenuPartsHost::TearDown();
  }
  bool Run() {
    std::error_code ignored;
    std::filesystem::remove(game.Path() / "Tarn-Logs" / kLog, ignored);
    return RunDnzPreview(Folder());
  }
  std::vector<std::string> Log() const { return LogLines(kLog); }
  // Writes a valid preview file and installs the part; most DnzPreviewRun tests start here.
  void Install() {
    game.Write(kPreviewFile, PreviewFile());
    ASSERT_TRUE(Run());
  }
  // The host's call of the preview function, which now reaches the hook.
  static uintptr_t Preview(uintptr_t index, uintptr_t argument = 0x77) {
    SetLastError(0);
    return DnzPreviewHook(index, argument);
  }
};

// The sequence block index points at, with each group's two tracks' bytes.
void ExpectPackSequence(uint32_t index) {
  // The sequence pointer sits at +0x10 of the block; it must have been moved off the host's own
  // sequence.
  const uint32_t sequence = ReadHostU32(BlockAt(index) + 0x10);
  ASSERT_NE(sequence, HostAddress(kHostSequence)) << index;
  const auto* entries = reinterpret_cast<const uint32_t*>(vesk::HostPointer(sequence));
  for (uint32_t group = 0; group < 5; ++group) {
    // Each group takes two words: a track count of 2, then a pointer to a pair of track data
    // pointers.
    EXPECT_EQ(entries[2 * group], 2u) << group;
    const auto* pair = reinterpret_cast<const uint32_t*>(vesk::HostPointer(entries[2 * group + 1]));
    for (uint32_t track = 0; track < 2; ++track) {
      const Bytes expected = TrackBytes(group, track);
      const auto* data = reinterpret_cast<const uint8_t*>(vesk::HostPointer(pair[track]));
      EXPECT_EQ(Bytes(data, data + expected.size()), expected) << group << " " << track;
      // Each track's data is checked to start on a 16-byte boundary.
      EXPECT_EQ(pair[track] % 16, 0u);
    }
  }
}

TEST(DnzPreviewFile, TheTenTrackSectionsAreTakenWholeOrNotAtAll) {
  // Replaces blocks[7], Group3Track1, with the given element size and data.
  const auto withTrack31 = [](uint32_t elementSize, Bytes data) {
    std::vector<kvsd::Block> blocks = TenTracks();
    blocks[7] = {"Group3Track1", elementSize, std::move(data)};
    return blocks;
  };
  // Group5Track0 and Group1Track2 fall outside the five groups and two tracks, and "Group3Track1 "
  // differs by a trailing space, so all three must be ignored.
  std::vector<kvsd::Block> others = TenTracks();  // names outside the ten, in between
  others.insert(others.begin() + 3, {"Group5Track0", 8, Bytes(8, 2)});
  others.insert(others.begin() + 6, {"Group1Track2", 0, {}});
  others.push_back({"Group3Track1 ", 1, Bytes(3, 3)});
  std::vector<kvsd::Block> missing = TenTracks();
  missing.erase(missing.begin() + 4);
  std::vector<kvsd::Block> shadowed = TenTracks();  // a second, bad copy after the first
  shadowed.push_back({"Group0Track0", 8, Bytes(8, 1)});
  std::vector<kvsd::Block> shadowing = TenTracks();  // a bad copy before the good one
  shadowing.insert(shadowing.begin(), {"Group0Track0", 8, Bytes(8, 1)});
  std::vector<kvsd::Block> caseDiffers = TenTracks();
  // With this name, no section matches "Group1Track0" exactly, so the file counts as missing a
  // track.
  caseDiffers[2].name = "group1Track0";
  const struct {
    const char* what;
    std::vector<kvsd::Block> blocks;
    bool taken;
  } cases[] = {
      {"ten tracks", TenTracks(), true},
      {"with other sections", others, true},
      {"group 3 track 1 of 8-byte elements", withTrack31(8, Bytes(16, 1)), false},
      {"group 3 track 1 untyped", withTrack31(0, Bytes(16, 1)), false},
      {"group 3 track 1 empty", withTrack31(4, {}), false},
      {"group 2 track 0 missing", missing, false},
      {"a later copy is ignored", shadowed, true},
      {"the first copy counts", shadowing, false},
      {"names compare with case", caseDiffers, false},
  };
  // Each case decodes its image; when the sections are taken, every one of the ten must carry its
  // own track's bytes.
  for (const auto& c : cases) {
    const Bytes image = kvsd::File(c.blocks);
    vesk::KvSD file;
    ASSERT_TRUE(file.Decoder(image.data(), image.size())) << c.what;
    const std::optional<TrackSections> sections = FindTrackSections(file);
    ASSERT_EQ(sections.has_value(), c.taken) << c.what;
    if (!c.taken) continue;
    for (uint32_t group = 0; group < 5; ++group) {
      for (uint32_t track = 0; track < 2; ++track) {
        const vesk::KvSDBloc& section = *(*sections)[group][track];
        EXPECT_EQ(Bytes(section.data, section.data + section.dataSize), TrackBytes(group, track)) << c.what;
      }
    }
  }
}

TEST_F(DnzPreviewRun, ThePreviewCallReachesTheHook) {
  Install();
  EXPECT_EQ(Log(), (std::vector<std::string>{kApplied}));
  const Bytes call = ReadHost(kPreviewSite, 5);
  ASSERT_EQ(call[0], 0xE8);
  int32_t rel = 0;
  std::memcpy(&rel, call.data() + 1, 4);
  // Adding the rel32 to the site + 5 in 32 bits must land exactly on the hook's own address.
  EXPECT_EQ(HostAddress(kPreviewSite) + 5 + rel, static_cast<uint32_t>(PreviewHookAddress()));
  EXPECT_EQ(PreviewHookAddress(), reinterpret_cast<uintptr_t>(&DnzPreviewHook));
}

TEST_F(DnzPreviewRun, AFileThatDiffersIsRefusedWholeAndTheCallStays) {
  std::vector<kvsd::Block> eightByte = TenTracks();
  eightByte[7].elementSize = 8;
  std::vector<kvsd::Block> missing = TenTracks();
  missing.pop_back();
  std::vector<kvsd::Block> empty = TenTracks();
  empty[0].data.clear();
  const struct {
    const char* what;
    std::string text;
  } files[] = {
      {"group 3 track 1 of 8-byte elements", FileText(eightByte)},
      {"group 4 track 1 missing", FileText(missing)},
      {"group 0 track 0 empty", FileText(empty)},
      {"not a KvSD file", "KvSX" + PreviewFile().substr(4)},
      {"cut short", PreviewFile().substr(0, PreviewFile().size() - 1)},
  };
  for (const auto& file : files) {
    game.Write(kPreviewFile, file.text);
    EXPECT_FALSE(Run()) << file.what;
    EXPECT_EQ(Log(), (std::vector<std::string>{kFileRefused})) << file.what;
    EXPECT_EQ(ReadHost(kPreviewSite, 5), kStockCall) << file.what;
  }
  // An absent file gives the same refusal line as an invalid one.
  std::filesystem::remove(game.Path() / "maps" / "VeskStages" / "DNZPreview.kvsd");
  EXPECT_FALSE(Run());
  EXPECT_EQ(Log(), (std::vector<std::string>{kFileRefused}));
}

TEST_F(DnzPreviewRun, AHostOrACallThatDiffersIsRefused) {
  game.Write(kPreviewFile, PreviewFile());
  // The time stamp is flipped for the run only and restored at once, so the later cases see the
  // stock host.
  FlipTimeStamp();
  EXPECT_FALSE(Run());
  FlipTimeStamp();
  EXPECT_EQ(Log(), (std::vector<std::string>{"Refused: host differs."}));
  EXPECT_EQ(ReadHost(kPreviewSite, 5), kStockCall);

  // Changing the opcode, the first rel32 byte or the last rel32 byte each refuses, and the site
  // keeps the changed bytes rather than being restored or patched.
  for (size_t at : {0u, 1u, 4u}) {
    vesk::test::WriteHost(kPreviewSite, kStockCall);
    Host(kPreviewSite)[at] ^= 0x01;
    const Bytes before = ReadHost(kPreviewSite, 5);
    EXPECT_FALSE(Run()) << at;
    EXPECT_EQ(Log(), (std::vector<std::string>{"Refused: preview call differs."})) << at;
    EXPECT_EQ(ReadHost(kPreviewSite, 5), before) << at;
  }
}

TEST_F(DnzPreviewRun, EachDangerZonePreviewGetsThePackSequenceAfterTheHostFunction) {
  Install();
  for (uint32_t index = 0; index <= 4; ++index) {
    EXPECT_EQ(Preview(index, 0x100 + index), kHostResult) << index;
    EXPECT_EQ(g_host.calls.back(), (std::pair<uintptr_t, uintptr_t>(index, 0x100 + index)));
    EXPECT_EQ(GetLastError(), kHostLastError) << index;  // the host function's, kept
    ExpectPackSequence(index);
  }
  // Every index points at the one sequence.
  for (uint32_t index = 1; index <= 4; ++index)
    EXPECT_EQ(ReadHostU32(BlockAt(index) + 0x10), ReadHostU32(BlockAt(0) + 0x10));
}

TEST_F(DnzPreviewRun, FiveDangerZonePreviewsLogFourLines) {
  Install();
  // Each call sets up the block again, so there are five replacements; only four kQueued lines
  // follow kApplied.
  for (int i = 0; i < 5; ++i) Preview(2);
  EXPECT_EQ(Log(), (std::vector<std::string>{kApplied, kQueued, kQueued, kQueued, kQueued}));
  ExpectPackSequence(2);
}

TEST_F(DnzPreviewRun, APreviewAlreadyReplacedIsLeftAlone) {
  Install();
  Preview(1);
  const uint32_t replaced = ReadHostU32(BlockAt(1) + 0x10);
  g_host.setsUpBlock = false;  // the host keeps the block as it is
  // The block already points at the pack sequence rather than the host's, so nothing is replaced
  // and no line is logged.
  Preview(1);
  EXPECT_EQ(ReadHostU32(BlockAt(1) + 0x10), replaced);
  EXPECT_EQ(Log(), (std::vector<std::string>{kApplied, kQueued}));
}

TEST_F(DnzPreviewRun, PreviewIndex5GoesToTheHostFunctionOnly) {
  Install();
  // A 0x170-byte snapshot of block 5, which must come through the host call unchanged.
  const Bytes block = ReadHost(BlockAt(5), 0x170);
  EXPECT_EQ(Preview(5, 9), kHostResult);
  EXPECT_EQ(g_host.calls, (std::vector<std::pair<uintptr_t, uintptr_t>>{{5, 9}}));
  EXPECT_EQ(g_host.sideQueries, 0u);
  EXPECT_EQ(ReadHost(BlockAt(5), 0x170), block);
  EXPECT_EQ(Log(), (std::vector<std::string>{kApplied}));
}

// Any difference from a Danger Zone preview with the host's own sequence: the host
// function runs and the block stays as it left it.
TEST_F(DnzPreviewRun, EveryOtherPreviewKeepsTheHostSequence) {
  Install();
  auto word = [](uint32_t at, uint32_t value) { return [=] { WriteHostU32(at, value); }; };
  auto byte = [](uint32_t at, uint8_t value) { return [=] { Host(at)[0] = value; }; };
  const uint32_t block = BlockAt(3);
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"side 1 shows the Dojo", [] { g_host.side = 1; }},
      {"side 2", [] { g_host.side = 2; }},
      {"side 0 not Danger Zone", byte(kAssetRows, 44)},
      {"byte at 0x16C zero", byte(block + 0x16C, 0)},
      {"byte at 0x2C zero", byte(block + 0x2C, 0)},
      {"word at 0x28 not 3", word(block + 0x28, 2)},
      {"word at 0 not 2", word(block, 3)},
      {"no sequence", word(block + 0x10, 0)},
      {"sequence unreadable", word(block + 0x10, 0x10)},
      {"a group with two tracks", word(kHostSequence + 8 * 4, 2)},
      {"a group without its list", word(kHostSequence + 8 * 2 + 4, 0)},
  };
  for (const auto& c : cases) {
    WritePreviewState();
    g_host = HostPreview{};
    g_host.setsUpBlock = false;
    c.change();
    const Bytes before = ReadHost(block, 0x170);
    EXPECT_EQ(Preview(3), kHostResult) << c.what;
    EXPECT_EQ(g_host.calls.size(), 1u) << c.what;
    EXPECT_EQ(ReadHost(block, 0x170), before) << c.what;
  }
  EXPECT_EQ(Log(), (std::vector<std::string>{kApplied}));
}

// The first four replacements are logged, whatever index they came from.
TEST_F(DnzPreviewRun, TheLinesCountReplacementsNotCalls) {
  // Six side-1 calls replace nothing; then five side-0 calls replace, but only four of them are
  // logged.
  Install();
  g_host.side = 1;
  for (int i = 0; i < 6; ++i) Preview(0);
  g_host.side = 0;
  for (uint32_t index : {0u, 4u, 3u, 2u, 1u}) Preview(index);
  EXPECT_EQ(Log(), (std::vector<std::string>{kApplied, kQueued, kQueued, kQueued, kQueued}));
  // Index 1, the fifth and unlogged replacement, still gets the pack sequence.
  ExpectPackSequence(1);
}

}  // namespace
}  // namespace dztest
