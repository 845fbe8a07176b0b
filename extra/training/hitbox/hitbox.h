// The hitbox viewer: draws the fighters' attack shapes (and, in one mode, their body
// shapes) over the picture in training, from its own hook on the Present method of the
// host's Direct3D 9 device; a key cycles off, bodies and attacks, attacks only.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include <cstdint>

#include "common/graphics/device_slot_hooks.h"
#include "common/host/host_call.h"
#include "extra/frame/frame.h"
#include "extra/kit/host_device.h"
#include "extra/training/hitbox/hitbox_scene.h"

VESK_EXTRA_EXPORT void Hitbox_Demarrer();

// "%s %ld %ld %ld %ld" under the tag "Hitbox".
void Hitbox_Journal(const char* event, long a, long b, long c, long d);

long VESK_STDCALL Hitbox_CreateDevice(IDirect3D9* direct3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                                      D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device);
DWORD WINAPI Hitbox_DeviceFinder(LPVOID direct3dMethodTable);
void Hitbox_HookDevice(IDirect3DDevice9* device);
HRESULT VESK_STDCALL Hitbox_Present(IDirect3DDevice9* device, const RECT* source, const RECT* destination,
                                    HWND window, const RGNDATA* dirty);

namespace vesk::extra::Hitbox {

inline constexpr char kTag[] = "Hitbox";
inline constexpr char kStartEvent[] = "demarrage version_0.4 touche style trainee";
inline constexpr char kStatisticsEvent[] = "releve coups_j1 coups_j2 corps x_y";

// [Hitbox] of the settings file.
inline constexpr wchar_t kSection[] = L"Hitbox";
inline constexpr UINT kDefaultTouche = 117;  // F6
inline constexpr UINT kFirstInvalidTouche = 255;

struct Settings {
  UINT touche = kDefaultTouche;
  bool style = true;
  bool trainee = true;
};
// 0 and 255 and above are no key: the default's.
UINT ToucheFrom(UINT value);
Settings ReadSettings(const wchar_t* iniPath);

// One poll of the mode key: a press is the key down now and not at the previous poll.
// While another process has the focus the key is forgotten and nothing is pressed.
bool KeyPressed(bool* wasDown, bool ourForeground, bool down);
inline int NextMode(int mode) { return (mode + 1) % kModeCount; }

// The host build the drawing reads: three 12-byte probes.
inline constexpr size_t kProbeBytes = 12;
struct CodeProbe {
  uint32_t offset;
  uint8_t bytes[kProbeBytes];
};
inline constexpr CodeProbe kCodeProbes[3] = {
    {0x2EF000, {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x30, 0x56, 0x57, 0x8B, 0x7D, 0x08, 0x8B}},  // GameCodeProbeA
    {0x2FCA20, {0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x10, 0x53, 0x56, 0x57, 0x8B, 0x7D, 0x08}},  // GameCodeProbeB
    {0x37B1B0, {0x53, 0x8B, 0xDC, 0x83, 0xEC, 0x08, 0x83, 0xE4, 0xF0, 0x83, 0xC4, 0x04}},  // GameCodeProbeC
};
bool HostBuildMatches();

inline constexpr DWORD kKeyPollMs = 30;
inline constexpr uint32_t kStatisticsEveryMs = 3000;

// 0 not yet compared, 1 accepted, -1 refused.
int BuildState();
DeviceSlotHooks& PresentHooks();
int Mode();
void SetModeForTests(int mode);
Settings CurrentSettings();
void SetSettingsForTests(const Settings& settings);

// Milliseconds of GetTickCount, or of the clock a test sets.
uint32_t Now();
void SetClockForTests(DWORD (*clock)());
// Sees every log line's event and numbers as well (null: nothing).
using JournalObserver = void (*)(const char* event, long a, long b, long c, long d);
void SetJournalObserverForTests(JournalObserver observer);

}  // namespace vesk::extra::Hitbox
