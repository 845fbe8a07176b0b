// The host tables' native contents, copied once after the console tables were loaded,
// and the state table every scope writes over the host's.
#pragma once

#include <cstdint>

#include "extra/physics/velo/velo_tables.h"

namespace vesk::extra {

struct NativeTables {
  uint8_t option[kOptionSwapSize];  // option table bytes +64..+95
  uint8_t swing[kSwingRecords * kSwingRecordSize];
  uint8_t press[kPressTableSize];
  uint8_t state[kStateTableSize];
  uint8_t veloState[kStateTableSize];  // VeloStateTable
};

const NativeTables& VeloNativeTables();

}  // namespace vesk::extra
