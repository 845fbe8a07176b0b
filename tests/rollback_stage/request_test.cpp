// The sequence request with its data and its three related blocks: what a slot keeps of
// each, and the checks before anything is written back.
#include <gtest/gtest.h>

#include "rollback/objects/heap/host_heaps.h"
#include "rollback/stage/sequences/sequence_request.h"
#include "stage_test.h"

namespace vesk::rollback {
namespace {

using vesk::test::At;
using vesk::test::FakeHostHeap;

constexpr uint32_t kRequestPtr = 0xFCE658;
constexpr uint32_t kBlockPtrs[3] = {0xFCE5D0, 0xFCE5E4, 0xFCE5E8};

class RequestTest : public StageTest {
 protected:
  void SetUp() override {
    StageTest::SetUp();
    LayStage(kSpecialClassA);
    PredictionSequences = 1;
    AddHostHeap(heap_.Descriptor());
    request_ = memory_.Take(16);
    data_ = memory_.Take(80);
    PokeU32(request_, data_);
    PokeU32(request_ + 8, 0x77);
    PokeU32(request_ + 12, 0x11);
    WriteHostU32(kRequestPtr, request_);
    known_ = heap_.Allocate(4000);
    unknown_ = memory_.Take(0x400);
    WriteHostU32(kBlockPtrs[0], known_);
    WriteHostU32(kBlockPtrs[1], unknown_);
    WriteHostU32(kBlockPtrs[2], 0);
  }
  void TearDown() override {
    for (auto& heap : HostHeaps) heap.store(0);
    HostHeapCount.store(0);
    WriteHostU32(kRequestPtr, 0);
    for (uint32_t variable : kBlockPtrs) WriteHostU32(variable, 0);
    StageTest::TearDown();
  }
  void SetDataLength(uint32_t bytes) { PokeU32(request_ + 4, data_ + bytes); }
  // Value written at every place the test watches.
  void Scribble(uint8_t value) {
    PokeU32(request_ + 12, value);
    At(data_)[0] = value;
    At(known_)[1020] = At(known_)[1024] = value;
    At(unknown_)[252] = At(unknown_)[256] = value;
  }

  FakeHostHeap heap_{0x10000};
  uint32_t request_ = 0;
  uint32_t data_ = 0;
  uint32_t known_ = 0;
  uint32_t unknown_ = 0;
};

TEST_F(RequestTest, SixtyFiveDataBytesAreNotKeptAndBlocksKeepTheirLimits) {
  SetDataLength(65);
  Scribble(1);
  SaveSequenceRequest(20);
  Scribble(2);
  RestoreSequenceRequest(20);
  EXPECT_EQ(PeekWord(request_ + 12), 1u);
  EXPECT_EQ(At(data_)[0], 2);
  EXPECT_EQ(At(known_)[1020], 1);  // 4000 bytes: 1024 kept
  EXPECT_EQ(At(known_)[1024], 2);
  EXPECT_EQ(At(unknown_)[252], 1);  // unknown size: 256 kept
  EXPECT_EQ(At(unknown_)[256], 2);
}

TEST_F(RequestTest, DataKeptUpToSixtyFourBytesAndTheRecordChecked) {
  SetDataLength(64);
  Scribble(1);
  SaveSequenceRequest(21);
  Scribble(2);
  RestoreSequenceRequest(21);
  EXPECT_EQ(At(data_)[0], 1);

  // Word 2 of the record changed: the record and its data stay, the blocks come back.
  Scribble(2);
  PokeU32(request_ + 8, 0x78);
  RestoreSequenceRequest(21);
  EXPECT_EQ(PeekWord(request_ + 12), 2u);
  EXPECT_EQ(At(data_)[0], 2);
  EXPECT_EQ(At(known_)[1020], 1);
  // A block variable that holds another block: that block is left alone.
  WriteHostU32(kBlockPtrs[1], unknown_ + 0x100);
  At(unknown_)[252] = 2;
  RestoreSequenceRequest(21);
  EXPECT_EQ(At(unknown_)[252], 2);
}

}  // namespace
}  // namespace vesk::rollback
