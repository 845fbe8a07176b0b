// The DNZ-Thumbnail part on the fake host: resource 21150 read from the pack's file with
// its type and fourth word kept, in the state the extra-stage menu accepts; the file
// checked before any wait; every precondition refusing with the host left as it was.
#include "maps/danger_zone/dnz_thumbnail.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/menu/menu_checks.h"
#include "tests/maps_danger_zone/menu_parts_fixture.h"

namespace dztest {
namespace {

using namespace TarnMaps::DangerZone;
using vesk::test::Host;
using vesk::test::ReadHost;
using vesk::test::ReadHostU32;
using vesk::test::WriteHostU32;

// Log file of this part; Run deletes it before each run so Log() holds only that run's lines, and
// every test here expects kStartup as the first of them.
constexpr char kLog[] = "Tarn-DNZ-Thumbnail.log";
constexpr char kStartup[] = "Startup: original-size placeholder texture replacement; metadata unchanged.";
constexpr char kApplied[] = "Applied: native thumbnail pixels/palette, original counts and sizes.";
// kHostOrFile ends runs stopped by the file, the image stamp or the bank hash; kRefused ends runs
// stopped by a menu precondition.
constexpr char kHostOrFile[] = "Refused: host metadata or menu bank hash differs.";
constexpr char kRefused[] = "Refused: menu metadata or code differs.";
// The sheet entry must still hold kWord21150 as its fourth word after a run; test two writes the
// next value, 0xFFFF3D11, to make both parts refuse.
constexpr uint32_t kWord21149 = 0xFFFF3D0F;  // -49905: 0xFFFF0000 + 15631
constexpr uint32_t kWord21150 = 0xFFFF3D10;  // -49904: 0xFFFF0000 + 15632

// Passes any file, so ExtraStagesAccept judges only the host's entries and never the pack's file.
bool FilePasses(const TarnMaps::ExtraStages::ConsoleStageFile&) { return true; }

// Everything the part reads or may change.
Bytes Snapshot() {
  // Four 16-byte entries and then five 8-byte pairs, 104 bytes in all; a refused run must leave
  // them byte for byte as they were.
  Bytes out;
  for (uint32_t offset : {kPairEntry, kSheetEntry, kMenuEntry15631, kMenuEntry15632}) {
    const Bytes entry = ReadHost(offset, 16);
    out.insert(out.end(), entry.begin(), entry.end());
  }
  for (uint32_t offset : {kPairSizeEntry, menuhost::kThumbnailSizeEntry, kMenuBank[0], kMenuBank[1], kMenuIds}) {
    const Bytes words = ReadHost(offset, 8);
    out.insert(out.end(), words.begin(), words.end());
  }
  return out;
}

class DnzThumbnailRun : public MenuPartsHost {
 protected:
  bool Run() {
    std::error_code ignored;
    // The error_code overload does not throw when no log exists yet, so the first run of a test
    // works the same as later ones.
    std::filesystem::remove(game.Path() / "Tarn-Logs" / kLog, ignored);
    return RunDnzThumbnail(Folder());
  }
  std::vector<std::string> Log() const { return LogLines(kLog); }
  void WriteThumbnailFile() const { game.Write(kThumbnailFile, ThumbnailBytes()); }
  // Runs the extra-stage menu's own thumbnail check on the fake host from its base.
  static bool ExtraStagesAccept() { return TarnMaps::ExtraStages::ThumbnailCheck(vesk::HostAt(0), &FilePasses); }
};

TEST_F(DnzThumbnailRun, TheSheetIsReadFromThePackWithItsTypeSizeAndFourthWordKept) {
  WriteThumbnailFile();
  const Bytes pairBefore = ReadHost(kPairEntry, 16);
  ASSERT_TRUE(ExtraStagesAccept());  // stock
  ASSERT_TRUE(Run());
  EXPECT_EQ(Log(), (std::vector<std::string>{kStartup, kApplied}));
  // After a run, 21150 names the pack's file with type 32 and link NO_LINK, keeps its fourth word,
  // and its size entry holds 5237504 with a zero second word.
  EXPECT_EQ(HostText(ReadHostU32(kSheetEntry)), kThumbnailFile);
  EXPECT_EQ(ReadHostU32(kSheetEntry + 4), 32u);
  EXPECT_EQ(HostText(ReadHostU32(kSheetEntry + 8)), "NO_LINK");
  EXPECT_EQ(ReadHostU32(kSheetEntry + 12), kWord21150);
  EXPECT_EQ(ReadHostU32(menuhost::kThumbnailSizeEntry), kThumbnailFileSize);
  EXPECT_EQ(ReadHostU32(menuhost::kThumbnailSizeEntry + 4), 0u);
  // Only 21150 is rewritten; the pair entry 21149 must read exactly as it did before the run.
  EXPECT_EQ(ReadHost(kPairEntry, 16), pairBefore);
  // The extra-stage menu takes the entry as the Danger Zone part's.
  EXPECT_TRUE(ExtraStagesAccept());
}

// The host's value -49903 in 21150 is not the pairing's: neither part touches it.
TEST_F(DnzThumbnailRun, AFourthWordOfMinus49903In21150MakesBothPartsRefuse) {
  WriteThumbnailFile();
  WriteHostU32(kSheetEntry + 12, 0xFFFF3D11);
  // Taken after the change and before the run, so an equal snapshot afterwards shows the refused
  // run wrote nothing.
  const Bytes before = Snapshot();
  EXPECT_FALSE(ExtraStagesAccept());
  EXPECT_FALSE(Run());
  EXPECT_EQ(Log(), (std::vector<std::string>{kStartup, kRefused}));
  EXPECT_EQ(Snapshot(), before);
}

// The file is checked before the bank wait: with an empty bank a file that passes
// would wait and end with the bank's line instead.
TEST_F(DnzThumbnailRun, AFileThatDiffersIsRefusedBeforeAnyWait) {
  // An empty bank would make a file that passes wait and then end with the bank line, so a
  // kHostOrFile line here shows the file check came first.
  EmptyMenuBank();
  const std::string stock = ThumbnailBytes();
  std::string flipped = stock;
  // Toggles the low bit of byte 2618752, the middle of the file, so the size still matches and
  // only the digest can catch it.
  flipped[kThumbnailFileSize / 2] ^= 1;
  const struct {
    const char* what;
    std::string bytes;
  } files[] = {{"5237505 bytes", stock + '\0'}, {"5237503 bytes", stock.substr(1)}, {"one byte differs", flipped}};
  for (const auto& file : files) {
    game.Write(kThumbnailFile, file.bytes);
    EXPECT_FALSE(Run()) << file.what;
    EXPECT_EQ(Log(), (std::vector<std::string>{kStartup, kHostOrFile})) << file.what;
  }
  // With the file gone the run ends on the same file refusal line.
  std::filesystem::remove(game.Path() / "maps" / "BrindleDangerZone" / "DNZ-menu-original-size.textures");
  EXPECT_FALSE(Run());
  EXPECT_EQ(Log(), (std::vector<std::string>{kStartup, kHostOrFile}));

  // The right file now passes the file check, so with the bank still empty the wait runs out.
  WriteThumbnailFile();
  EXPECT_FALSE(Run());
  EXPECT_EQ(Log(), (std::vector<std::string>{kStartup, "Refused: menu resource bank not initialized."}));
  FillMenuBank();
  // The second FlipTimeStamp restores the image stamp before the log is checked, so a failed
  // expectation does not leave the host's stamp changed for later tests.
  FlipTimeStamp();
  EXPECT_FALSE(Run());
  FlipTimeStamp();
  EXPECT_EQ(Log(), (std::vector<std::string>{kStartup, kHostOrFile}));
}

// An unrecorded digest (the shipped plug-in's) never matches.
TEST_F(DnzThumbnailRun, AnUnrecordedDigestNeverMatches) {
  WriteThumbnailFile();
  // The same file fails verification once the recorded digest is cleared, and passes again when
  // the fixture's digest is put back.
  data.thumbnailDigest = "";
  EXPECT_FALSE(VerifyDnzThumbnail(Folder()));
  data.thumbnailDigest = thumbnailDigest.c_str();
  EXPECT_TRUE(VerifyDnzThumbnail(Folder()));
}

TEST_F(DnzThumbnailRun, EveryPreconditionMustHoldBeforeTheEntryIsWritten) {
  // word gives a change writing one 32-bit value; flipByte gives one that follows the 32-bit host
  // pointer stored at pointerAt and toggles one byte of the text it points to.
  auto word = [](uint32_t offset, uint32_t value) { return [=] { WriteHostU32(offset, value); }; };
  auto flipByte = [](uint32_t pointerAt, uint32_t index) {
    return [=] { reinterpret_cast<uint8_t*>(vesk::HostPointer(ReadHostU32(pointerAt)))[index] ^= 1; };
  };
  // A bank id that differs is the bank not filled yet: the wait runs out first.
  const char* notFilled = "Refused: menu resource bank not initialized.";
  const struct {
    const char* what;
    std::function<void()> change;
    // Cases that give no third value expect kRefused as the last log line.
    const char* line = kRefused;
  } cases[] = {
      {"bank id 15631", word(kMenuBank[0], 15630), notFilled},
      {"bank size 65200", word(kMenuBank[0] + 4, 65201)},
      {"bank id 15632", word(kMenuBank[1], 15633), notFilled},
      {"bank size 0x4FEB00", word(kMenuBank[1] + 4, 0x4FEAFF)},
      {"id word 15631", word(kMenuIds, 15632)},
      {"id word 15632", word(kMenuIds + 4, 15631)},
      {"21149 type", word(kPairEntry + 4, 31)},
      {"21149 word -49904", word(kPairEntry + 12, kWord21150)},
      {"21149 stored name", flipByte(kPairEntry, 36)},
      {"21149 link", flipByte(kPairEntry + 8, 15)},
      {"21149 size", word(kPairSizeEntry, 65199)},
      {"21149 size word", word(kPairSizeEntry + 4, 1)},
      {"21150 type", word(kSheetEntry + 4, 33)},
      {"21150 stored name", flipByte(kSheetEntry, 0)},
      {"21150 link", flipByte(kSheetEntry + 8, 6)},
      {"21150 size", word(menuhost::kThumbnailSizeEntry, kThumbnailFileSize + 1)},
      {"21150 size word", word(menuhost::kThumbnailSizeEntry + 4, 1)},
      {"15631 names 21149", word(kMenuEntry15631 + 12, 0x529EFFFF)},
      {"15632 names 21150", word(kMenuEntry15632 + 12, 0x529DFFFF)},
  };
  WriteThumbnailFile();
  for (const auto& c : cases) {
    // Each case starts again from the full stock state, so every change is tested alone and not on
    // top of the one before.
    WriteNameSite();
    FillMenuBank();
    WriteThumbnailHost();
    // Confirms the reset state passes before the change, so the following failure comes from the
    // change alone.
    ASSERT_TRUE(ThumbnailPreconditionsHold(vesk::HostAt(0))) << c.what;
    c.change();
    const Bytes before = Snapshot();
    EXPECT_FALSE(ThumbnailPreconditionsHold(vesk::HostAt(0))) << c.what;
    EXPECT_FALSE(Run()) << c.what;
    // Only the final line is compared, since a bank case writes its own line after the wait.
    EXPECT_EQ(Log().back(), c.line) << c.what;
    EXPECT_EQ(Snapshot(), before) << c.what;
  }
}

// The shipped plug-in knows neither stored name of 21149 nor of 21150.
TEST_F(DnzThumbnailRun, UnrecordedStoredNamesNeverMatch) {
  // Each stored name cleared on its own makes the preconditions fail; with both restored they hold
  // again.
  data.thumbnailPairStoredName = {};
  EXPECT_FALSE(ThumbnailPreconditionsHold(vesk::HostAt(0)));
  data.thumbnailPairStoredName = kPairStoredName;
  const TarnMaps::ExtraStages::MenuStockNames noSheetName = {menuhost::kLayoutName, {}};
  TarnMaps::ExtraStages::SetStockNamesForTest(&noSheetName);
  EXPECT_FALSE(ThumbnailPreconditionsHold(vesk::HostAt(0)));
  TarnMaps::ExtraStages::SetStockNamesForTest(&menuhost::kStockNames);
  EXPECT_TRUE(ThumbnailPreconditionsHold(vesk::HostAt(0)));
}

}  // namespace
}  // namespace dztest
