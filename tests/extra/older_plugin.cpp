// Stands for an older stand-alone plug-in file: it only needs to be loaded under its name.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
