// Tarn-Maps.asi: the ASI loader loads it from the game folder's scripts folder. All
// work happens on the part threads that process attach starts.
#include <windows.h>

#include "maps/frame/frame.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  // Nothing may escape into the loader: an allocation failure only costs the log.
  try {
    return TarnMaps::OnProcessAttach(module);
  } catch (...) {
    return TRUE;
  }
}
