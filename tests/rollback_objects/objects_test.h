// What the heap-object tests share: the host base set, the allocation table reserved
// and empty, no checkpoint tracking, and every table of recent objects, host heaps and
// stage blocks empty, as before the host ran.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/host/host_address.h"
#include "rollback/loop/state/host_view.h"
#include "rollback/memory/host_memory.h"
#include "rollback/objects/heap/heap_scan.h"
#include "rollback/objects/heap/host_heaps.h"
#include "rollback/objects/heap/stage_blocks.h"
#include "rollback/objects/tracking/allocation_table.h"
#include "rollback/objects/tracking/recent_objects.h"
#include "testsupport/fake_host.h"

namespace vesk::rollback {

inline void EmptyObjectTables() {
  std::memset(AllocationTable(), 0, kAllocationTableBytes);
  SetCheckpointAllocationTable(nullptr);
  FightStepCounter = CheckpointStep = 0;
  std::fill(std::begin(PhysicsObjects), std::end(PhysicsObjects), PhysicsEntry{});
  std::fill(std::begin(CheckpointPhysicsObjects), std::end(CheckpointPhysicsObjects), PhysicsEntry{});
  std::fill(std::begin(StreamedObjects), std::end(StreamedObjects), StreamedEntry{});
  std::fill(std::begin(CheckpointStreamedObjects), std::end(CheckpointStreamedObjects), CheckpointStreamedEntry{});
  StreamedSceneKey = {};
  for (auto& heap : HostHeaps) heap.store(0);
  HostHeapCount.store(0);
  StageBlock = {};
  StageDataBlockCount = 0;
  ForgetHeapObjectScan();
  vesk::test::WriteHostU32(kGameStageScenePtr, 0);
}

class ObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetHostBase(HostBase());
    ASSERT_TRUE(ReserveAllocationTable());
    EmptyObjectTables();
  }
  void TearDown() override { EmptyObjectTables(); }
};

}  // namespace vesk::rollback
