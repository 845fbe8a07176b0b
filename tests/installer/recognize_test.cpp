// Recognition of zips by their contents, the costume classifier and the digest helpers.
#include <gtest/gtest.h>

#include <string>

#include "installer/recognize/manifest.h"
#include "installer/recognize/recognize.h"
#include "installer/zip/sha256.h"
#include "installer/zip/zip_reader.h"
#include "zip_builder.h"

namespace {

// The Sha256 test expects this digest from Sha256Buffer of the three bytes "abc". The recognition
// cases give their main files that content, so each expected label can be written out in advance.
constexpr char AbcDigest[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// The digest the tests expect from zero bytes of input: from a buffer, from an empty file, and
// from a context finished with no data.
constexpr char EmptyDigest[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// One RecognizeZip outcome. card is the recognized kind, or -1 when the zip is not recognized;
// label is the text written to the caller's buffer; official is the flag written through the out
// pointer.
struct Recognized {
  int card;
  std::wstring label;
  int official;
};

// Writes the zip to a temp file and runs RecognizeZip on that path. official starts at -7, a value
// no case expects, so every case also checks that the flag is written on success and on failure
// alike.
Recognized Recognize(const std::string& zip) {
  const std::wstring path = WriteTempFile(L"recognize.zip", zip);
  wchar_t label[RecognizeLabelCapacity];
  int official = -7;
  const int card = RecognizeZip(path.c_str(), label, &official);
  return {card, label, official};
}

// Builds a veskpack/1 manifest listing maps/0 through maps/(files-1), each with a 64-zero digest
// and size 1. name is spliced in raw, so callers pass it with its leading comma. Manifest("", 2),
// for example, lists maps/0 and maps/1, and its expected label reports 2 files.
std::string Manifest(const std::string& name, int files) {
  std::string text = "{\"format\": \"veskpack/1\"" + name + ", \"files\": {";
  for (int i = 0; i < files; ++i)
    text += (i ? ", \"maps/" : "\"maps/") + std::to_string(i) + "\": {\"sha256\": \"" + std::string(64, '0') + "\", \"size\": 1}";
  return text + "}}";
}

// Entries that claim a size without carrying the bytes: the classifier reads sizes only.
RawEntry Sized(const std::string& name, uint64_t size) {
  // The entry holds no bytes. MakeZip writes the given size into both headers while the data stays
  // empty, so only the directory's sizes mean anything.
  RawEntry e = StoredEntry(name, "");
  e.compressed = e.uncompressed = int64_t(size);
  return e;
}

// The four files of the 990015 set, at the sizes the classifier accepts. top prefixes every path
// to build a shared top folder. bcm lets one case change that file's size, as with 181 instead of
// 180.
std::vector<RawEntry> ClassicSet(const std::string& top = "", uint64_t bcm = 180) {
  return {Sized(top + "DLC/990015/990015.bcm", bcm), Sized(top + "DLC/990015/data/990015.bin", 6202),
          Sized(top + "DLC/990015/data/990015.blp", 2016), Sized(top + "DLC/990015/data/990015.lnk", 171933696)};
}

// The 990016 set in one of two builds. The bcm file is 542 bytes in both, while the bin, blp and
// lnk sizes differ, so the classifier must pick one build from the sizes it finds.
std::vector<RawEntry> V2Set(bool earlier) {
  return {Sized("DLC/990016/990016.bcm", 542), Sized("DLC/990016/data/990016.bin", earlier ? 35186 : 50006),
          Sized("DLC/990016/data/990016.blp", earlier ? 18496 : 26296),
          Sized("DLC/990016/data/990016.lnk", earlier ? 2355961856ull : 2361368576ull)};
}

// Appends b to a copy of a; a is taken by value, so the caller's list is untouched.
std::vector<RawEntry> Plus(std::vector<RawEntry> a, const std::vector<RawEntry>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One table row. what names the case in failure messages, entries go to MakeZip, and the last
// three fields are the expected Recognized values.
struct RecognizeCase {
  const char* what;
  std::vector<RawEntry> entries;
  int card;
  std::wstring label;
  int official;
};

std::vector<RecognizeCase> Cases() {
  // Every unofficial main file below contains "abc", so its label carries the first eight hex
  // digits of AbcDigest.
  const std::wstring unofficialAbc = L"Unofficial build (ba7816bf)";
  // At this size common.lnk is the particle file. Alone it is card 5; beside a costume set it
  // makes the costumes zip fail.
  const RawEntry particles = Sized("common.lnk", 282050560);
  // A main file whose stored CRC of 1 does not match its content, so recognition reports the CRC
  // error instead of a card.
  RawEntry brokenTools = StoredEntry("VeskTools.asi", "abc");
  brokenTools.setCrc = true;
  brokenTools.crc = 1;
  // A valid one-file manifest with a wrong CRC: the manifest is found but cannot be read, and that
  // case has its own label.
  RawEntry brokenManifest = StoredEntry("manifest.json", Manifest("", 1));
  brokenManifest.setCrc = true;
  brokenManifest.crc = 1;
  // Cards as these cases show them: 0 tools, 1 rollback, 2 extra, 3 stage pack, 4 costumes, 5
  // particles, -1 not recognized. VeskTools wins over VeskRollback and over an invalid manifest.
  // The Backer module is the one hashed, not VeskExtra.asi. In the costumes zips an unknown file
  // is reported before the particles conflict.
  return {
      {"tools at the root", {StoredEntry("VeskTools.asi", "abc"), StoredEntry("readme.txt", "r")}, 0, unofficialAbc, 0},
      {"tools in scripts of any case", {DeflatedEntry("SCRIPTS/vesktools.ASI", "abc")}, 0, unofficialAbc, 0},
      {"rollback in scripts inside one top folder",
       {StoredEntry("Pack v1/README.txt", "x"), StoredEntry("Pack v1/scripts/VeskRollback.asi", "abc")}, 1, unofficialAbc, 0},
      {"rollback beside a second top folder",
       {StoredEntry("Pack v1/scripts/VeskRollback.asi", "abc"), StoredEntry("Other/x.txt", "x")}, -1, L"Not a Ostrel zip.", 0},
      {"rollback two folders down", {StoredEntry("a/b/VeskRollback.asi", "abc"), StoredEntry("x.txt", "")}, -1,
       L"Not a Ostrel zip.", 0},
      {"extra by its supporters' edition",
       {StoredEntry("VeskExtra.asi", "plain"), StoredEntry("scripts/VeskExtra-Backer.asi", "abc")}, 2, unofficialAbc, 0},
      {"older extra module names", {StoredEntry("VozoroZudozivu.asi", "abc")}, 2, unofficialAbc, 0},
      {"tools wins over rollback", {StoredEntry("VeskRollback.asi", "r"), StoredEntry("VeskTools.asi", "abc")}, 0,
       unofficialAbc, 0},
      {"main file damaged", {brokenTools}, -1, L"The zip is damaged (CRC error).", 0},
      {"stage pack", {StoredEntry("manifest.json", Manifest(", \"name\": \"Night\"", 3)), StoredEntry("maps/0", "a")}, 3,
       L"Stage pack \"Night\", 3 files", 1},
      {"stage pack without a name", {DeflatedEntry("manifest.json", Manifest("", 2))}, 3, L"Stage pack \"pack\", 2 files", 1},
      {"manifest in a top folder", {StoredEntry("top/manifest.json", Manifest("", 1))}, -1, L"Not a Ostrel zip.", 0},
      {"invalid manifest", {StoredEntry("manifest.json", "{\"format\": 1}")}, -1, L"manifest.json is not valid.", 0},
      {"invalid manifest beside VeskTools", {StoredEntry("manifest.json", "{"), StoredEntry("VeskTools.asi", "abc")}, 0,
       unofficialAbc, 0},
      {"manifest that cannot be read", {brokenManifest}, -1, L"Cannot read manifest.json.", 0},
      {"nothing known", {StoredEntry("notes.txt", "n")}, -1, L"Not a Ostrel zip.", 0},
      {"classic costumes", ClassicSet(), 4, L"PS4 costumes: classic costumes (990015)", 1},
      {"classic costumes in a top folder", ClassicSet("Costumes/"), 4, L"PS4 costumes: classic costumes (990015)", 1},
      {"both sets with a manifest", Plus(Plus(ClassicSet(), V2Set(false)), {StoredEntry("manifest.json", "{}")}), 4,
       L"PS4 costumes: classic costumes (990015), v2 costumes (990016)", 1},
      {"earlier v2 set", V2Set(true), 4, L"PS4 costumes: v2 costumes (990016)", 1},
      {"particles", {particles}, 5, L"PS4 costume particles: common.lnk", 1},
      {"particles with costumes", Plus(ClassicSet(), {particles}), -1,
       L"Costumes zip not recognized (particles must be in their own zip).", 0},
      {"costumes with a text file", Plus(Plus(ClassicSet(), {particles}), {StoredEntry("notes.txt", "")}), -1,
       L"Costumes zip not recognized (unknown file in the costumes zip).", 0},
      {"costume file of 181 bytes", ClassicSet("", 181), -1, L"Costumes zip not recognized (DLC/990015/990015.bcm).", 0},
      {"costume file missing", {ClassicSet()[0], ClassicSet()[1], ClassicSet()[3]}, -1,
       L"Costumes zip not recognized (DLC/990015/data/990015.blp).", 0},
      {"v2 set of mixed builds",
       {V2Set(false)[0], V2Set(true)[1], V2Set(true)[2], V2Set(false)[3]}, -1,
       L"Costumes zip not recognized (DLC/990016/data/990016.bin).", 0},
  };
}

// Each case gets a freshly built temp zip. The last check requires RecognizeZip to close what it
// opened, so that ZipEntryCount is back to 0.
TEST(RecognizeZip, EachZipGetsItsCardAndLabel) {
  for (const RecognizeCase& c : Cases()) {
    const Recognized r = Recognize(MakeZip(c.entries));
    EXPECT_EQ(r.card, c.card) << c.what;
    EXPECT_EQ(r.label, c.label) << c.what;
    EXPECT_EQ(r.official, c.official) << c.what;
    EXPECT_EQ(ZipEntryCount, 0u) << c.what << ": the zip is closed";
  }
}

// 21 bytes is too small to be a zip, so the reader's open error is passed through unchanged as the
// label.
TEST(RecognizeZip, ReaderErrorsBecomeTheLabel) {
  const Recognized r = Recognize(std::string(21, 'x'));
  EXPECT_EQ(r.card, -1);
  EXPECT_EQ(r.label, L"Not a supported zip (too small, or over 16 GB).");
}

// Swaps the global release table for two rows and puts the shipped one back at the end. EXPECT
// checks do not leave the test early, so the restore is reached even when a check fails.
TEST(RecognizeZip, OfficialReleasesAreFoundByCardAndDigest) {
  const ReleaseRow table[] = {
      {CardRollback, "VeskRollback.asi", AbcDigest, "0.8"},
      {CardExtra, "VeskExtra-Backer.asi", AbcDigest, "1.3.1 (Backer)"},
  };
  const ReleaseRow* shipped = ReleaseTable;
  const int shippedCount = ReleaseTableCount;
  ReleaseTable = table;
  ReleaseTableCount = 2;
  // VeskExtra.asi matches the CardExtra row by digest, even though that row names
  // VeskExtra-Backer.asi.
  Recognized r = Recognize(MakeZip({StoredEntry("VeskExtra.asi", "abc")}));
  EXPECT_EQ(r.card, 2);
  EXPECT_EQ(r.label, L"Official release 1.3.1 (Backer)") << "the main-file column is not compared";
  EXPECT_EQ(r.official, 1);
  // Same digest, but no row has card 0, so the build counts as unofficial.
  r = Recognize(MakeZip({StoredEntry("VeskTools.asi", "abc")}));
  EXPECT_EQ(r.label, L"Unofficial build (ba7816bf)") << "the card must match too";
  EXPECT_EQ(r.official, 0);
  ReleaseTable = shipped;
  ReleaseTableCount = shippedCount;
}

// Pads the manifest with spaces to exactly bytes, then deflates it at level 9. The uncompressed
// size reaches the limit while the zip stays small.
std::string StagePackWithManifestOf(size_t bytes) {
  std::string text = Manifest("", 1);
  text.resize(bytes, ' ');  // whitespace after the closing brace is never read
  return MakeZip({DeflatedEntry("manifest.json", text, 9)});
}

TEST(RecognizeZip, ManifestSizeLimitIsOneMebibyte) {
  // At ManifestMaxBytes the pack is still recognized. One byte more gives the not-recognized label
  // rather than the not-valid one.
  EXPECT_EQ(Recognize(StagePackWithManifestOf(ManifestMaxBytes)).card, 3);
  const Recognized over = Recognize(StagePackWithManifestOf(ManifestMaxBytes + 1));
  EXPECT_EQ(over.card, -1);
  EXPECT_EQ(over.label, L"Not a Ostrel zip.");
}

// Classifies zips opened straight from memory. Both builds return 2, and CostumeEarlierV2 together
// with CostumeRowFor show which build's rows were chosen.
TEST(Classifier, EarlierV2FlagPicksTheAlternativeRows) {
  const std::string zip = MakeZip(V2Set(true));
  ASSERT_EQ(ZipOpenMemory(zip.data(), zip.size()), nullptr);
  EXPECT_EQ(ClassifyCostumesZip(0), 2);
  EXPECT_EQ(CostumeEarlierV2, 1);
  // The first lookup gives the earlier build's size, 2355961856. The second gives 542, the bcm
  // size shared by both builds.
  EXPECT_EQ(CostumeRowFor(7)->size, 2355961856ull);
  EXPECT_EQ(CostumeRowFor(4)->size, 542u);
  ZipClose();
  const std::string current = MakeZip(V2Set(false));
  ASSERT_EQ(ZipOpenMemory(current.data(), current.size()), nullptr);
  EXPECT_EQ(ClassifyCostumesZip(0), 2);
  EXPECT_EQ(CostumeEarlierV2, 0);
  EXPECT_EQ(CostumeRowFor(7)->size, 2361368576ull);
  ZipClose();
}

// "topx/d" begins with the same letters but lies outside "top/", so there is no top folder. In the
// second zip every entry lies under "top/", and the length counts its slash: 4.
TEST(Classifier, TopFolderNeedsEveryEntryUnderIt) {
  const std::string zip = MakeZip({StoredEntry("top/a", ""), StoredEntry("top/b/c", ""), StoredEntry("topx/d", "")});
  ASSERT_EQ(ZipOpenMemory(zip.data(), zip.size()), nullptr);
  EXPECT_EQ(ZipTopFolderLength(), 0u);
  ZipClose();
  const std::string one = MakeZip({StoredEntry("top/", ""), StoredEntry("top/a", ""), StoredEntry("top/b/c", "")});
  ASSERT_EQ(ZipOpenMemory(one.data(), one.size()), nullptr);
  EXPECT_EQ(ZipTopFolderLength(), 4u);
  ZipClose();
}

// Compares the last path element of each entry without case, so the deep upper-case name counts
// and a different name does not. A missing zip gives 0 rather than an error, and the call leaves
// no zip open.
TEST(ZipContainsFile, LastPathElementWithoutCase) {
  const std::wstring path = WriteTempFile(L"contains.zip", MakeZip({StoredEntry("x/scripts/VESKEXTRA-backer.asi", "")}));
  EXPECT_EQ(ZipContainsFile(path.c_str(), "VeskExtra-Backer.asi"), 1);
  EXPECT_EQ(ZipContainsFile(path.c_str(), "VeskExtra.asi"), 0);
  EXPECT_EQ(ZipContainsFile(L"Z:\\no\\such.zip", "VeskExtra.asi"), 0);
  EXPECT_EQ(ZipEntryCount, 0u);
}

// Buffer and file digests must agree for "abc" and for empty input. A file that cannot be opened
// returns 0.
TEST(Sha256, KnownDigestsOfFilesAndBuffers) {
  char out[Sha256HexCapacity];
  ASSERT_EQ(Sha256Buffer("abc", 3, out), 1);
  EXPECT_STREQ(out, AbcDigest);
  ASSERT_EQ(Sha256Buffer("", 0, out), 1);
  EXPECT_STREQ(out, EmptyDigest);
  ASSERT_EQ(Sha256File(WriteTempFile(L"abc.bin", "abc").c_str(), out), 1);
  EXPECT_STREQ(out, AbcDigest);
  ASSERT_EQ(Sha256File(WriteTempFile(L"empty.bin", "").c_str(), out), 1);
  EXPECT_STREQ(out, EmptyDigest);
  EXPECT_EQ(Sha256File(L"Z:\\no\\such\\file.bin", out), 0);
}

TEST(Sha256, FileInPiecesEqualsOneBuffer) {
  // 196731 bytes of seeded data, three 64 KiB spans plus 123. The digest of the file must equal
  // the digest of the same bytes as one buffer.
  const std::string data = RandomBytes(3 * 65536 + 123, 5);
  char whole[Sha256HexCapacity], file[Sha256HexCapacity];
  ASSERT_EQ(Sha256Buffer(data.data(), data.size(), whole), 1);
  ASSERT_EQ(Sha256File(WriteTempFile(L"pieces.bin", data).c_str(), file), 1);
  EXPECT_STREQ(file, whole);
  // Begin followed directly by FinishHex gives the empty-input digest. Begin sets ctx.hash, and
  // finishing leaves ctx.provider null.
  Sha256Context ctx;
  ASSERT_EQ(Sha256Begin(&ctx), 1);
  EXPECT_NE(ctx.hash, nullptr);
  char chained[Sha256HexCapacity];
  ASSERT_EQ(Sha256FinishHex(&ctx, chained), 1);
  EXPECT_STREQ(chained, EmptyDigest);
  EXPECT_EQ(ctx.provider, nullptr);
}

}  // namespace
