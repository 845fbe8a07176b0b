// The zip reader against zips of independent tools and hand-made records.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "installer/zip/heap_block.h"
#include "installer/zip/zip_reader.h"
#include "zip_builder.h"

namespace {

// Each byte becomes one wide character, so only ASCII paths come through as written.
std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Paths are rooted at the folder named by VESK_INSTALLER_FIXTURES.
std::wstring Fixture(const std::string& name) {
  std::string path = std::string(VESK_INSTALLER_FIXTURES) + "/" + name;
  return Widen(path);
}

// The names listed in names.txt, one per line, with empty lines skipped. If the file cannot be
// read the list is empty, and the size check in the tool test fails.
std::vector<std::string> FixtureNames() {
  bool ok = false;
  std::istringstream lines(ReadWholeFile(Fixture("names.txt"), &ok));
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) names.push_back(line);
  return names;
}

// Returns the entry's bytes, or "<missing>" or "<failed>" so that a mismatch shows which step went
// wrong. The buffer has one byte past the data, which must be NUL, and it is released with
// HeapBlockFree.
std::string Extract(const char* name) {
  const ZipEntry* entry = ZipFindEntry(name);
  if (!entry) return "<missing>";
  uint8_t* bytes = ZipExtractEntry(entry);
  if (!bytes) return "<failed>";
  std::string s(reinterpret_cast<char*>(bytes), size_t(entry->uncompressedSize));
  EXPECT_EQ(bytes[entry->uncompressedSize], 0) << "a NUL follows the data";
  HeapBlockFree(bytes);
  return s;
}

// Seven zips made by external tools from the same six source files, covering stored, three Deflate
// levels, streamed entries and Zip64. Each entry must match its source byte for byte. Folder
// entries in these zips are dropped, so the count equals the six names.
TEST(ZipReaderTools, EveryEntryOfEveryToolEqualsItsSource) {
  const std::vector<std::string> names = FixtureNames();
  ASSERT_EQ(names.size(), 6u);
  for (const char* zip : {"python-deflate-1.zip", "python-deflate-6.zip", "python-deflate-9.zip", "python-stored.zip",
                          "infozip-9.zip", "infozip-streamed.zip", "infozip-zip64.zip"}) {
    SCOPED_TRACE(zip);
    ASSERT_EQ(ZipOpen(Fixture(zip).c_str()), nullptr);
    EXPECT_EQ(ZipEntryCount, names.size()) << "folder entries are not kept";
    for (const std::string& name : names) {
      bool ok = false;
      const std::string expected = ReadWholeFile(Fixture("src/" + name), &ok);
      ASSERT_TRUE(ok) << name;
      const std::string got = Extract(name.c_str());
      EXPECT_EQ(got.size(), expected.size()) << name;
      EXPECT_TRUE(got == expected) << name << " differs";
    }
    ZipClose();
  }
}

// Confirms that the fixtures really contain a Zip64 end record and data-descriptor signatures, so
// the test above exercises those forms.
TEST(ZipReaderTools, TheToolsMadeTheFormsUnderTest) {
  bool ok = false;
  const std::string zip64 = ReadWholeFile(Fixture("infozip-zip64.zip"), &ok);
  EXPECT_NE(zip64.find(std::string("PK\x06\x06", 4)), std::string::npos) << "Zip64 end record";
  ASSERT_EQ(ZipOpen(Fixture("infozip-zip64.zip").c_str()), nullptr);
  ZipClose();
  const std::string streamed = ReadWholeFile(Fixture("infozip-streamed.zip"), &ok);
  EXPECT_NE(streamed.find(std::string("PK\x07\x08", 4)), std::string::npos) << "data descriptors";
}

// ZipClose after a failed open still leaves no entries.
TEST(ZipReaderFile, MissingFileCannotBeOpened) {
  EXPECT_STREQ(ZipOpen(L"Z:\\no\\such\\folder\\missing.zip"), L"Cannot open the zip.");
  ZipClose();
  EXPECT_EQ(ZipEntryCount, 0u);
}

struct OpenCase {
  const char* what;
  std::string bytes;
  const wchar_t* error;  // null: opens
};

// Overrides the central sizes; -1 keeps the real ones.
RawEntry Named(RawEntry e, int64_t compressed, int64_t uncompressed) {
  e.compressed = compressed;
  e.uncompressed = uncompressed;
  return e;
}

std::vector<OpenCase> OpenCases() {
  const RawEntry file = StoredEntry("a.txt", "hello");
  std::vector<OpenCase> cases;
  // 21 bytes is one short of the 22-byte end record, the smallest zip. An empty but well-formed
  // zip is still rejected as damaged.
  cases.push_back({"21-byte file", std::string(21, 'P'), L"Not a supported zip (too small, or over 16 GB)."});
  cases.push_back({"empty zip of 22 bytes", MakeZip({}), L"Damaged zip."});
  cases.push_back({"no end record", RandomBytes(5000, 3), L"Not a zip file."});
  {
    ZipLayout layout;
    // The largest comment puts the end record 22 + 65535 = 65557 bytes from the end, where it is
    // still found.
    layout.comment = std::string(65535, 'c');
    cases.push_back({"65535-byte comment", MakeZip({file}, layout), nullptr});
    layout.trailing = "x";  // the record now starts 65558 bytes before the end
    cases.push_back({"end record out of reach", MakeZip({file}, layout), L"Not a zip file."});
  }
  {
    // A Zip64 entry whose sizes and offset come only from the central extra field.
    RawEntry e = StoredEntry("big.bin", "zip64 sizes");
    e.zip64 = true;
    cases.push_back({"Zip64 sizes from the extra field", MakeZip({e}), nullptr});
    e.zip64FieldBytes = 16;  // needs 24: uncompressed, compressed, offset
    cases.push_back({"short Zip64 field", MakeZip({e}), L"Damaged zip."});
    e.zip64FieldBytes = 0;
    cases.push_back({"empty Zip64 field", MakeZip({e}), L"Damaged zip."});
    // Only a 4-byte tag-10 field is present, so the 0xFFFFFFFF values have no Zip64 field to
    // resolve them.
    RawEntry other = StoredEntry("big.bin", "x");
    other.zip64 = true;
    other.zip64FieldBytes = -1;
    other.extra = std::string("\x0A\x00\x04\x00" "abcd", 8);
    cases.push_back({"no Zip64 field", MakeZip({other}), L"Damaged zip."});
    other.extra = std::string("\x0A\x00\x08\x00" "abcd", 8);  // claims 8 bytes, 4 remain
    cases.push_back({"extra field past the area", MakeZip({other}), L"Damaged zip."});
    other.extra = std::string("\x01\x00", 2);  // a cut field header
    cases.push_back({"cut extra header", MakeZip({other}), L"Damaged zip."});
  }
  {
    RawEntry e = file;
    e.method = 14;
    // One unsupported entry beside a good one fails the whole open.
    cases.push_back({"method 14", MakeZip({file, e}), L"Zip compression method not supported (use Deflate)."});
    e = file;
    // Flag bit 0 is the zip encryption bit.
    e.flags = 1;
    cases.push_back({"encryption bit", MakeZip({e}), L"Encrypted zip: not supported."});
    // A 259-byte name opens and a 260-byte one does not. An empty name gets the same message.
    cases.push_back({"name of 260 bytes", MakeZip({StoredEntry(std::string(260, 'n'), "x")}), L"File name too long in the zip."});
    cases.push_back({"name of 259 bytes", MakeZip({StoredEntry(std::string(259, 'n'), "x")}), nullptr});
    cases.push_back({"empty name", MakeZip({StoredEntry("", "x")}), L"File name too long in the zip."});
    // A folder name ending in / must not carry data. A zip made only of folders opens.
    cases.push_back({"folder with data", MakeZip({StoredEntry("dir/", "x")}), L"Damaged zip."});
    cases.push_back({"only folders", MakeZip({StoredEntry("a/", ""), StoredEntry("a/b/", "")}), nullptr});
  }
  {
    ZipLayout layout;
    layout.entryCount = 2;  // one more than the directory holds
    cases.push_back({"directory shorter than announced", MakeZip({file}, layout), L"Damaged zip."});
    // The Zip64 record announces 4097 entries against one in the directory.
    layout.entryCount = 4097;
    layout.zip64End = true;
    cases.push_back({"4097 entries", MakeZip({file}, layout), L"Damaged zip."});
    layout.entryCount = 0;
    // A Zip64 record claiming 0 entries is rejected, even though the directory holds one.
    cases.push_back({"Zip64 with 0 entries", MakeZip({file}, layout), L"Damaged zip."});
    layout.entryCount = -1;
    cases.push_back({"Zip64 end record", MakeZip({file}, layout), nullptr});
    // The locator points 1048576 bytes in, past the end of this 189-byte zip. Offset 1 then lands
    // inside the first local header, where there is no Zip64 signature.
    layout.zip64EndOffset = 1u << 20;
    cases.push_back({"Zip64 end record past the end", MakeZip({file}, layout), L"Damaged zip."});
    layout.zip64EndOffset = 1;
    cases.push_back({"Zip64 end record without its signature", MakeZip({file}, layout), L"Damaged zip."});
  }
  {
    // Here the local record is 30+5+5 = 40 bytes and the directory 46+5 = 51, so the end record
    // starts at 91. Its byte 16 is the low byte of the directory offset: 40 becomes 0xF0 = 240,
    // past the 113-byte file.
    std::string zip = MakeZip({file});
    zip[zip.size() - 22 + 16] = char(0xF0);  // directory offset beyond the file
    cases.push_back({"directory past the end", zip, L"Damaged zip."});
    zip = MakeZip({file});
    // Byte 12 is the low byte of the directory size. 51 + 40 = 91 bytes, counted from offset 40,
    // reach 131, overlapping the end record.
    zip[zip.size() - 22 + 12] += 40;  // the directory runs into the end record
    cases.push_back({"directory size too large", zip, L"Damaged zip."});
  }
  return cases;
}

// Every shape, whether it opens or not, must leave ZipEntries null and ZipEntryCount 0 after
// ZipClose.
TEST(ZipReaderRecords, EachShapeGivesItsText) {
  for (const OpenCase& c : OpenCases()) {
    EXPECT_STREQ(ZipOpenMemory(c.bytes.data(), c.bytes.size()), c.error) << c.what;
    ZipClose();
    EXPECT_EQ(ZipEntries, nullptr);
    EXPECT_EQ(ZipEntryCount, 0u);
  }
}

// The folder entry is dropped and the deflated entry's sizes come from its Zip64 field. The
// largest comment still lets the end record be found.
TEST(ZipReaderRecords, CommentAndZip64ValuesAreRead) {
  ZipLayout layout;
  layout.comment = std::string(65535, 'c');
  RawEntry e = DeflatedEntry("dir/big.bin", WordText(5000, 1));
  e.zip64 = true;
  const std::string zip = MakeZip({StoredEntry("dir/", ""), e}, layout);
  ASSERT_EQ(ZipOpenMemory(zip.data(), zip.size()), nullptr);
  ASSERT_EQ(ZipEntryCount, 1u);
  EXPECT_EQ(ZipEntries[0].uncompressedSize, 5000u);
  EXPECT_EQ(ZipEntries[0].compressedSize, e.data.size());
  EXPECT_EQ(Extract("dir/big.bin"), WordText(5000, 1));
  ZipClose();
}

// Lookup compares the full name with its case. With two "a.txt" entries, the first is returned.
TEST(ZipReaderRecords, FindIsExactAndCaseSensitive) {
  const std::string zip = MakeZip({StoredEntry("A.txt", "upper"), StoredEntry("a.txt", "lower"), StoredEntry("a.txt", "second")});
  ASSERT_EQ(ZipOpenMemory(zip.data(), zip.size()), nullptr);
  EXPECT_EQ(Extract("A.txt"), "upper");
  EXPECT_EQ(Extract("a.txt"), "lower") << "the first entry of a name";
  EXPECT_EQ(ZipFindEntry("a.TXT"), nullptr);
  EXPECT_EQ(ZipFindEntry("a.tx"), nullptr);
  ZipClose();
}

// All eight entries pass the open, and each damaged one fails only at extraction. The faults are
// stored sizes that disagree, Deflate output of the wrong length, a CRC off in bit 0 or bit 31, a
// stated size of 536870913 for one byte of data, and compressed data said to reach 100000 bytes.
TEST(ZipReaderExtract, DamagedEntriesGiveNull) {
  const std::string text = WordText(3000, 2);
  RawEntry crc = StoredEntry("crc", text);
  crc.setCrc = true;
  crc.crc = ZlibCrc(text) ^ 1;
  RawEntry deflatedCrc = DeflatedEntry("deflated-crc", text);
  deflatedCrc.setCrc = true;
  deflatedCrc.crc = ZlibCrc(text) ^ 0x80000000u;
  const RawEntry deflated = DeflatedEntry("d", text);
  RawEntry huge = StoredEntry("huge", "x");
  huge.uncompressed = huge.compressed = 536870913;
  const std::string zip = MakeZip({
      StoredEntry("good", text),
      Named(StoredEntry("stored-sizes", text), 3000, 2999),
      Named(deflated, -1, 2999),   // the stream yields one byte more
      Named(deflated, -1, 3001),   // one byte less
      crc,
      deflatedCrc,
      huge,
      Named(DeflatedEntry("past-end", text), 100000, 3000),
  });
  ASSERT_EQ(ZipOpenMemory(zip.data(), zip.size()), nullptr);
  ASSERT_EQ(ZipEntryCount, 8u);
  uint8_t* good = ZipExtractEntry(&ZipEntries[0]);
  ASSERT_NE(good, nullptr);
  HeapBlockFree(good);
  for (uint32_t i = 1; i < ZipEntryCount; ++i) EXPECT_EQ(ZipExtractEntry(&ZipEntries[i]), nullptr) << i;
  ZipClose();
}

TEST(ZipReaderExtract, LocalHeaderIsCheckedAndItsSizesIgnored) {
  std::string zip = MakeZip({StoredEntry("a", "first"), StoredEntry("b", "second")});
  // Offsets 18 and 22 hold the low bytes of the first local header's compressed and uncompressed
  // sizes. For "first" (5 bytes) both become 0, yet extraction still succeeds from the directory's
  // sizes.
  zip[18] = zip[22] = 0;  // a streamed zip leaves the local sizes 0
  ASSERT_EQ(ZipOpenMemory(zip.data(), zip.size()), nullptr);
  EXPECT_EQ(Extract("a"), "first");
  uint64_t offset = 0;
  ASSERT_EQ(ZipEntryDataOffset(ZipFindEntry("b"), &offset), 1);
  EXPECT_EQ(zip.substr(size_t(offset), 6), "second");
  // Spoiling the first local signature after opening makes a fail at extraction while b still
  // extracts, so each extraction checks its own local header.
  zip[0] = 'X';  // the first local header loses its signature
  EXPECT_EQ(Extract("a"), "<failed>");
  EXPECT_EQ(Extract("b"), "second");
  ZipClose();
}

// A second ZipOpenMemory without ZipClose replaces the first zip's entries.
TEST(ZipReaderExtract, OpeningAnotherZipReplacesTheFirst) {
  const std::string one = MakeZip({StoredEntry("one", "1")});
  const std::string two = MakeZip({StoredEntry("two", "22"), StoredEntry("three", "333")});
  ASSERT_EQ(ZipOpenMemory(one.data(), one.size()), nullptr);
  ASSERT_EQ(ZipOpenMemory(two.data(), two.size()), nullptr);
  EXPECT_EQ(ZipEntryCount, 2u);
  EXPECT_EQ(ZipFindEntry("one"), nullptr);
  EXPECT_EQ(Extract("three"), "333");
  ZipClose();
  EXPECT_EQ(ZipReadAt(0, nullptr, 0), 0) << "nothing open";
}

}  // namespace
