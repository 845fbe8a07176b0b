// The outer bound of every wait of the tests.
#pragma once

#include <windows.h>

namespace vesk::test {

// The outer bound of a wait for something to happen: it only ends a wait that failed,
// so it is set for a busy two-core machine, not for the usual pace.
inline constexpr DWORD kGenerousWaitMs = 60000;

}  // namespace vesk::test
