// A host function at its host offset, typed by the caller: the one way the console-stage
// modules reach the host's code, so the base they add is always the installer's.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"
#include "maps/extra_stages/core/extra_stages.h"

namespace TarnMaps::ExtraStages {

template <typename Fn>
Fn HostAt(uint32_t offset) {
  return vesk::HostFunction<Fn>(HostBase() + offset);
}

}  // namespace TarnMaps::ExtraStages
