/*
 * In the test build only, reads the wait divisor and host values from environment variables.
 */
#include "test_seams.h"

#ifdef VESK_TEST_SEAMS
#include <algorithm>
#include <cstdlib>

namespace vesk {

namespace {

DWORD WaitDivisor() {
  // Read once on first use; a missing, too long, unparsable or non-positive value gives 1.
  // Example: "4" makes ScaledWait(600) return 150 and ScaledChecks(3) return max(1, 0) = 1.
  static const DWORD divisor = [] {
    char text[16] = {};
    DWORD n = GetEnvironmentVariableA("VESK_TEST_WAIT_DIVISOR", text, sizeof text);
    long value = (n > 0 && n < sizeof text) ? std::strtol(text, nullptr, 10) : 1;
    return static_cast<DWORD>(value > 0 ? value : 1);
  }();
  return divisor;
}

}  // namespace

DWORD ScaledWait(DWORD ms) { return ms / WaitDivisor(); }

int ScaledChecks(int checks) { return std::max(1, checks / static_cast<int>(WaitDivisor())); }

std::optional<uint32_t> TestHostValue(const char* name) {
  char text[16] = {};
  const DWORD n = GetEnvironmentVariableA(name, text, sizeof text);
  if (n == 0 || n >= sizeof text) return std::nullopt;
  char* fin = nullptr;
  const unsigned long value = std::strtoul(text, &fin, 16);
  // The whole text must be hexadecimal: "ff" gives 255, "ffg" gives nothing.
  if (fin == text || *fin != '\0') return std::nullopt;
  return static_cast<uint32_t>(value);
}

}  // namespace vesk
#endif
