#include "testsupport/game_end.h"

#include <windows.h>
#include <d3d9.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>

namespace vesk::test {
namespace {

constexpr DWORD kMostModules = 512;
constexpr int kWindowSide = 64;

// Runs the test hook of that name in every module that exports it.
void CallInEveryModule(const char* hook) {
  HMODULE modules[kMostModules];
  DWORD bytes = 0;
  if (!EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &bytes)) return;
  const DWORD count = std::min<DWORD>(bytes / sizeof(HMODULE), kMostModules);
  for (DWORD i = 0; i < count; ++i) {
    using HookFn = void (*)();
    const auto call = reinterpret_cast<HookFn>(GetProcAddress(modules[i], hook));
    if (call != nullptr) call();
  }
}

}  // namespace

// The game's own start-up on the main thread: its Direct3D object and a device on its
// window, kept to the end as the game keeps them.
void MakeTheGamesDevice() {
  static bool made = false;
  if (made) return;
  made = true;
  IDirect3D9* direct3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (direct3d == nullptr) return;
  const HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, kWindowSide, kWindowSide, nullptr,
                                      nullptr, nullptr, nullptr);
  if (window == nullptr) return;
  D3DPRESENT_PARAMETERS parameters{};
  parameters.Windowed = TRUE;
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parameters.hDeviceWindow = window;
  IDirect3DDevice9* device = nullptr;
  direct3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                         &parameters, &device);
}

void EndAsTheGameEnds(int status) {
  MakeTheGamesDevice();
  // Under Wine a thread cut off inside Direct3D's creation calls faults the exit, the
  // game's as well: this end waits until no plug-in thread is in one.
  CallInEveryModule("VeskTest_WaitDirect3DCreations");
  std::fflush(stdout);
  std::fflush(stderr);
  CallInEveryModule("VeskTest_WriteLineCounts");
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace vesk::test
