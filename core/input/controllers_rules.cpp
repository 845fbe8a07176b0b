// The controller half's decisions, apart from the host and the devices.
#include "core/input/controllers.h"

using vesk::controls::DeviceId;
using vesk::controls::GamepadLayout;
using vesk::controls::GamepadSettings;
using vesk::controls::kLayoutButtons;

namespace {

// DIDEVCAPS of a PlayStation pad through DirectInput: six axes, one hat, 14 buttons
// (15 where the touchpad click is a button of its own).
constexpr uint32_t kSonyAxes = 6;
constexpr uint32_t kSonyButtonsMin = 14;
constexpr uint32_t kSonyButtonsMax = 15;
constexpr uint32_t kSonyPovs = 1;

wchar_t Lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

}  // namespace

JoyKind Manettes_Router(DeviceId id, JoyRead current, bool hasLayout, const GamepadSettings& settings,
                        JoyQuestions& device) {
  if (hasLayout) return JoyKind::kLayout;
  if (current == JoyRead::kXbox) return JoyKind::kXbox;
  // Another module's routine, or one already chosen: left alone.
  if (current != JoyRead::kGeneric) return JoyKind::kUnchanged;
  if (settings.xboxLayout.Contains(id)) return JoyKind::kXbox;
  if (settings.sonyLayout.Contains(id) || vesk::controls::VendorOf(id) == kSonyVendor) return JoyKind::kSony;
  if (device.XInputPath()) return JoyKind::kXbox;
  if (settings.switches.sonyLikeAuto && device.SonyLike()) return JoyKind::kSony;
  return JoyKind::kUnchanged;
}

JoyRead Manettes_RoutineXbox(bool splitTriggers, bool xinputReady) {
  return splitTriggers && xinputReady ? JoyRead::kTriggers : JoyRead::kXbox;
}

bool Manettes_CheminXInput(const wchar_t* path, size_t length) {
  if (length < 2 || path[0] == 0 || path[1] == 0) return false;
  for (size_t i = 0; i + 2 < length && path[i] != 0; ++i) {
    if (Lower(path[i]) == L'i' && Lower(path[i + 1]) == L'g' && path[i + 2] == L'_') return true;
  }
  return false;
}

bool Manettes_CapacitesSony(uint32_t axes, uint32_t buttons, uint32_t povs) {
  return axes == kSonyAxes && buttons >= kSonyButtonsMin && buttons <= kSonyButtonsMax && povs == kSonyPovs;
}

void Manettes_AppliquerDisposition(const GamepadLayout& layout, uint8_t buttons[kLayoutButtons]) {
  uint8_t out[kLayoutButtons] = {};
  for (int k = 0; k < kLayoutButtons; ++k) {
    const int target = layout.target[k];
    if (target >= 0 && target < kLayoutButtons && buttons[k] != 0) out[target] |= buttons[k];
  }
  for (int k = 0; k < kLayoutButtons; ++k) buttons[k] = out[k];
}
