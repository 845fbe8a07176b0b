// The controller half of the Gamepad module: which read routine each DirectInput
// controller the host opens gets (the host's PlayStation or Xbox routine, a custom
// button layout, or the Xbox routine with the two triggers read apart through XInput),
// the devices hidden from the host's device search, and the Steam Input notice.
#pragma once

#include <windows.h>
#include <xinput.h>

#include <cstdint>
#include <vector>

#include "common/controls/gamepad_settings.h"
#include "common/host/host_call.h"
#include "core/frame/frame.h"

// GameJoyRecord, the host's record of one open controller: the fields read here.
inline constexpr uint32_t kJoyInterface = 0x00;  // IDirectInputDevice8A
inline constexpr uint32_t kJoyDeviceId = 0x14;
inline constexpr uint32_t kJoyRead = 0x34;  // read routine, cdecl (state, p)
inline constexpr uint32_t kJoyNext = 0x24C;
inline constexpr int kJoyListMax = 16;

// The host calls a read routine with (DIJOYSTATE2, copy of the record + 0x24): the
// copy's DeviceId lies 16 bytes before the second argument.
inline constexpr uint32_t kIdBeforeReadArgument = 16;
inline constexpr uint32_t kStateButtons = 0x30;  // rgbButtons in DIJOYSTATE2
inline constexpr int kLeftTriggerButton = 6;
inline constexpr int kRightTriggerButton = 7;

// Steam Input's virtual controller (vendor 0x28DE, product 0x11FF).
inline constexpr vesk::controls::DeviceId kSteamVirtualPad = 0x11FF28DE;
inline constexpr uint32_t kSonyVendor = 0x054C;

enum class JoyRead : uint8_t { kGeneric, kSony, kXbox, kLayout, kTriggers, kOther };

// What a controller's routine becomes; logged as 0 unchanged, 1 Sony, 2 Xbox, 3 layout.
enum class JoyKind : uint8_t { kUnchanged = 0, kSony = 1, kXbox = 2, kLayout = 3 };

// What only the device can tell, asked when the routing reaches the question.
class JoyQuestions {
 public:
  virtual bool XInputPath() = 0;  // "ig_" in the device path
  virtual bool SonyLike() = 0;    // Gamepad_SonyProche
 protected:
  ~JoyQuestions() = default;
};

// The routing of one controller; hasLayout: a kept layout names it and the host's read
// call is the expected one.
JoyKind Manettes_Router(vesk::controls::DeviceId id, JoyRead current, bool hasLayout,
                        const vesk::controls::GamepadSettings& settings, JoyQuestions& device);

// The routine of the Xbox path.
JoyRead Manettes_RoutineXbox(bool splitTriggers, bool xinputReady);

// The device path (260 characters, the last forced to 0) names an XInput device: its
// first two characters are not 0 and it holds i, g (either case) and "_" in a row.
bool Manettes_CheminXInput(const wchar_t* path, size_t length);

// DIDEVCAPS counts of a PlayStation-like controller.
bool Manettes_CapacitesSony(uint32_t axes, uint32_t buttons, uint32_t povs);

// Every physical button k with a target t >= 0 ORs its byte into out[t].
void Manettes_AppliquerDisposition(const vesk::controls::GamepadLayout& layout, uint8_t buttons[vesk::controls::kLayoutButtons]);

// The XInput state of the module: not tried yet, ready, absent.
inline constexpr int kXInputUntried = 0;
inline constexpr int kXInputReady = 1;
inline constexpr int kXInputAbsent = -1;

using XInputStateRead = DWORD(WINAPI*)(DWORD user, XINPUT_STATE* state);
// Loads XInputGetState ("xinput1_4.dll", else "xinput9_1_0.dll"); null when missing.
// Tests aim these at their own controllers and clock.
extern XInputStateRead (*Manettes_ChargerXInput)();
extern DWORD (*Manettes_Horloge)();

// The worker's settings, and the module's state back to its start (tests run it again).
void Manettes_Preparer(uintptr_t base, const vesk::controls::GamepadSettings& settings,
                       std::vector<vesk::controls::GamepadLayout> layouts, bool readRecognised);

// Worker steps: the device-search hook (logged when IgnoreDevices has entries), the
// controller-open hook, then the controllers already open. false: no open hook, the
// worker ends.
void Manettes_PoserRecherche();
bool Manettes_PoserOuverture();
void Manettes_DejaOuvertes();

void Gamepad_Configurer(uintptr_t record, bool alreadyOpen);
int Gamepad_SonyProche(uintptr_t device);

uintptr_t VESK_STDCALL Gamepad_Ouverture(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5,
                                         uintptr_t a6, uintptr_t a7, uintptr_t a8, uintptr_t a9, uintptr_t a10,
                                         uintptr_t a11, uintptr_t a12, uintptr_t a13);
BOOL VESK_STDCALL Gamepad_FiltreRecherche(const void* instance, void* reference);
// Read routines in place of the host's; each returns what the host routine it ends
// with returned.
uint32_t VESK_CDECL Gamepad_LectureLibre(uintptr_t state, uintptr_t p);
uint32_t VESK_CDECL Gamepad_LectureGachettes(uintptr_t state, uintptr_t p);
