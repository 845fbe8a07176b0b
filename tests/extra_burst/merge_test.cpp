// The merge of the three textures into a host common archive built by the fixture:
// what it writes on success, and that every refusal names its rule and leaves both
// pools byte for byte as they were.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "extra/burst/burst_texture.h"
#include "extra/burst/common_merge.h"

namespace {

using namespace vesk::extra;
using vesk::test::Archive;
using vesk::test::ArchiveLayout;
using vesk::test::BuildArchive;
using vesk::test::ReadTextures;
using vesk::test::U32At;

// This is the size in bytes of each appended texture file; it is a multiple of 16.
constexpr uint32_t kFile = 16512;

// This rounds up to the next multiple of 16; for example, 932 becomes 944, and 944 stays 944.
uint32_t Align16(uint32_t v) { return (v + 15) & ~15u; }

const std::array<std::vector<uint8_t>, 3>& Files() {
  // The three texture files are built once, on the first call, and are shared by every test after
  // that.
  static const std::array<std::vector<uint8_t>, 3> files = [] {
    std::array<std::vector<uint8_t>, 3> made;
    for (int kind = 0; kind < 3; ++kind) {
      made[kind].resize(kFile);
      cb::texture(made[kind].data(), kind);
    }
    return made;
  }();
  return files;
}

std::array<ridod::Bytes, 3> Spans() {
  std::array<ridod::Bytes, 3> spans;
  for (int j = 0; j < 3; ++j) spans[j] = {Files()[j].data(), kFile};
  return spans;
}

struct Outcome {
  bool ok;
  std::string error;  // "" on success
  ridod::MergeResult result;
  ridod::MergeDiagnostics diagnostics;
};

Outcome Merge(Archive& a, uint32_t expected = 0, const ridod::Bytes* textures = nullptr) {
  const auto spans = Spans();
  Outcome out{};
  std::memset(&out.result, 0xEE, sizeof out.result);
  std::memset(&out.diagnostics, 0xEE, sizeof out.diagnostics);
  const char* error = "stale";
  out.ok = ridod::AppendImpactTextures(a.pool.data(), uint32_t(a.pool.size()), a.raw.data(), uint32_t(a.raw.size()),
                                       textures ? textures : spans.data(), &out.result, &error, expected,
                                       &out.diagnostics);
  EXPECT_EQ(out.ok, error == nullptr);
  out.error = error ? error : "";
  return out;
}

// Refused with message, neither pool touched.
void ExpectRefused(Archive& a, const std::string& message, uint32_t expected = 0,
                   const ridod::Bytes* textures = nullptr) {
  // A full copy is taken before the merge so that both pools can be compared byte for byte
  // afterwards.
  const Archive before = a;
  const Outcome out = Merge(a, expected, textures);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.error, message);
  EXPECT_TRUE(a.pool == before.pool) << "common pool changed";
  EXPECT_TRUE(a.raw == before.raw) << "raw pool changed";
}

// For 214 + 3 = 217 textures: record table of 868 bytes at 64, records from
// align16(932) = 944, TTDH 944 + 16 x 217 = 4416 bytes; TTDL offset table at 80, size
// table at align16(948) = 960, TTDL align16(960 + 868) = 1840 bytes; TTDM
// 48 + 4416 + 1840 = 6304 bytes.
constexpr uint32_t kTtdmFor214 = 6304;
constexpr uint32_t kTtdhFor214 = 4416;
constexpr uint32_t kTtdlFor214 = 1840;
constexpr uint32_t kSizeTableFor214 = 960;

// The files go 16-aligned after the bytes in use; each is a multiple of 16 long.
uint32_t NewRawSize(const Archive& a) { return Align16(a.rawSize) + 3 * kFile; }

TEST(BurstMerge, AppendsThreeTexturesAfter214) {
  Archive a = BuildArchive();
  const Archive before = a;
  const Outcome out = Merge(a);
  ASSERT_TRUE(out.ok) << out.error;

  const uint32_t t = Align16(a.blockSize);
  const uint32_t rawSize = NewRawSize(a);
  EXPECT_EQ(out.result.countBefore, 214u);
  EXPECT_EQ(out.result.countAfter, 217u);
  EXPECT_EQ(out.result.commonSize, t + kTtdmFor214);
  EXPECT_EQ(out.result.rawSize, rawSize);
  EXPECT_EQ(out.result.ttdmOffset, t);
  EXPECT_EQ(out.result.textureIndex[0], 214u);
  EXPECT_EQ(out.result.textureIndex[1], 215u);
  EXPECT_EQ(out.result.textureIndex[2], 216u);

  // Every old texture keeps its record, offset and size; the new ones follow.
  const auto old = ReadTextures(before.pool);
  const auto now = ReadTextures(a.pool);
  ASSERT_EQ(now.size(), 217u);
  for (uint32_t k = 0; k < 214; ++k) {
    EXPECT_EQ(std::memcmp(now[k].record, old[k].record, 16), 0) << k;
    EXPECT_EQ(now[k].offset, old[k].offset) << k;
    EXPECT_EQ(now[k].size, old[k].size) << k;
  }
  for (uint32_t j = 0; j < 3; ++j) {
    const auto& entry = now[214 + j];
    // Each new record is {1, index, 0, 0}. Its offset is relative to rawBase, and the files follow
    // one another kFile bytes apart, starting at the 16-aligned end of the raw bytes in use.
    const uint32_t record[4] = {1, 214 + j, 0, 0};
    EXPECT_EQ(std::memcmp(entry.record, record, 16), 0) << j;
    EXPECT_EQ(entry.offset, Align16(a.rawSize) + j * kFile - a.rawBase) << j;
    EXPECT_EQ(entry.size, kFile);
    EXPECT_EQ(std::memcmp(&a.raw[a.rawBase + entry.offset], Files()[j].data(), kFile), 0) << j;
  }

  // The rebuilt child's sizes and tables.
  const uint32_t H = t + 48, L = t + 48 + kTtdhFor214;
  EXPECT_EQ(a.Common(t + 16), kTtdmFor214);
  EXPECT_EQ(a.Common(t + 40), 48 + kTtdhFor214);
  // The first 16 bytes of the old TTDM are copied unchanged into the new one.
  EXPECT_EQ(std::memcmp(&a.pool[t], &before.pool[before.ttdm], 16), 0);
  EXPECT_EQ(a.Common(H + 16), kTtdhFor214);
  EXPECT_EQ(a.Common(H + 32), 64u);
  EXPECT_EQ(a.Common(L + 16), kTtdlFor214);
  EXPECT_EQ(a.Common(L + 32), 80u);
  EXPECT_EQ(a.Common(L + 36), kSizeTableFor214);
  // The new count of 217 must appear at all five of these places in the TTDH and TTDL.
  for (uint32_t at : {H + 20, H + 24, L + 20, L + 24, L + 64}) EXPECT_EQ(a.Common(at), 217u) << at - t;
  EXPECT_EQ(a.Common(L + 68), rawSize - a.rawBase);
  for (uint32_t at = a.blockSize; at < t; ++at) EXPECT_EQ(a.pool[at], 0) << at;

  // Before S and before the old bytes in use only the five words changed.
  Archive expected = before;
  // The five words are the common size, the child-table entry for the TTDM offset, two raw sizes
  // in the LHeader, and the raw size at raw offset 4. Everything else before blockSize and rawSize
  // must be unchanged.
  expected.SetCommon(16, t + kTtdmFor214);
  expected.SetCommon(a.childTable + 4 * 2, t);
  expected.SetCommon(a.lheader + 68, rawSize);
  expected.SetCommon(a.lheader + a.payloadField, rawSize - a.rawBase);
  expected.SetRaw(4, rawSize);
  EXPECT_TRUE(std::equal(a.pool.begin(), a.pool.begin() + a.blockSize, expected.pool.begin()));
  EXPECT_TRUE(std::equal(a.raw.begin(), a.raw.begin() + a.rawSize, expected.raw.begin()));
  EXPECT_EQ(a.raw[a.rawSize], 0) << "padding before the first new file";

  // The merged archive is one the merge reads again: 217 -> 220.
  const Outcome again = Merge(a, 217);
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_EQ(again.result.countAfter, 220u);
}

TEST(BurstMerge, CountMustBeUsualOrNamed) {
  struct Case {
    uint32_t count;
    uint32_t expected;
    bool ok;
  };
  // With expected 0, only the usual counts 214 and 225 are accepted. Any other count must be
  // named: 215 is refused unless expected is 215, and naming 225 for an archive with 214 is
  // refused. 4093 and 2 are accepted when named, but 4094 is refused.
  const Case cases[] = {{214, 0, true},   {225, 0, true},    {215, 0, false},   {215, 215, true},
                        {214, 225, false}, {4093, 4093, true}, {4094, 4094, false}, {2, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " expecting " << c.expected);
    ArchiveLayout layout;
    layout.count = c.count;
    // The larger capacities give the big counts room, so that only the count rule decides the
    // outcome.
    layout.rawCapacity = 0x200000;
    layout.poolCapacity = 0x40000;
    Archive a = BuildArchive(layout);
    if (!c.ok) {
      ExpectRefused(a, "invalid texture count or tables", c.expected);
      continue;
    }
    const Outcome out = Merge(a, c.expected);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.result.countAfter, c.count + 3);
    EXPECT_EQ(ReadTextures(a.pool).size(), c.count + 3);
  }
}

TEST(BurstMerge, SecondTtdmOrLHeaderIsRefused) {
  ArchiveLayout layout;
  layout.secondTtdm = true;
  Archive a = BuildArchive(layout);
  ExpectRefused(a, "duplicate TTDM");
  layout = {};
  layout.secondLHeader = true;
  a = BuildArchive(layout);
  ExpectRefused(a, "duplicate LHeader");
}

TEST(BurstMerge, MirrorThatDiffersIsReportedInTheDiagnostics) {
  Archive a = BuildArchive();
  // Changing one mirrored word in the LHeader makes it differ from the raw pool's header, and the
  // merge refuses.
  a.SetCommon(a.lheader + 72, 0x12345678);
  const Archive before = a;
  const Outcome out = Merge(a);
  EXPECT_EQ(out.error, "inconsistent mirrored raw-data header");
  EXPECT_TRUE(a.pool == before.pool && a.raw == before.raw);
  const auto& d = out.diagnostics;
  EXPECT_EQ(d.filled, 1);
  EXPECT_EQ(d.mismatch, 1);
  EXPECT_EQ(d.rawBase, a.rawBase);
  EXPECT_EQ(d.payload, a.payload);
  EXPECT_EQ(d.rawHeader[0], a.Raw(0));
  EXPECT_EQ(d.rawHeader[1], a.rawSize);
  EXPECT_EQ(d.rawHeader[2], a.Raw(8));
  EXPECT_EQ(d.mirror[0], a.Raw(0));
  EXPECT_EQ(d.mirror[1], a.rawSize);
  // The mirror holds the changed word, while rawHeader[2] still holds the raw pool's word.
  EXPECT_EQ(d.mirror[2], 0x12345678u);
}

TEST(BurstMerge, DiagnosticsAreFilledOnlyOnceTheLHeaderWasRead) {
  Archive a = BuildArchive();
  Outcome out = Merge(a);
  ASSERT_TRUE(out.ok);
  EXPECT_EQ(out.diagnostics.filled, 1);
  EXPECT_EQ(out.diagnostics.mismatch, 0);
  EXPECT_EQ(out.diagnostics.rawHeader[1], a.rawSize) << "the raw size before the merge";

  a = BuildArchive();
  // The 0xEE fill shows that the merge zeroes the diagnostics before it refuses at the LHeader
  // tables.
  a.SetCommon(a.lheader + 20, 2);  // refused at the LHeader tables, before it is read
  out = Merge(a);
  EXPECT_EQ(out.error, "unsupported LHeader tables");
  const ridod::MergeDiagnostics zero{};
  EXPECT_EQ(std::memcmp(&out.diagnostics, &zero, sizeof zero), 0);
}

TEST(BurstMerge, ExactRoomSucceedsOneByteLessIsRefused) {
  for (bool rawPool : {false, true}) {
    SCOPED_TRACE(rawPool ? "raw pool" : "common pool");
    Archive a = BuildArchive();
    // The common pool needs the aligned block plus the 6304-byte TTDM, and the raw pool needs
    // NewRawSize. One byte less is refused, and the exact size succeeds and fills the pool to its
    // last byte.
    const uint32_t need = rawPool ? NewRawSize(a) : Align16(a.blockSize) + kTtdmFor214;
    auto& pool = rawPool ? a.raw : a.pool;
    pool.resize(need - 1);
    ExpectRefused(a, "insufficient native pool capacity");
    pool.resize(need);
    const Outcome out = Merge(a);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(rawPool ? out.result.rawSize : out.result.commonSize, need);
  }
}

TEST(BurstMerge, AppendedTexturesMustBeDxt5Files) {
  Archive a = BuildArchive();
  auto narrow = Files()[1];
  // Byte 16 holds the width; setting it to 64 makes an invalid texture.
  narrow[16] = 64;  // width
  auto spans = Spans();
  spans[1] = {narrow.data(), kFile};
  ExpectRefused(a, "invalid appended DXT5 texture", 0, spans.data());
  spans = Spans();
  spans[2].size = kFile - 1;
  ExpectRefused(a, "invalid appended DXT5 texture", 0, spans.data());
  const Archive before = a;
  const char* error = nullptr;
  // A null textures array is refused with the same message as a bad texture, and neither pool
  // changes.
  EXPECT_FALSE(ridod::AppendImpactTextures(a.pool.data(), uint32_t(a.pool.size()), a.raw.data(),
                                           uint32_t(a.raw.size()), nullptr, nullptr, &error, 0, nullptr));
  EXPECT_STREQ(error, "invalid appended DXT5 texture");
  EXPECT_TRUE(a.pool == before.pool && a.raw == before.raw);
}

TEST(BurstMerge, OptionalOutputsMayBeNull) {
  Archive a = BuildArchive();
  const auto spans = Spans();
  // Null result, error and diagnostics pointers are all allowed, and the merge still appends the
  // three textures.
  EXPECT_TRUE(ridod::AppendImpactTextures(a.pool.data(), uint32_t(a.pool.size()), a.raw.data(),
                                          uint32_t(a.raw.size()), spans.data(), nullptr, nullptr, 0, nullptr));
  EXPECT_EQ(ReadTextures(a.pool).size(), 217u);
}

TEST(BurstMerge, PoolsMustBeGivenSizedAndApart) {
  const auto spans = Spans();
  Archive a = BuildArchive();
  auto run = [&](uint8_t* pool, uint32_t poolCapacity, uint8_t* raw, uint32_t rawCapacity) {
    const char* error = nullptr;
    ridod::AppendImpactTextures(pool, poolCapacity, raw, rawCapacity, spans.data(), nullptr, &error, 0, nullptr);
    return std::string(error ? error : "");
  };
  uint8_t* pool = a.pool.data();
  uint8_t* raw = a.raw.data();
  const uint32_t pc = uint32_t(a.pool.size()), rc = uint32_t(a.raw.size());
  EXPECT_EQ(run(nullptr, pc, raw, rc), "invalid pool or capacity");
  EXPECT_EQ(run(pool, pc, nullptr, rc), "invalid pool or capacity");
  // The bounds are 64 to 0x800000 bytes for the common pool and 12 to 0x800000 bytes for the raw
  // pool. Sizes at the minimum pass this check and fail later on the headers.
  EXPECT_EQ(run(pool, 63, raw, rc), "invalid pool or capacity");
  EXPECT_EQ(run(pool, 64, raw, rc), "invalid common headers");
  EXPECT_EQ(run(pool, pc, raw, 11), "invalid pool or capacity");
  EXPECT_EQ(run(pool, pc, raw, 12), "invalid common headers");
  EXPECT_EQ(run(pool, 0x800001, raw, rc), "invalid pool or capacity");
  EXPECT_EQ(run(pool, pc, raw, 0x800001), "invalid pool or capacity");
  const Archive before = a;

  // One buffer for both: overlapping by a byte either way, then back to back.
  std::vector<uint8_t> both(pc + rc);
  // Overlap by a single byte in either order is refused.
  EXPECT_EQ(run(both.data(), pc, both.data() + pc - 1, rc), "overlapping pools");
  EXPECT_EQ(run(both.data() + rc - 1, pc, both.data(), rc), "overlapping pools");
  // A 4096-byte pool starting 100 bytes below the top of the address space would wrap around, and
  // this is reported as overlapping pools.
  auto* top = reinterpret_cast<uint8_t*>(UINTPTR_MAX - 100);
  EXPECT_EQ(run(top, 4096, raw, rc), "overlapping pools");
  EXPECT_EQ(run(pool, pc, top, 4096), "overlapping pools");
  EXPECT_TRUE(a.pool == before.pool && a.raw == before.raw);
  std::copy(a.pool.begin(), a.pool.end(), both.begin());
  std::copy(a.raw.begin(), a.raw.end(), both.begin() + pc);
  // Pools that sit back to back in one buffer do not overlap, and the merge succeeds.
  EXPECT_EQ(run(both.data(), pc, both.data() + pc, rc), "");

  // The largest pools the host has.
  Archive big = BuildArchive();
  // Pools of 0x800000 bytes each, the largest allowed, are accepted.
  big.pool.resize(0x800000);
  big.raw.resize(0x800000);
  EXPECT_TRUE(Merge(big).ok);
}

}  // namespace
