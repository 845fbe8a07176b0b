/*
 * Builds the test costume table: one row per index below CostumeRowCount + CostumeAltCount, each
 * holding seeded random bytes and their SHA-256 digest. It then points CostumePackDigests at that
 * table for the fixture's lifetime and hands out any row as a zip entry.
 */
#include "costume_fixture.h"

#include "engine_fixture.h"

CostumeFixture::CostumeFixture() {
  const char* paths[] = {"DLC/990015/990015.bcm", "DLC/990015/data/990015.bin", "DLC/990015/data/990015.blp",
                         "DLC/990015/data/990015.lnk", "DLC/990016/990016.bcm", "DLC/990016/data/990016.bin",
                         "DLC/990016/data/990016.blp", "DLC/990016/data/990016.lnk", "common.lnk",
                         "DLC/990016/data/990016.bin", "DLC/990016/data/990016.blp", "DLC/990016/data/990016.lnk"};
  const int groups[] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 1, 1, 1};
  const size_t sizes[] = {180, 6202, 2016, 3670016, 542, 5006, 2629, 70000, 90000, 3518, 1849, 60000};
  for (int i = 0; i < CostumeRowCount + CostumeAltCount; ++i) {
    // Each row gets its own seed, 100 + i, so no two rows share bytes.
    data.push_back(RandomBytes(sizes[i], uint32_t(100 + i)));
    digests.push_back(DigestOf(data.back()));
  }
  // Rows are filled only after every digest is pushed, because a push_back that reallocates would
  // leave earlier c_str() pointers dangling.
  for (int i = 0; i < CostumeRowCount + CostumeAltCount; ++i)
    rows[i] = {groups[i], paths[i], sizes[i], digests[size_t(i)].c_str()};
  CostumePackDigests = rows;
}

RawEntry CostumeFixture::Entry(int i, const std::string& prefix) const {
  const std::string& bytes = data[size_t(i)];
  // Rows 2 and 3 are stored and all others deflated. Row 3's 3670016 bytes (3.5 MiB) span four 1
  // MiB pieces.
  return i == 3 || i == 2 ? StoredEntry(prefix + rows[i].path, bytes) : DeflatedEntry(prefix + rows[i].path, bytes);
}
