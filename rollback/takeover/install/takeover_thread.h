// The takeover's keyboard thread: every 40 ms, while awake, keeps its own Present relay
// in the host device's table and acts on the keys pressed.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace vesk::rollback {

inline constexpr DWORD kTakeoverThreadMs = 40;

// The takeover placed its own relay (no indicator hook to rely on).
extern std::atomic<uint32_t> TakeoverOwnRelay;

// One pass of the thread.
void TakeoverThreadPass();
void StartTakeoverThread();

}  // namespace vesk::rollback
