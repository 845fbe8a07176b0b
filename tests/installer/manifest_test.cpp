// The strict reader of "manifest.json".
#include <gtest/gtest.h>

#include <string>

#include "installer/recognize/manifest.h"

namespace {

// 64 hexadecimal characters, the length of a SHA-256 digest in hex.
const std::string Digest(64, 'a');

// One "path": {body} member of the files object; Manifest wraps the members with format veskpack/1
// and name Stages, inserting more before files.
std::string File(const std::string& path, const std::string& body) { return "\"" + path + "\": {" + body + "}"; }

std::string Manifest(const std::string& files, const std::string& more = "") {
  return "{\"format\": \"veskpack/1\", \"name\": \"Stages\"" + more + ", \"files\": {" + files + "}}";
}

std::string GoodFile(const std::string& path = "maps/a.kvsd") {
  return File(path, "\"sha256\": \"" + Digest + "\", \"size\": 12");
}

struct ManifestCase {
  const char* what;
  std::string text;
  const wchar_t* error;
};

// levels opening brackets, then as many closing ones, e.g. Nested(2) is [[]].
std::string Nested(int levels) { return std::string(size_t(levels), '[') + std::string(size_t(levels), ']'); }

std::vector<ManifestCase> Cases() {
  const std::string upper(64, 'A');
  // Each case's expected error text; nullptr means ParseManifest accepts the text.
  const wchar_t* entry = L"manifest.json: bad file entry.";
  const wchar_t* invalid = L"manifest.json is not valid.";
  // Sizes must be whole, non-negative and at most 536870912 (2^29), with 1e3 read as 1000; digests
  // must be exactly 64 hex characters of either case; paths take only the shown escapes and
  // printable ASCII, up to 259 characters; unknown members of any kind are skipped to 16 levels of
  // nesting.
  return {
      {"valid", Manifest(GoodFile() + ", " + GoodFile("maps/b.kvsd")), nullptr},
      {"whitespace of four kinds", "\r\n\t {\"format\":\"veskpack/1\",\"files\":{" + GoodFile() + "}}\n", nullptr},
      {"text after the closing brace is not read", Manifest(GoodFile()) + " garbage", nullptr},
      {"size 1.5", Manifest(File("maps/a", "\"sha256\": \"" + Digest + "\", \"size\": 1.5")), entry},
      {"size -1", Manifest(File("maps/a", "\"sha256\": \"" + Digest + "\", \"size\": -1")), entry},
      {"size 536870913", Manifest(File("maps/a", "\"sha256\": \"" + Digest + "\", \"size\": 536870913")), entry},
      {"size 536870912", Manifest(File("maps/a", "\"sha256\": \"" + Digest + "\", \"size\": 536870912")), nullptr},
      {"size 1e3", Manifest(File("maps/a", "\"sha256\": \"" + Digest + "\", \"size\": 1e3")), nullptr},
      {"size missing", Manifest(File("maps/a", "\"sha256\": \"" + Digest + "\"")), entry},
      {"size not a number", Manifest(File("maps/a", "\"sha256\": \"" + Digest + "\", \"size\": \"12\"")), entry},
      {"upper-case digest", Manifest(File("maps/a", "\"sha256\": \"" + upper + "\", \"size\": 1")), nullptr},
      {"digest of 63", Manifest(File("maps/a", "\"sha256\": \"" + Digest.substr(1) + "\", \"size\": 1")), entry},
      {"digest of 65", Manifest(File("maps/a", "\"sha256\": \"" + Digest + "a\", \"size\": 1")), entry},
      {"digest not hexadecimal", Manifest(File("maps/a", "\"sha256\": \"" + Digest.substr(1) + "g\", \"size\": 1")), entry},
      {"\\n escape in a path", Manifest(GoodFile("maps/a\\nb")), entry},
      {"allowed escapes in a path", Manifest(GoodFile("maps\\/a\\\\b\\\"c\\u0041")), nullptr},
      {"\\u of a control character", Manifest(GoodFile("maps/\\u001f")), entry},
      {"byte above 126", Manifest(GoodFile("maps/\xC3\xA9")), entry},
      {"path of 259", Manifest(GoodFile(std::string(259, 'p'))), nullptr},
      {"path of 260", Manifest(GoodFile(std::string(260, 'p'))), entry},
      {"empty file object", Manifest(File("maps/a", "")), entry},
      {"file value not an object", Manifest("\"maps/a\": 12"), entry},
      {"unknown file member skipped", Manifest(File("maps/a", "\"note\": [1, {\"x\": null}], \"sha256\": \"" + Digest + "\", \"size\": 0")), nullptr},
      {"file key of 32", Manifest(File("maps/a", "\"" + std::string(32, 'k') + "\": 1, \"sha256\": \"" + Digest + "\", \"size\": 0")), entry},
      {"nesting of 16 levels in an unknown member", Manifest(GoodFile(), ", \"x\": " + Nested(16)), nullptr},
      {"nesting of 17 levels in an unknown member", Manifest(GoodFile(), ", \"x\": " + Nested(17)), invalid},
      {"unknown members of every kind", Manifest(GoodFile(), ", \"t\": true, \"f\": false, \"n\": null, \"o\": {}, \"a\": [], \"d\": -2.5e3"), nullptr},
      {"bad literal", Manifest(GoodFile(), ", \"t\": tru"), invalid},
      {"not an object", "[" + Manifest(GoodFile()) + "]", invalid},
      {"missing comma", "{\"format\": \"veskpack/1\" \"files\": {" + GoodFile() + "}}", invalid},
      {"unclosed", "{\"format\": \"veskpack/1\", \"files\": {" + GoodFile() + "}", invalid},
      {"files not an object", "{\"format\": \"veskpack/1\", \"files\": []}", invalid},
      {"format of 32", "{\"format\": \"" + std::string(32, 'f') + "\"}", invalid},
      {"name of 64", Manifest(GoodFile(), ", \"name\": \"" + std::string(64, 'n') + "\""), L"manifest.json: bad pack name."},
      {"name not a string", Manifest(GoodFile(), ", \"name\": 5"), L"manifest.json: bad pack name."},
      {"wrong format", "{\"format\": \"veskpack/2\", \"files\": {" + GoodFile() + "}}", L"Unknown pack format (veskpack/1 expected)."},
      {"no format", "{\"files\": {" + GoodFile() + "}}", L"Unknown pack format (veskpack/1 expected)."},
      {"no files", "{\"format\": \"veskpack/1\", \"files\": {}}", L"The pack is empty."},
      {"empty object", "{}", L"Unknown pack format (veskpack/1 expected)."},
      {"empty text", "", invalid},
  };
}

TEST(Manifest, EachCaseGivesItsResult) {
  for (const ManifestCase& c : Cases()) {
    // ParseManifest returns nullptr on success or a fixed error string; the rows are freed after
    // each case.
    EXPECT_STREQ(ParseManifest(c.text.c_str()), c.error) << c.what;
    FreePackFiles();
  }
}

TEST(Manifest, ValuesAreKeptAsWritten) {
  // Members come in any order and may repeat: name and files appear twice each, and size comes
  // before sha256.
  const std::string text = "{\"name\": \"First\", \"format\": \"veskpack/1\", \"files\": {" +
                           File("maps/A b.kvsd", "\"size\": 7, \"sha256\": \"" + std::string(64, 'F') + "\"") +
                           "}, \"name\": \"Second\", \"files\": {" + GoodFile("Tarn-StageSlots/x") + "}}";
  ASSERT_EQ(ParseManifest(text.c_str()), nullptr);
  EXPECT_STREQ(PackName, "Second") << "a repeated name replaces the earlier one";
  EXPECT_STREQ(PackFormat, "veskpack/1");
  ASSERT_EQ(PackFileCount, 2) << "a repeated files object adds rows";
  EXPECT_STREQ(PackFiles[0].path, "maps/A b.kvsd");
  // Digests are stored lower-case even when written upper-case; paths keep their case and spaces.
  EXPECT_STREQ(PackFiles[0].sha256, std::string(64, 'f').c_str());
  EXPECT_EQ(PackFiles[0].size, 7);
  EXPECT_STREQ(PackFiles[1].path, "Tarn-StageSlots/x");
  EXPECT_EQ(PackFiles[1].size, 12);
  FreePackFiles();
  EXPECT_EQ(PackFiles, nullptr);
}

TEST(Manifest, MissingNameBecomesPack) {
  // A missing name and an empty name both become pack.
  ASSERT_EQ(ParseManifest(("{\"format\": \"veskpack/1\", \"files\": {" + GoodFile() + "}}").c_str()), nullptr);
  EXPECT_STREQ(PackName, "pack");
  ASSERT_EQ(ParseManifest(("{\"format\": \"veskpack/1\", \"name\": \"\", \"files\": {" + GoodFile() + "}}").c_str()), nullptr);
  EXPECT_STREQ(PackName, "pack");
  FreePackFiles();
}

TEST(Manifest, AtMost4096Files) {
  std::string files;
  // 4096 rows parse; a 4097th gives an error while the count stays at 4096, so rows read before
  // the limit remain until FreePackFiles.
  for (int i = 0; i < 4096; ++i) files += (i ? ", " : "") + GoodFile("maps/" + std::to_string(i));
  ASSERT_EQ(ParseManifest(Manifest(files).c_str()), nullptr);
  EXPECT_EQ(PackFileCount, 4096);
  files += ", " + GoodFile("maps/last");
  EXPECT_STREQ(ParseManifest(Manifest(files).c_str()), L"Too many files in the pack.");
  EXPECT_EQ(PackFileCount, 4096);
  FreePackFiles();
}

TEST(Manifest, JsonPiecesAdvanceTheCursor) {
  const char* text = "  \"ab\\u0043\" rest";
  const char* cursor = text;
  char buffer[8];
  ASSERT_EQ(JsonReadString(&cursor, buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "abC");
  EXPECT_STREQ(cursor, " rest");
  cursor = "\"12345678\"";
  EXPECT_EQ(JsonReadString(&cursor, buffer, sizeof buffer), 0) << "capacity characters or more";
  cursor = "{\"a\": [1, 2, {\"b\": \"c\"}]}, next";
  // Skips a whole nested value and stops at the comma after it; a starting depth past JsonMaxDepth
  // fails even for a plain number.
  ASSERT_EQ(JsonSkipValue(&cursor, 1), 1);
  EXPECT_STREQ(cursor, ", next");
  cursor = "1";
  EXPECT_EQ(JsonSkipValue(&cursor, JsonMaxDepth + 1), 0);
}

}  // namespace
