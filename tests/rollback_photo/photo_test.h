// What the photo tests share: the host base set, both layouts empty, and reading rows.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "rollback/memory/host_memory.h"
#include "rollback/photo/photo_layout.h"
#include "rollback/photo/photo_tables.h"
#include "testsupport/fight_host.h"

namespace vesk::rollback::test {

class PhotoTest : public ::testing::Test {
 protected:
  // Points host addresses at the test host base, then empties both layouts and the photo retry
  // state, so each test starts from blank layouts whatever earlier tests left.
  void SetUp() override {
    SetHostBase(HostBase());
    ResetPhotoLayout();
    ResetCheckpointLayout();
    ClearPhotoRetry();
  }
  // Detaches both physics sources before emptying the layouts, so no source set by one test is
  // still attached in the next.
  void TearDown() override {
    SetPhotoPhysicsSource(nullptr, nullptr);
    SetCheckpointPhysicsSource(nullptr, nullptr);
    ResetPhotoLayout();
    ResetCheckpointLayout();
  }
};

inline const PhotoLayout& Photo() { return Layout(LayoutSide::Photo); }
inline const PhotoLayout& Checkpoint() { return Layout(LayoutSide::Checkpoint); }

// Counts rows whose name matches exactly: 0 when the name is absent, more than 1 when it was added
// twice.
inline int CountRows(const PhotoLayout& layout, const std::string& name) {
  int count = 0;
  for (uint32_t i = 0; i < layout.rangeCount; ++i) count += name == layout.ranges[i].name;
  return count;
}

// Index of the first row with that name, or -1 when there is none.
inline int FindRow(const PhotoLayout& layout, const std::string& name) {
  for (uint32_t i = 0; i < layout.rangeCount; ++i)
    if (name == layout.ranges[i].name) return static_cast<int>(i);
  return -1;
}

// The bytes every row of the layout holds now in the host.
inline std::vector<std::vector<uint8_t>> RowBytes(const PhotoLayout& layout) {
  // Copies each row's current host bytes, address through address plus size, so two calls can be
  // compared row by row to see which rows changed.
  std::vector<std::vector<uint8_t>> rows;
  for (uint32_t i = 0; i < layout.rangeCount; ++i) {
    const uint8_t* at = vesk::test::At(layout.ranges[i].address);
    rows.emplace_back(at, at + layout.ranges[i].size);
  }
  return rows;
}

}  // namespace vesk::rollback::test
