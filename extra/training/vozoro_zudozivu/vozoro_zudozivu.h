// Vozoro Zudozivu: the training-mode drill for punishing the dummy's moves. This is its
// frame: the starter, the worker that hooks the host's Direct3D 9 device and the
// dummy's AI call and reads the save file, the training predicate, the banner and the
// Present hook that runs the per-frame logic and draws the overlay.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <cstdint>
#include <string>

#include "common/host/host_call.h"
#include "extra/frame/frame.h"
#include "common/graphics/device_slot_hooks.h"
#include "extra/kit/host_device.h"
#include "extra/training/vozoro_zudozivu/banner.h"
#include "extra/training/vozoro_zudozivu/save_file.h"

VESK_EXTRA_EXPORT void Punish_Demarrer(HMODULE self);

// "%s %ld %ld %ld" under the tag "VozoroZudozivu".
void Punish_Journal(const char* event, long a, long b, long c);
// Posts a banner (kind 0..5 into the palette); shown for 1.1 s from now.
void Punish_Banner(uint32_t kind, const wchar_t* title, const wchar_t* subtitle);
// The host runs a training fight: its four mode words say so.
bool TrainingInProgress();

long VESK_STDCALL Punish_CreateDevice(IDirect3D9* direct3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                                      D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device);
DWORD WINAPI Punish_DeviceFinder(LPVOID direct3dMethodTable);
void Punish_HookDevice(IDirect3DDevice9* device);
HRESULT VESK_STDCALL Punish_Present(IDirect3DDevice9* device, const RECT* source, const RECT* destination,
                                    HWND window, const RGNDATA* dirty);

namespace vesk::extra::VozoroZudozivu {

inline constexpr char kTag[] = "VozoroZudozivu";
inline constexpr char kStartEvent[] = "debut 0.67-test";

// Host words that together say a training fight is running.
inline constexpr uint32_t GameTrainingWordA = 0xF8F208;  // 0
inline constexpr uint32_t GameTrainingWordB = 0xF8189C;  // 0
inline constexpr uint32_t GameModeWord = 0x1088644;      // 10
inline constexpr uint32_t GameTrainingWordC = 0xD33248;  // 10
inline constexpr uint32_t kTrainingMode = 10;

// The host's call of its dummy AI (E8 rel32 to GameDummyAi), redirected to the driver.
inline constexpr uint32_t GameDummyAiCall = 0x29422E;
inline constexpr uint32_t GameDummyAi = 0x2A9DA0;
inline constexpr uint8_t kDummyAiCallStock[5] = {0xE8, 0x6D, 0x5B, 0x01, 0x00};

// The save file was read; until then the per-frame logic and the overlay stay off.
bool Ready();
const std::string& SavePath();
void SetSavePathForTests(const std::string& path);
SaveTables& Saved();
BannerBoard& Banner();
// Guards the exercise program shared with the dummy's driver.
CRITICAL_SECTION& ExerciseLock();
// The host's dummy AI the redirected call stood for (0 until the redirect).
uintptr_t DummyAiFunction();
DeviceSlotHooks& PresentHooks();

// Sees every log line's event and numbers as well (null: nothing).
using JournalObserver = void (*)(const char* event, long a, long b, long c);
void SetJournalObserverForTests(JournalObserver observer);

// Milliseconds of GetTickCount, or of the clock a test sets.
uint32_t Now();
void SetClockForTests(DWORD (*clock)());
// Hands back the overlay's textures, which hold the device they were made on: the game's
// one device lives as long as the game, a test's goes before its process ends. Call it
// on the thread that presents, between frames.
void ReleaseOverlayTexturesForTests();

// Points the host's dummy AI call at the driver when it holds its stock bytes.
bool RedirectDummyAiCall();

}  // namespace vesk::extra::VozoroZudozivu
