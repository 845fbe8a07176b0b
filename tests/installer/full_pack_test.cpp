// Full packs: inner zips written under clean names into the work folder and put on
// their cards, with nesting bounded.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/recognize/full_pack.h"
#include "installer/recognize/recognize.h"
#include "installer/zip/zip_reader.h"
#include "zip_builder.h"

namespace {

// WorkFolder and Placed are globals because PutOnCard goes to ExpandFullPack as a plain function
// pointer and cannot capture test state; SetUp resets both before each test.
std::wstring WorkFolder;
std::vector<std::wstring> Placed;

// Stands in for the main window's card placement: recognise, else try a full pack.
int PutOnCard(const wchar_t* path, int target) {
  // Every path is recorded in Placed before recognition, so Placed also lists zips that end up
  // unplaced. A zip RecognizeZip does not know is tried as a full pack with this same function as
  // the callback, which is how packs nest; it counts as placed (card 0) only when at least one of
  // its inner zips was placed.
  EXPECT_EQ(target, -1);
  Placed.push_back(path);
  wchar_t label[RecognizeLabelCapacity];
  int official = 0;
  const int card = RecognizeZip(path, label, &official);
  if (card >= 0) return card;
  const int expanded = ExpandFullPack(path, WorkFolder.c_str(), PutOnCard);
  return expanded > 0 ? 0 : -1;
}

// folder must end in a backslash; subfolders are emptied depth first because RemoveDirectoryW only
// removes an empty folder.
void EmptyFolder(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW((folder + L"*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      EmptyFolder(folder + name + L"\\");
      RemoveDirectoryW((folder + name).c_str());
    } else {
      DeleteFileW((folder + name).c_str());
    }
  } while (FindNextFileW(h, &found));
  FindClose(h);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

class FullPack : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    root = std::wstring(temp) + L"vesk-full-pack\\";
    CreateDirectoryW(root.c_str(), nullptr);
    EmptyFolder(root);
    WorkFolder = root + L"game\\VeskInstaller\\";
    CreateDirectoryW((root + L"game\\").c_str(), nullptr);
    Placed.clear();
  }
  int Expand(const std::string& zip) {
    // Writes the bytes to root\pack.zip, replacing any earlier one, and returns ExpandFullPack's
    // count of placed inner zips, which the tests expect to be -1 for a refused pack.
    const std::wstring path = root + L"pack.zip";
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, zip.data(), DWORD(zip.size()), &written, nullptr);
    CloseHandle(f);
    return ExpandFullPack(path.c_str(), WorkFolder.c_str(), PutOnCard);
  }
  std::wstring root;
};

// ToolsZip and RollbackZip are recognised as cards in these tests; JunkZip, holding only a text
// file, is neither a card nor a pack of zips.
const std::string ToolsZip = MakeZip({StoredEntry("VeskTools.asi", "tools")});
const std::string RollbackZip = MakeZip({StoredEntry("scripts/VeskRollback.asi", "rollback")});
const std::string JunkZip = MakeZip({StoredEntry("notes.txt", "n")});

TEST_F(FullPack, InnerZipsAreWrittenAndPlaced) {
  const int placed = Expand(MakeZip({DeflatedEntry("Suite/VeskTools.zip", ToolsZip), StoredEntry("Suite/Rollback.ZIP", RollbackZip),
                                     StoredEntry("Suite/junk.zip", JunkZip)}));
  EXPECT_EQ(placed, 2);
  ASSERT_EQ(Placed.size(), 3u);
  EXPECT_EQ(Placed[0], WorkFolder + L"zips\\VeskTools.zip");
  bool ok = false;
  EXPECT_EQ(ReadWholeFile(WorkFolder + L"zips\\Rollback.ZIP", &ok), RollbackZip);
  EXPECT_EQ(ZipEntryCount, 0u) << "the outer zip is closed";
}

TEST_F(FullPack, OnlyZipsOneToSixteen) {
  std::vector<RawEntry> seventeen;
  for (int i = 0; i < 17; ++i) seventeen.push_back(StoredEntry(std::to_string(i) + ".zip", ToolsZip));
  // Seventeen inner zips refuse the whole pack while sixteen are all placed; one non-zip entry, or
  // a file that is not a zip at all, also refuses it.
  EXPECT_EQ(Expand(MakeZip(seventeen)), -1);
  seventeen.pop_back();
  EXPECT_EQ(Expand(MakeZip(seventeen)), 16);
  EXPECT_EQ(Expand(MakeZip({StoredEntry("a.zip", ToolsZip), StoredEntry("readme.txt", "r")})), -1);
  EXPECT_EQ(Expand(std::string(30, 'x')), -1);
}

TEST_F(FullPack, NamesFromTheZipStayInTheFolder) {
  const int placed = Expand(MakeZip({
      StoredEntry("../escape1.zip", ToolsZip),
      StoredEntry("..\\..\\escape2.zip", ToolsZip),
      StoredEntry("a/b\\..\\..\\escape3.zip", ToolsZip),
      StoredEntry("C:escape4.zip", ToolsZip),
      StoredEntry("evil.zip:stream.zip", ToolsZip),
      StoredEntry("CON.zip", ToolsZip),
      StoredEntry("com1.zip", ToolsZip),
      StoredEntry("nul .zip", ToolsZip),
      StoredEntry("bad\xff.zip", ToolsZip),
  }));
  // Only the first three are kept, each reduced to its last path part whether the separator is /
  // or \; the drive prefix, the colon, the device names and the byte above 127 are refused one by
  // one without refusing the pack.
  EXPECT_EQ(placed, 3);
  ASSERT_EQ(Placed.size(), 3u);
  EXPECT_EQ(Placed[0], WorkFolder + L"zips\\escape1.zip");
  EXPECT_EQ(Placed[1], WorkFolder + L"zips\\escape2.zip");
  EXPECT_EQ(Placed[2], WorkFolder + L"zips\\escape3.zip");
  // None of the names may exist in the work folder, the temp root or the game folder, so no write
  // left zips\.
  for (const wchar_t* outside : {L"escape1.zip", L"escape2.zip", L"escape3.zip", L"escape4.zip", L"evil.zip"}) {
    EXPECT_FALSE(Exists(WorkFolder + outside)) << outside;
    EXPECT_FALSE(Exists(root + outside)) << outside;
    EXPECT_FALSE(Exists(root + L"game\\" + outside)) << outside;
  }
}

TEST_F(FullPack, NestingStopsAtTheSecondLevel) {
  const std::string level2 = MakeZip({StoredEntry("tools.zip", ToolsZip)});
  // Outer pack, then level2.zip, then tools.zip is placed, so the outer count is 1. One level
  // deeper, inner.zip is not expanded, level3.zip places nothing and the outer count is 0. Inner
  // zips all named pack.zip stop at the same bound.
  EXPECT_EQ(Expand(MakeZip({StoredEntry("level2.zip", level2)})), 1) << "a pack inside a pack";
  const std::string level3 = MakeZip({StoredEntry("inner.zip", level2)});
  EXPECT_EQ(Expand(MakeZip({StoredEntry("level3.zip", level3)})), 0) << "a pack three deep";
  const std::string self = MakeZip({StoredEntry("pack.zip", MakeZip({StoredEntry("pack.zip", level3)}))});
  EXPECT_EQ(Expand(self), 0);
}

struct NameCase {
  const char* entry;
  const char* name;  // null: refused
};

TEST(FullPackNames, CleanNames) {
  const NameCase cases[] = {
      {"VeskTools.zip", "VeskTools.zip"},
      {"a/b/c.ZIP", "c.ZIP"},
      {"a\\b.zip", "b.zip"},
      {"../x.zip", "x.zip"},
      {"..zip", nullptr},
      {".zip", nullptr},
      {"dir/", nullptr},
      {"x.zip/", nullptr},
      {"x.txt", nullptr},
      {"d:x.zip", nullptr},
      {"a?.zip", nullptr},
      {"tab\t.zip", nullptr},
      {"AUX.zip", nullptr},
      {"aux.a.zip", nullptr},
      {"LPT9.zip", nullptr},
      {"COM0.zip", "COM0.zip"},
      {"CONSOLE.zip", "CONSOLE.zip"},
      {"conout$.zip", nullptr},
      {" lead.zip", nullptr},
      {"NUL1x.zip", "NUL1x.zip"},
  };
  for (const NameCase& c : cases) {
    // out starts non-empty so that a refused name is judged by the return value alone; an accepted
    // name keeps its last path part and its extension's case.
    char out[260] = "unchanged";
    const int ok = FullPackInnerName(c.entry, out, sizeof out);
    EXPECT_EQ(ok, c.name ? 1 : 0) << c.entry;
    if (c.name && ok) {
      EXPECT_STREQ(out, c.name) << c.entry;
    }
  }
  char small[5];
  // abc.zip needs 8 bytes with its terminator, more than the 5 given.
  EXPECT_EQ(FullPackInnerName("abc.zip", small, sizeof small), 0) << "does not fit";
}

}  // namespace
