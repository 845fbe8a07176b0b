#include <windows.h>

#include "extra/frame/frame.h"

// Acts on process attach only and never fails the load: the game must start with or
// without VeskExtra.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) vesk::extra::AttachFrame(instance);
  return TRUE;
}
