// PatchRecord transactions on the fake host's address space.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "common/host/host_address.h"
#include "maps/frame/host_check.h"
#include "maps/frame/patch_record.h"
#include "testsupport/fake_host.h"

namespace TarnMaps {
namespace {

using vesk::test::ReadHost;
using vesk::test::WriteHost;

// Host offsets used as patch sites in the fake host's address space.
constexpr uint32_t kSites[3] = {0x724D50, 0x7250F0, 0x436820};

// Builds a PatchRecord whose length is taken from expected. Both byte lists are copied into fixed
// W-byte fields, so callers keep them the same length and no longer than W.
template <size_t W>
PatchRecord<W> Record(uint32_t target, std::vector<uint8_t> expected, std::vector<uint8_t> replacement) {
  PatchRecord<W> record{};
  record.target = target;
  record.length = static_cast<uint32_t>(expected.size());
  std::copy(expected.begin(), expected.end(), record.expected);
  std::copy(replacement.begin(), replacement.end(), record.replacement);
  return record;
}

// Per site, kStock is what the target must hold before patching and kJumps is written in its
// place; each pair has the same length.
const std::vector<uint8_t> kStock[3] = {{0x55, 0x8B, 0xEC, 0x83, 0xEC}, {0x8B, 0x44, 0x24, 0x04}, {0x6A, 0x1B}};
const std::vector<uint8_t> kJumps[3] = {{0xE9, 1, 2, 3, 4}, {0xE9, 5, 6, 7}, {0x6A, 0x1C}};

void WriteStock() {
  for (int i = 0; i < 3; ++i) WriteHost(kSites[i], kStock[i]);
}

// Crimson records carry absolute addresses: HostAt turns each offset into a live address.
std::vector<PatchRecord<kCrimsonRecordWidth>> CrimsonRecords() {
  std::vector<PatchRecord<kCrimsonRecordWidth>> records;
  for (int i = 0; i < 3; ++i) {
    records.push_back(Record<kCrimsonRecordWidth>(static_cast<uint32_t>(vesk::HostAt(kSites[i])), kStock[i], kJumps[i]));
  }
  return records;
}

TEST(PatchTransaction, AppliesEveryRecordWhenAllTargetsHoldTheirBytes) {
  WriteStock();
  const auto records = CrimsonRecords();
  const PatchOutcome outcome = ApplyPatchTransaction<kCrimsonRecordWidth>(records);
  EXPECT_TRUE(outcome.applied);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadHost(kSites[i], kJumps[i].size()), kJumps[i]) << i;

  // A record can be put back on its own.
  EXPECT_TRUE(ApplyPatchRecord(records[0], true));
  EXPECT_EQ(ReadHost(kSites[0], kStock[0].size()), kStock[0]);
}

TEST(PatchTransaction, AFailingThirdRecordRestoresTheFirstTwo) {
  WriteStock();
  // Site 2 no longer matches its expected bytes, so the third record fails after two writes. Both
  // writes are rolled back and the foreign bytes are left untouched.
  const std::vector<uint8_t> foreign = {0x6A, 0x19};  // another patch got there first
  WriteHost(kSites[2], foreign);
  const PatchOutcome outcome = ApplyPatchTransaction<kCrimsonRecordWidth>(CrimsonRecords());
  EXPECT_FALSE(outcome.applied);
  EXPECT_EQ(outcome.failedIndex, 2u);
  EXPECT_EQ(outcome.written, 2u);
  EXPECT_TRUE(outcome.rollbackComplete);
  EXPECT_EQ(ReadHost(kSites[0], kStock[0].size()), kStock[0]);
  EXPECT_EQ(ReadHost(kSites[1], kStock[1].size()), kStock[1]);
  EXPECT_EQ(ReadHost(kSites[2], foreign.size()), foreign);
}

TEST(PatchTransaction, RandomStagesRecordsAreOffsetsAndCheckedBeforeAnyWrite) {
  WriteStock();
  std::vector<PatchRecord<kSmallRecordWidth>> records;
  for (int i = 0; i < 3; ++i) records.push_back(Record<kSmallRecordWidth>(kSites[i], kStock[i], kJumps[i]));
  // These rules read targets as offsets from the host base and compare every target before
  // writing. A mismatch at index 2 therefore leaves written at 0.
  const PatchRules rules{true, PatchTargets::FromHostBase};

  WriteHost(kSites[2], {0x90, 0x90});
  PatchOutcome outcome = ApplyPatchTransaction<kSmallRecordWidth>(records, rules);
  EXPECT_FALSE(outcome.applied);
  EXPECT_EQ(outcome.failedIndex, 2u);
  EXPECT_EQ(outcome.written, 0u);
  EXPECT_EQ(ReadHost(kSites[0], kStock[0].size()), kStock[0]);

  WriteStock();
  outcome = ApplyPatchTransaction<kSmallRecordWidth>(records, rules);
  EXPECT_TRUE(outcome.applied);
  EXPECT_EQ(ReadHost(kSites[1], kJumps[1].size()), kJumps[1]);
}

TEST(PatchTransaction, ARecordLengthOutsideItsFieldWritesNothing) {
  WriteStock();
  auto records = CrimsonRecords();
  // One byte past the field width flags a bad record before anything is written, including record
  // 0.
  records[1].length = kCrimsonRecordWidth + 1;
  PatchOutcome outcome = ApplyPatchTransaction<kCrimsonRecordWidth>(records);
  EXPECT_TRUE(outcome.badRecord);
  EXPECT_EQ(outcome.failedIndex, 1u);
  EXPECT_EQ(ReadHost(kSites[0], kStock[0].size()), kStock[0]);
  records[1].length = 0;
  // A zero length is refused by a single-record apply as well.
  EXPECT_FALSE(ApplyPatchRecord(records[1], false));
}

TEST(PatchRecordOnCode, WritesThroughExecuteReadAndPutsTheProtectionBack) {
  constexpr uint32_t kCodeSite = 0x5F0000;  // a page of its own in the host's code range
  WriteHost(kCodeSite, kStock[0]);
  DWORD old = 0;
  // The page is made execute-read, so the write has to lift protection and then restore it.
  ASSERT_TRUE(VirtualProtect(vesk::test::Host(kCodeSite), 16, PAGE_EXECUTE_READ, &old));
  const auto record =
      Record<kCrimsonRecordWidth>(static_cast<uint32_t>(vesk::HostAt(kCodeSite)), kStock[0], kJumps[0]);
  EXPECT_TRUE(ApplyPatchRecord(record, false));
  EXPECT_EQ(ReadHost(kCodeSite, kJumps[0].size()), kJumps[0]);
  MEMORY_BASIC_INFORMATION info{};
  ASSERT_NE(VirtualQuery(vesk::test::Host(kCodeSite), &info, sizeof info), 0u);
  EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_EXECUTE_READ));
  EXPECT_TRUE(ApplyPatchRecord(record, true));
  EXPECT_EQ(ReadHost(kCodeSite, kStock[0].size()), kStock[0]);
  // The original protection is restored so later tests can write this site again.
  VirtualProtect(vesk::test::Host(kCodeSite), 16, old, &old);
}

TEST(HostBuildCheck, TheFakeHostWithTheSupportedIdentityPasses) {
  // Lays the supported header identity into the fake host before the check reads it.
  vesk::test::WriteStockIdentity();
  EXPECT_TRUE(HostBuildSupported());
}

}  // namespace
}  // namespace TarnMaps
