#include "test_seams.h"

#ifdef VESK_TEST_SEAMS
#include <cstdlib>

namespace vesk {

DWORD ScaledWait(DWORD ms) {
  static const DWORD divisor = [] {
    char text[16] = {};
    DWORD n = GetEnvironmentVariableA("VESK_TEST_WAIT_DIVISOR", text, sizeof text);
    long value = (n > 0 && n < sizeof text) ? std::strtol(text, nullptr, 10) : 1;
    return static_cast<DWORD>(value > 0 ? value : 1);
  }();
  return ms / divisor;
}

}  // namespace vesk
#endif
