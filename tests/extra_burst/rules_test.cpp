// Each rule of the archive, broken once on the fixture's 214-texture archive: the merge
// refuses with that rule's message and writes nothing. Rows with no message sit just
// inside a limit and merge. Offsets and sizes that would wrap a 32-bit sum or
// difference into range are refused by the rule they break.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "archive_builder.h"
#include "extra/burst/burst_texture.h"
#include "extra/burst/common_merge.h"

namespace {

using namespace vesk::extra;
using vesk::test::Archive;
using vesk::test::BuildArchive;

// K is the texture count of the fixture archive. A merge that passes appends the three generated
// textures, so countAfter reaches K + 3 = 217. Rows that break a texture index use K as the first
// index out of range.
constexpr uint32_t K = 214;

// Each row breaks one rule, or sits at the edge of one, on a freshly built archive.
struct Rule {
  // Names the row in the failure trace.
  const char* what;
  // Edits the archive in place before the merge sees it.
  void (*apply)(Archive&);
  // This is the exact error string expected. A row with both a bad raw base and a bad mirror
  // expects the base message, so the base bound is checked before the mirror.
  const char* message;  // null: merged
};

// Copies an eight-byte tag into the common pool; at() throws on a start offset outside the pool
// instead of writing there.
void Tag(Archive& a, uint32_t at, const char* tag) { std::memcpy(&a.pool.at(at), tag, 8); }
// Gives the pool offset of child-table entry i, at 4 bytes per entry.
uint32_t Child(const Archive& a, uint32_t i) { return a.childTable + 4 * i; }
// The fixture's children: 0 another kind, 1 the LHeader, 2 the TTDM.
constexpr uint32_t kOtherChild = 0, kLHeaderChild = 1, kTtdmChild = 2;
// Record entries are used relative to the TTDH, and offset and size entries relative to the TTDL,
// as the rows add a.ttdh or a.ttdl to an Entry.
uint32_t Entry(uint32_t table, uint32_t k) { return table + 4 * k; }

// Rows are grouped by the message they expect, with a merging row at the edge of a limit. A child
// 8 bytes before the block size S merges where 7 bytes refuses, and an LHeader ending exactly at
// the TTDM merges where one byte more refuses. Wrapping rows choose values such as 0xFFFFFFF8, so
// adding a few table bytes wraps to a small number: 0xFFFFFFF8 + 12 = 4 modulo 2^32. Only a check
// that sees the wrap refuses these.
const Rule kRules[] = {
    // TMC block and raw pool header
    {"TMC magic", [](Archive& a) { a.pool[2] = 'X'; }, "invalid common headers"},
    {"TMC header size 47", [](Archive& a) { a.SetCommon(12, 47); }, "invalid common headers"},
    {"block size 63", [](Archive& a) { a.SetCommon(16, 63); }, "invalid common headers"},
    {"block size past the pool", [](Archive& a) { a.SetCommon(16, uint32_t(a.pool.size()) + 1); },
     "invalid common headers"},
    {"word 56 not 4", [](Archive& a) { a.SetCommon(56, 5); }, "invalid common headers"},
    {"raw size 11", [](Archive& a) { a.SetRaw(4, 11); }, "invalid common headers"},
    {"raw size past the raw pool", [](Archive& a) { a.SetRaw(4, uint32_t(a.raw.size()) + 1); },
     "invalid common headers"},
    // Child table
    {"no child", [](Archive& a) { a.SetCommon(20, 0), a.SetCommon(24, 0); }, "unsupported child table"},
    {"65 children", [](Archive& a) { a.SetCommon(20, 65), a.SetCommon(24, 65); }, "unsupported child table"},
    {"child count copies differ", [](Archive& a) { a.SetCommon(20, a.children + 1); }, "unsupported child table"},
    {"child table at 63", [](Archive& a) { a.SetCommon(32, 63); }, "unsupported child table"},
    {"child table past S", [](Archive& a) { a.SetCommon(32, a.blockSize - 4 * a.children + 4); },
     "unsupported child table"},
    {"wrapping child table", [](Archive& a) { a.SetCommon(32, 0xFFFFFFF8); }, "unsupported child table"},
    {"word 36 not 0", [](Archive& a) { a.SetCommon(36, 1); }, "unsupported child table"},
    // Child offsets
    {"child inside the table", [](Archive& a) { a.SetCommon(Child(a, kOtherChild), a.childTable + 4 * a.children - 4); },
     "child offset out of bounds"},
    {"child 7 bytes before S", [](Archive& a) { a.SetCommon(Child(a, kOtherChild), a.blockSize - 7); },
     "child offset out of bounds"},
    {"wrapping child", [](Archive& a) { a.SetCommon(Child(a, kOtherChild), 0xFFFFFFFC); }, "child offset out of bounds"},
    {"child 8 bytes before S", [](Archive& a) { a.SetCommon(Child(a, kOtherChild), a.blockSize - 8); }, nullptr},
    {"child right after the table", [](Archive& a) { a.SetCommon(Child(a, kOtherChild), a.childTable + 4 * a.children); },
     nullptr},
    // Which children
    {"TTDM named twice", [](Archive& a) { a.SetCommon(Child(a, kOtherChild), a.ttdm); }, "duplicate TTDM"},
    {"LHeader named twice", [](Archive& a) { a.SetCommon(Child(a, kOtherChild), a.lheader); }, "duplicate LHeader"},
    {"TTDM and LHeader both named twice",
     [](Archive& a) {
       // Both copies of the child count go to 4, so a fourth entry, index 3, is read.
       a.SetCommon(20, 4), a.SetCommon(24, 4);
       // Child 0 repeats the LHeader and child 3 repeats the TTDM. The LHeader repeat comes first
       // in child order, yet the message is the TTDM's, so the TTDM duplicate is reported ahead of
       // the LHeader one.
       a.SetCommon(Child(a, kOtherChild), a.lheader), a.SetCommon(Child(a, 3), a.ttdm);
     },
     "duplicate TTDM"},
    {"no TTDM", [](Archive& a) { a.pool[a.ttdm + 3] = 'X'; }, "missing texture headers"},
    {"no LHeader", [](Archive& a) { a.pool[a.lheader + 1] = 'X'; }, "missing texture headers"},
    {"TTDM 40 bytes before S",
     [](Archive& a) { Tag(a, a.blockSize - 40, "TTDM\0\0\0\0"), a.SetCommon(Child(a, kTtdmChild), a.blockSize - 40); },
     "missing texture headers"},
    {"LHeader 72 bytes before S",
     [](Archive& a) { Tag(a, a.blockSize - 72, "LHeader\0"), a.SetCommon(Child(a, kLHeaderChild), a.blockSize - 72); },
     "missing texture headers"},
    // Block bounds
    {"TTDM header size 47", [](Archive& a) { a.SetCommon(a.ttdm + 12, 47); }, "invalid texture block bounds"},
    {"TTDM size 47", [](Archive& a) { a.SetCommon(a.ttdm + 16, 47); }, "invalid texture block bounds"},
    {"TTDM past S", [](Archive& a) { a.SetCommon(a.ttdm + 16, a.blockSize - a.ttdm + 1); },
     "invalid texture block bounds"},
    {"TTDM up to S", [](Archive& a) { a.SetCommon(a.ttdm + 16, a.blockSize - a.ttdm); }, nullptr},
    {"LHeader header size 81", [](Archive& a) { a.SetCommon(a.lheader + 12, 81); }, "invalid texture block bounds"},
    {"LHeader size 79", [](Archive& a) { a.SetCommon(a.lheader + 16, 79); }, "invalid texture block bounds"},
    {"LHeader past S", [](Archive& a) { a.SetCommon(a.lheader + 16, a.blockSize - a.lheader + 1); },
     "invalid texture block bounds"},
    {"LHeader into the TTDM", [](Archive& a) { a.SetCommon(a.lheader + 16, a.ttdm - a.lheader + 1); },
     "invalid texture block bounds"},
    {"LHeader up to the TTDM", [](Archive& a) { a.SetCommon(a.lheader + 16, a.ttdm - a.lheader); }, nullptr},
    // LHeader tables
    {"LHeader word 20", [](Archive& a) { a.SetCommon(a.lheader + 20, 0); }, "unsupported LHeader tables"},
    {"LHeader word 24", [](Archive& a) { a.SetCommon(a.lheader + 24, 2); }, "unsupported LHeader tables"},
    {"raw base field at 79", [](Archive& a) { a.SetCommon(a.lheader + 32, 79); }, "unsupported LHeader tables"},
    {"raw base field past the child", [](Archive& a) { a.SetCommon(a.lheader + 32, a.lheaderSize - 3); },
     "unsupported LHeader tables"},
    {"wrapping raw base field", [](Archive& a) { a.SetCommon(a.lheader + 32, 0xFFFFFFFE); },
     "unsupported LHeader tables"},
    {"wrapping payload field", [](Archive& a) { a.SetCommon(a.lheader + 36, 0xFFFFFFFD); },
     "unsupported LHeader tables"},
    {"fields overlap", [](Archive& a) { a.SetCommon(a.lheader + 36, a.rawBaseField + 2); },
     "unsupported LHeader tables"},
    {"raw base field at the child's end",
     [](Archive& a) { a.SetCommon(a.lheader + a.lheaderSize - 4, a.rawBase), a.SetCommon(a.lheader + 32, a.lheaderSize - 4); },
     nullptr},
    // Raw data
    {"raw base 11", [](Archive& a) { a.SetCommon(a.lheader + a.rawBaseField, 11); }, "raw-data base out of bounds"},
    {"raw base past the raw size", [](Archive& a) { a.SetCommon(a.lheader + a.rawBaseField, a.rawSize + 1); },
     "raw-data base out of bounds"},
    {"payload past the raw size", [](Archive& a) { a.SetCommon(a.lheader + a.payloadField, a.rawSize - a.rawBase + 1); },
     "raw-data payload exceeds buffer extent"},
    {"raw base 11 and a mirror that differs",
     [](Archive& a) { a.SetCommon(a.lheader + a.rawBaseField, 11), a.SetCommon(a.lheader + 64, 0); },
     "raw-data base out of bounds"},
    {"mirror of word 0", [](Archive& a) { a.SetCommon(a.lheader + 64, a.Raw(0) + 1); },
     "inconsistent mirrored raw-data header"},
    {"mirror of word 1", [](Archive& a) { a.SetCommon(a.lheader + 68, a.rawSize - 1); },
     "inconsistent mirrored raw-data header"},
    {"mirror of word 2", [](Archive& a) { a.pool[a.lheader + 75] ^= 0x80; }, "inconsistent mirrored raw-data header"},
    {"mirror holding words 1, 0, 2",
     [](Archive& a) { a.SetCommon(a.lheader + 64, a.Raw(4)), a.SetCommon(a.lheader + 68, a.Raw(0)); },
     "inconsistent mirrored raw-data header"},
    // TTDM children
    {"TTDM size 111", [](Archive& a) { a.SetCommon(a.ttdm + 16, 111); }, "invalid TTDM children"},
    {"TTDL at 111", [](Archive& a) { a.SetCommon(a.ttdm + 40, 111); }, "invalid TTDM children"},
    {"TTDL past the TTDM", [](Archive& a) { a.SetCommon(a.ttdm + 40, a.ttdmSize + 4); }, "invalid TTDM children"},
    {"79 bytes after the TTDL", [](Archive& a) { a.SetCommon(a.ttdm + 40, a.ttdmSize - 79); }, "invalid TTDM children"},
    {"wrapping TTDL offset", [](Archive& a) { a.SetCommon(a.ttdm + 40, 0xFFFFFFF0); }, "invalid TTDM children"},
    // TTDH and TTDL
    {"TTDH magic", [](Archive& a) { a.pool[a.ttdh + 3] = 'X'; }, "invalid TT(DH/L) blocks"},
    {"TTDH tag word", [](Archive& a) { a.SetCommon(a.ttdh + 4, 1); }, "invalid TT(DH/L) blocks"},
    {"TTDH header size", [](Archive& a) { a.SetCommon(a.ttdh + 12, 64); }, "invalid TT(DH/L) blocks"},
    {"TTDH size 63", [](Archive& a) { a.SetCommon(a.ttdh + 16, 63); }, "invalid TT(DH/L) blocks"},
    {"TTDH past the TTDM", [](Archive& a) { a.SetCommon(a.ttdh + 16, a.ttdmSize - 47); }, "invalid TT(DH/L) blocks"},
    {"TTDH into the TTDL", [](Archive& a) { a.SetCommon(a.ttdh + 16, a.ttdlOffset - 48 + 1); },
     "invalid TT(DH/L) blocks"},
    {"TTDH up to the TTDL", [](Archive& a) { a.SetCommon(a.ttdh + 16, a.ttdlOffset - 48); }, nullptr},
    {"TTDL magic", [](Archive& a) { a.pool[a.ttdl] = 'X'; }, "invalid TT(DH/L) blocks"},
    {"TTDL header size", [](Archive& a) { a.SetCommon(a.ttdl + 12, 48); }, "invalid TT(DH/L) blocks"},
    {"TTDL size 79", [](Archive& a) { a.SetCommon(a.ttdl + 16, 79); }, "invalid TT(DH/L) blocks"},
    {"TTDL past the TTDM", [](Archive& a) { a.SetCommon(a.ttdl + 16, a.ttdmSize - a.ttdlOffset + 1); },
     "invalid TT(DH/L) blocks"},
    // Count and tables
    {"TTDH first count", [](Archive& a) { a.SetCommon(a.ttdh + 20, K - 1); }, "invalid texture count or tables"},
    {"TTDL count at 20", [](Archive& a) { a.SetCommon(a.ttdl + 20, K + 1); }, "invalid texture count or tables"},
    {"TTDL count at 24", [](Archive& a) { a.SetCommon(a.ttdl + 24, 0); }, "invalid texture count or tables"},
    {"TTDL count at 64", [](Archive& a) { a.SetCommon(a.ttdl + 64, 225); }, "invalid texture count or tables"},
    {"record table at 63", [](Archive& a) { a.SetCommon(a.ttdh + 32, 63); }, "invalid texture count or tables"},
    {"record table past the TTDH", [](Archive& a) { a.SetCommon(a.ttdh + 32, a.ttdhSize - 4 * K + 4); },
     "invalid texture count or tables"},
    {"record table after the TTDH", [](Archive& a) { a.SetCommon(a.ttdh + 32, a.ttdhSize + 4); },
     "invalid texture count or tables"},
    {"offset table at 79", [](Archive& a) { a.SetCommon(a.ttdl + 32, 79); }, "invalid texture count or tables"},
    {"offset table past the TTDL", [](Archive& a) { a.SetCommon(a.ttdl + 32, a.ttdlSize - 4 * K + 4); },
     "invalid texture count or tables"},
    {"wrapping offset table", [](Archive& a) { a.SetCommon(a.ttdl + 32, 0xFFFFFF00); }, "invalid texture count or tables"},
    {"size table past the TTDL", [](Archive& a) { a.SetCommon(a.ttdl + 36, a.ttdlSize - 4 * K + 1); },
     "invalid texture count or tables"},
    {"tables overlap", [](Archive& a) { a.SetCommon(a.ttdl + 36, a.offsetTable + 4 * K - 4); },
     "invalid texture count or tables"},
    {"TTDL payload", [](Archive& a) { a.SetCommon(a.ttdl + 68, a.payload - 1); }, "invalid texture count or tables"},
    // Existing textures
    {"record at 47", [](Archive& a) { a.SetCommon(a.ttdh + Entry(a.recordTable, 0), 47); },
     "invalid existing texture record"},
    {"record past the TTDH", [](Archive& a) { a.SetCommon(a.ttdh + Entry(a.recordTable, 0), a.ttdhSize - 15); },
     "invalid existing texture record"},
    {"wrapping record", [](Archive& a) { a.SetCommon(a.ttdh + Entry(a.recordTable, 9), 0xFFFFFFF8); },
     "invalid existing texture record"},
    {"record on the record table",
     [](Archive& a) { a.SetCommon(a.ttdh + Entry(a.recordTable, 0), a.recordTable + 4 * K - 4); },
     "invalid existing texture record"},
    {"record tag 2", [](Archive& a) { a.SetCommon(a.ttdh + a.records[5], 2); }, "invalid existing texture record"},
    {"texture index K", [](Archive& a) { a.SetCommon(a.ttdh + a.records[5] + 4, K); }, "invalid existing texture record"},
    {"file of 127 bytes", [](Archive& a) { a.SetCommon(a.ttdl + Entry(a.sizeTable, 3), 127); },
     "invalid existing texture record"},
    {"file past the payload",
     [](Archive& a) { a.SetCommon(a.ttdl + Entry(a.offsetTable, 3), a.payload - a.sizes[3] + 1); },
     "invalid existing texture record"},
    {"wrapping texture offset",
     [](Archive& a) {
       // 0xFFFFFF80 + 0x100 wraps to 0x80, which lies inside any payload of 128 bytes or more, so
       // only a check that sees the wrap refuses this texture.
       a.SetCommon(a.ttdl + Entry(a.offsetTable, 0), 0xFFFFFF80);
       a.SetCommon(a.ttdl + Entry(a.sizeTable, 0), 0x100);
     },
     "invalid existing texture record"},
    {"file without DDS magic", [](Archive& a) { a.raw[a.rawBase + a.offsets[3]] = 'X'; }, "invalid existing texture record"},
    {"file with header size 123", [](Archive& a) { a.SetRaw(a.rawBase + a.offsets[3] + 4, 123); },
     "invalid existing texture record"},
    {"file ending at the payload",
     [](Archive& a) {
       // The last texture moves to the final 128 bytes before the payload's end. Its offset + 128
       // equals payload, the largest end allowed, and 128 is the smallest size allowed, since 127
       // is refused.
       const uint32_t offset = a.payload - 128;
       a.SetCommon(a.ttdl + Entry(a.offsetTable, K - 1), offset);
       a.SetCommon(a.ttdl + Entry(a.sizeTable, K - 1), 128);
       // Only the magic and the next four bytes are written. '|' is 0x7C, so the header-size word
       // reads 124 little-endian, which the record check accepts where 123 is refused.
       std::memcpy(&a.raw[a.rawBase + offset], "DDS |\0\0\0", 8);
     },
     nullptr},
};

TEST(BurstMergeRules, EachBrokenRuleIsRefusedWithItsMessage) {
  // There is one span per generated texture, kinds 0 to 2, each pointing into a buffer that lives
  // for the whole test.
  std::array<ridod::Bytes, 3> spans;
  std::array<std::array<uint8_t, cb::kTextureBytes>, 3> files;
  // cb::texture fills the buffer and returns its pointer, which the span keeps together with the
  // file length.
  for (int j = 0; j < 3; ++j) spans[j] = {cb::texture(files[j].data(), j), cb::kTextureBytes};
  for (const Rule& rule : kRules) {
    SCOPED_TRACE(rule.what);
    // A fresh archive for each rule means no row sees another row's change.
    Archive a = BuildArchive();
    rule.apply(a);
    // The copy is taken after the break, so a refusal is checked against exactly the pools passed
    // in.
    const Archive before = a;
    // error is preset to a string no rule expects, so a refusal that leaves it untouched fails the
    // exact comparison instead of passing.
    const char* error = "stale";
    ridod::MergeResult result{};
    const bool ok = ridod::AppendImpactTextures(a.pool.data(), uint32_t(a.pool.size()), a.raw.data(),
                                                uint32_t(a.raw.size()), spans.data(), &result, &error, 0, nullptr);
    if (rule.message == nullptr) {
      // The error is printed only when set, so a null error prints nothing.
      EXPECT_TRUE(ok) << (error ? error : "");
      // A row inside a limit must merge fully, with all three textures appended.
      EXPECT_EQ(result.countAfter, K + 3);
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_STREQ(error, rule.message);
    // A refusal leaves both pools byte for byte as they were, so no refused merge is half applied.
    EXPECT_TRUE(a.pool == before.pool) << "common pool changed";
    EXPECT_TRUE(a.raw == before.raw) << "raw pool changed";
  }
}

}  // namespace
