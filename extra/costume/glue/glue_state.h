// The runtime glue's module state, shared by its files (preparation, arming, the script
// rules, the alternate tables). One instance for the process.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "extra/costume/glue/runtime_glue.h"

namespace vesk::extra {

struct GlueState {
  std::atomic<uintptr_t> hostBase{0};
  std::atomic<RuntimeGlue::Logger> logger{nullptr};
  std::atomic<bool> prepared{false};
  std::atomic<bool> armed{false};

  std::atomic<bool> nativeTransitionBurst{false};
  std::atomic<bool> nativeTransitionSound{false};
  std::atomic<bool> originalSchoolgirlParticles{false};
  std::atomic<bool> onlineCostumeTrial{false};
  std::atomic<bool> rollbackDisabled{false};
  std::atomic<bool> rollbackCostumes{false};
  std::atomic<bool> rollbackLabo{false};

  std::atomic<uint32_t> rngRoutingReady{0};
  std::atomic<uintptr_t> rendererTrampoline{0};
  std::atomic<uintptr_t> resetTrampoline{0};
  // Where the two jumps lead, as written.
  std::atomic<uintptr_t> rendererHook{0};
  std::atomic<uintptr_t> resetObserver{0};

  std::atomic<uint32_t> effectsWord{kDefaultEffectsWord};
  // The worker's alone.
  bool effectsRead = false;
  DWORD effectsTick = 0;
};

GlueState& Glue();

// Through the logger given to Prepare; nothing without one.
void GlueLog(const char* text);

// The host address of a host offset, for the base given to Prepare.
inline uintptr_t GlueHostAt(uint32_t offset) { return Glue().hostBase.load() + offset; }

}  // namespace vesk::extra
