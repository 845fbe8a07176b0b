// A DLL that stands for another module in the tests: loaded under the name of an older
// separate plug-in, or as the owner of code a host call was redirected to.
#include <windows.h>

extern "C" __declspec(dllexport) int StubCode() { return 1; }

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
