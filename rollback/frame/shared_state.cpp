/*
 * Storage for the state shared across parts: every atomic flag, counter, thread id and the ping
 * start at zero, and so does ZoneSitesKnown.
 */
#include "rollback/frame/shared_state.h"

namespace vesk::rollback {

std::atomic<uintptr_t> OwnBase{0};
std::atomic<uint32_t> OwnImageSize{0};
std::atomic<uint32_t> UpdateCounter{0};
std::atomic<DWORD> FightThreadId{0};
std::atomic<int32_t> PhaseActive{0};
std::atomic<int32_t> OnlineFightArmed{0};
std::atomic<int32_t> PhaseArmed{0};
std::atomic<float> SmoothedPing{0.0f};
uint8_t ZoneSitesKnown = 0;

}  // namespace vesk::rollback
