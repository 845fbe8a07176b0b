// The host-build check every part makes before it reads host tables: the PE header of
// the image in memory must be that of the supported "game.exe" 1.10C.
#pragma once

#include <cstdint>

#include "common/host/host_game.h"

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

// The shared PE identity read ("MZ", "PE\0\0", every field read guarded), then the
// rule's e_lfanew range, (the machine word), the time stamp and the image size of the
// supported build.
bool HostImageSupported(uintptr_t imageBase, const HostImageRule& rule = kPartHostRule);

// The same check on the host executable's image (ModuleHandleFor(nullptr)).
bool HostBuildSupported(const HostImageRule& rule = kPartHostRule);

}  // namespace TarnMaps
