// Recognition of a zip by its contents: which component card it belongs on, with a
// label saying what it is and whether it is an official release; the table of
// official releases and the classifier of the user's costume and particle zips.
#pragma once

#include <cstddef>
#include <cstdint>

enum InstallerCardIndex {
  CardTools = 0,
  CardRollback = 1,
  CardExtra = 2,
  CardContent = 3,
  CardCostumes = 4,
  CardParticles = 5,
};

constexpr size_t RecognizeLabelCapacity = 160;

struct ReleaseRow {
  int card;              // 0 tools, 1 rollback, 2 extra
  const char* mainFile;  // main plug-in file of the release
  const char* sha256;    // that file's digest, 64 lower-case hex; empty never matches
  const char* label;     // version label
};

struct CostumeRow {
  int group;             // CostumeGroupClassic (990015), CostumeGroupV2 (990016) or CostumeGroupParticles
  const char* path;      // entry name in the zip; with "\" for "/" the path in the game folder
  uint64_t size;         // exact size in bytes
  const char* sha256;    // 64 lower-case hex; empty never matches
};

// The groups of CostumeRow.
constexpr int CostumeGroupClassic = 0;
constexpr int CostumeGroupV2 = 1;
constexpr int CostumeGroupParticles = 2;

constexpr int ReleaseRowCount = 21;
constexpr int CostumeRowCount = 9;     // rows 0..8
constexpr int CostumeAltFirst = 5;     // rows 5..7 have alternative rows ...
constexpr int CostumeAltCount = 3;     // ... at CostumeRowCount + 0..2 (earlier v2 set)

// The tables in use; tests may point them at tables of their own.
extern const ReleaseRow* ReleaseTable;
extern int ReleaseTableCount;
extern const CostumeRow* CostumePackDigests;  // CostumeRowCount + CostumeAltCount rows

// Set by ClassifyCostumesZip: the zip holds the earlier build of the v2 set, and the
// reason of a -1 result (a path, or a description of the fault).
extern int CostumeEarlierV2;
extern char CostumeReason[260];

// The row to use for costume row i (0..8): its alternative when the earlier v2 set
// was found and i is 5..7.
const CostumeRow* CostumeRowFor(int row);

// Length of the open zip's top folder (up to and including the first "/" of the first
// entry's name, when every kept entry begins with it), else 0.
size_t ZipTopFolderLength();

// On the open zip, with the first prefixLength bytes of every name skipped: 1 classic
// set, 2 v2 set, 3 both, 4 particles, 0 not a costumes zip, -1 a costumes zip with a
// fault (CostumeReason says which).
int ClassifyCostumesZip(size_t prefixLength);

// The reason of a zip that holds nothing of the suite.
constexpr char NotSuiteZipText[] = "Not a Ostrel zip.";

// Card index 0..5, or -1 with the reason in label (RecognizeLabelCapacity characters).
// Opens and closes the zip itself.
int RecognizeZip(const wchar_t* path, wchar_t* label, int* official);

// 1 when some entry's last path element equals name without regard to case, else 0
// (also when the zip cannot be opened). Opens and closes the zip itself.
int ZipContainsFile(const wchar_t* path, const char* name);
// 1 when the zip holds name (any case) where a component's files are taken from: its
// root after the top folder, or its "scripts/" folder; else 0 (also when the zip cannot
// be opened). Opens and closes the zip itself.
int ZipHoldsComponentFile(const wchar_t* path, const char* name);
