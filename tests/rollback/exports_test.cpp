// The two exports other plug-ins bind by name.
#include "rollback/plugin/exports.h"

#include <gtest/gtest.h>

#include "rollback/frame/settings.h"
#include "rollback/frame/shared_state.h"

namespace vesk::rollback {
namespace {

// Fill pattern: a slot that still holds it after a call was not written.
constexpr int32_t kUntouched = 0x5A5A5A5A;

// The first slot carries the record's size in bytes; 23, a null pointer and -24 are each refused
// with 0, and no slot after the size is touched.
TEST(Exports, NetInfoRefusesARecordBelow24BytesAndWritesNothing) {
  int32_t info[8];
  std::fill(std::begin(info), std::end(info), kUntouched);
  info[0] = 23;
  EXPECT_EQ(VeskRB_GetNetInfo(info), 0);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(info[i], kUntouched);
  EXPECT_EQ(VeskRB_GetNetInfo(nullptr), 0);
  info[0] = -24;
  EXPECT_EQ(VeskRB_GetNetInfo(info), 0);
  EXPECT_EQ(info[1], kUntouched);
}

// A 24-byte record is the size slot plus five int32 fields: 1 for the active phase, 42 from the
// ping of 41.5, the delay 3, -1 for the automatic setting and the limit 7, with the seventh slot
// left alone.
TEST(Exports, NetInfoFillsTheFiveFieldsAndNothingBeyond) {
  PhaseActive.store(1);
  SmoothedPing.store(41.5f);
  CurrentDelay = 3;
  DelaySetting.store(kDelayAuto);
  RollbackLimit = 7;
  int32_t info[8];
  std::fill(std::begin(info), std::end(info), kUntouched);
  info[0] = 24;
  EXPECT_EQ(VeskRB_GetNetInfo(info), 1);
  EXPECT_EQ(info[0], 24);
  EXPECT_EQ(info[1], 1);
  EXPECT_EQ(info[2], 42);
  EXPECT_EQ(info[3], 3);
  EXPECT_EQ(info[4], -1);
  EXPECT_EQ(info[5], 7);
  EXPECT_EQ(info[6], kUntouched);
  PhaseActive.store(0);
  SmoothedPing.store(0.0f);
}

// Requests are pulled into -1..6 (-5 gives -1, 10 gives 6), and each call returns the setting it
// replaced.
TEST(Exports, SetDelayBoundsAndReturnsThePreviousSetting) {
  DelaySetting.store(2);
  EXPECT_EQ(VeskRB_SetDelay(-5), 2);
  EXPECT_EQ(DelaySetting.load(), -1);
  EXPECT_EQ(VeskRB_SetDelay(10), -1);
  EXPECT_EQ(DelaySetting.load(), 6);
  EXPECT_EQ(VeskRB_SetDelay(0), 6);
  EXPECT_EQ(DelaySetting.load(), 0);
  EXPECT_EQ(VeskRB_SetDelay(6), 0);
  EXPECT_EQ(DelaySetting.load(), 6);
}

}  // namespace
}  // namespace vesk::rollback
