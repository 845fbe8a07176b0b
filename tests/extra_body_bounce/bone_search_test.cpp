// The bone search over model blocks laid out by hand, below 4 GiB as the host's are.
#include <gtest/gtest.h>

#include "extra/physics/velo/body_bounce.h"
#include "tests/extra_body_bounce/node_blocks.h"
#include "tests/extra_costume/costume_builder.h"

namespace vesk::test {
namespace {

using extra::FindBoneByName;

// The block copied to host memory; size is what the caller claims.
int32_t Find(const std::vector<uint8_t>& bytes, const char* name, uint32_t size = 0) {
  LowBlock block(bytes.size());
  std::memcpy(block.Bytes(), bytes.data(), bytes.size());
  extra::ReadableCache cache{};
  extra::ReadableCache* previous = extra::SwapCurrentReadableCache(&cache);
  const int32_t found = FindBoneByName(block.Address(), size != 0 ? size : static_cast<uint32_t>(bytes.size()), name);
  extra::SwapCurrentReadableCache(previous);
  return found;
}

const std::vector<NodeName> kBody = {{"OPT_AS_Root", 64},      {"OPT_AS_L_Hip", 64},     {"OPT_AS_R_Hip", 72},
                                     {"OPT_AS_R_UpLeg_B", 80}, {"OPT_AS_L_Hip2", 64},    {"", 0}};

TEST(FindBoneByName, NamesAtEachOfTheThreePlaces) {
  const std::vector<uint8_t> block = NodeBlock(kBody);
  EXPECT_EQ(Find(block, "OPT_AS_Root"), 0);
  EXPECT_EQ(Find(block, "OPT_AS_L_Hip"), 1);   // +64, before the longer name of node 4
  EXPECT_EQ(Find(block, "OPT_AS_R_Hip"), 2);   // +72
  EXPECT_EQ(Find(block, "OPT_AS_R_UpLeg_B"), 3);  // +80
  EXPECT_EQ(Find(block, "OPT_AS_L_Hip2"), 4);
  EXPECT_EQ(Find(block, "OPT_AS_L_UpLeg_B"), -1);
  EXPECT_EQ(Find(block, "OPT_AS_R_UpLeg"), -1);  // a prefix of a name is no match
}

TEST(FindBoneByName, AModelWithoutANodeSectionHasNoBones) {
  EXPECT_EQ(Find(NodeBlock(kBody, false), "OPT_AS_L_Hip"), -1);
}

TEST(FindBoneByName, NodeCountsOutOfRange) {
  struct Case {
    uint32_t count;
    int32_t found;
  };
  for (const Case c : {Case{0, -1}, Case{1025, -1}, Case{2, 1}, Case{1, -1}}) {
    std::vector<uint8_t> block = NodeBlock(kBody);
    PutU32(block, kNodeSectionAt + 20, c.count);
    EXPECT_EQ(Find(block, "OPT_AS_L_Hip"), c.found) << c.count;
  }
}

TEST(FindBoneByName, SectionCountsOutOfRange) {
  for (const uint32_t count : {0u, 65u}) {
    std::vector<uint8_t> block = NodeBlock(kBody);
    PutU32(block, 20, count);
    EXPECT_EQ(Find(block, "OPT_AS_L_Hip"), -1) << count;
  }
}

// Each offset made to point past the block's end (or to leave too little) is refused.
TEST(FindBoneByName, OffsetsPastTheEnd) {
  const std::vector<uint8_t> good = NodeBlock(kBody);
  const uint32_t size = static_cast<uint32_t>(good.size());
  struct Case {
    const char* what;
    uint32_t at;
    uint32_t value;
  };
  const Case cases[] = {
      {"section table", 32, size - 8},                 // three words do not fit
      {"section", 256 + 4, size - 35},                 // less than 36 bytes left
      {"section zero", 256 + 4, 0},
      {"node table", kNodeSectionAt + 32, size - kNodeSectionAt - 20},  // six words do not fit
      {"node table zero", kNodeSectionAt + 32, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> block = good;
    PutU32(block, c.at, c.value);
    EXPECT_EQ(Find(block, "OPT_AS_L_Hip"), -1) << c.what;
  }
  // A node past the end is skipped, the next one still found.
  std::vector<uint8_t> block = good;
  PutU32(block, kNodeTableAt + 4 * 1, size - kNodeSectionAt);
  EXPECT_EQ(Find(block, "OPT_AS_L_Hip"), -1);
  EXPECT_EQ(Find(block, "OPT_AS_R_Hip"), 2);
  // A name whose NUL would be the first byte past the claimed size.
  const uint32_t nameEnd = kFirstNodeAt + kNodeRecord * 3 + 80 + 16;
  EXPECT_EQ(Find(good, "OPT_AS_R_UpLeg_B", nameEnd + 1), 3);
  EXPECT_EQ(Find(good, "OPT_AS_R_UpLeg_B", nameEnd), -1);
}

TEST(FindBoneByName, AnUnreadableBlockIsNotSearched) {
  const std::vector<uint8_t> bytes = NodeBlock(kBody);
  LowBlock block(bytes.size());
  std::memcpy(block.Bytes(), bytes.data(), bytes.size());
  block.Protect(PAGE_NOACCESS);
  // A fresh per-call cache: no earlier answer about these addresses stands.
  extra::ReadableCache cache{};
  extra::ReadableCache* previous = extra::SwapCurrentReadableCache(&cache);
  EXPECT_EQ(FindBoneByName(block.Address(), static_cast<uint32_t>(bytes.size()), "OPT_AS_L_Hip"), -1);
  extra::SwapCurrentReadableCache(previous);
}

}  // namespace
}  // namespace vesk::test
