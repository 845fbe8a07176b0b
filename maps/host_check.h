// The host-build check every part makes before it reads host tables: the PE header of
// the image in memory must be that of the supported "game.exe" 1.10C.
#pragma once

#include <cstdint>

#include "common/host_game.h"

namespace TarnMaps {

inline constexpr uint32_t kHostTimeDateStamp = vesk::game::kHostTimeDateStamp;
inline constexpr uint32_t kHostSizeOfImage = vesk::game::kHostSizeOfImage;
inline constexpr uint16_t kMachineI386 = 0x14C;

struct HostImageRule {
  int32_t minLfanew;
  int32_t maxLfanew;
  bool requireI386;
};

// Most parts accept e_lfanew 1..4096; RandomStages 64..4096 and an i386 machine word.
inline constexpr HostImageRule kPartHostRule{1, 4096, false};
inline constexpr HostImageRule kRandomStagesHostRule{64, 4096, true};

// "MZ", e_lfanew in range, "PE\0\0", (the machine word), the time stamp and the image
// size of the supported build; every field read with a checked read.
bool HostImageSupported(uintptr_t imageBase, const HostImageRule& rule = kPartHostRule);

// The same check on the host executable's image (ModuleHandleFor(nullptr)).
bool HostBuildSupported(const HostImageRule& rule = kPartHostRule);

}  // namespace TarnMaps
