// The one place where the test build may shorten the plug-ins' waits.
//
// The product's waits and counts stay exactly as designed; the test build divides
// every wait by VESK_TEST_WAIT_DIVISOR (an environment variable, default 1) so that a
// wait of 600 x 100 ms ends in seconds. The product build compiles this to nothing.
#pragma once

#include <windows.h>

namespace vesk {

#ifdef VESK_TEST_SEAMS
DWORD ScaledWait(DWORD ms);
#else
inline DWORD ScaledWait(DWORD ms) { return ms; }
#endif

// Sleep for a wait of the product's design.
inline void Attendre(DWORD ms) { Sleep(ScaledWait(ms)); }

}  // namespace vesk
