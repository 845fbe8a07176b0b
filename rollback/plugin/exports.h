// Exports that the other plug-ins bind by name (GetProcAddress): VeskExtra asks whether
// rollback is active, VeskTools' options menu changes the input delay.
#pragma once

#include <cstdint>

// NetInfo record: six signed 32-bit integers; the caller sets the size (at least 24).
inline constexpr int32_t kNetInfoFields = 6;
inline constexpr int32_t kNetInfoMinSize = kNetInfoFields * 4;

// Fills fields 1..5 (active, ping ms, current delay, delay setting, rollback limit) and
// returns 1; returns 0 and writes nothing for a null record or a size below 24.
extern "C" __declspec(dllexport) int VeskRB_GetNetInfo(int32_t* info);
// Stores -1 (automatic) for d < 0, else min(d, 6); returns the previous setting.
extern "C" __declspec(dllexport) int VeskRB_SetDelay(int d);
