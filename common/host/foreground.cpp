#include "common/host/foreground.h"

#include <windows.h>

namespace vesk {

// A window that vanishes before its process is read makes GetWindowThreadProcessId return 0, which
// answers false.
bool OurWindowInFront() {
  const HWND window = GetForegroundWindow();
  if (window == nullptr) return false;
  DWORD process = 0;
  return GetWindowThreadProcessId(window, &process) != 0 && process == GetCurrentProcessId();
}

}  // namespace vesk
