/*
 * Reads VoriZUR's settings from an ini file with the Win32 private-profile calls, one key at a
 * time, each with its own default, and formats them into one log line. Flags become 0 or 1 and
 * integers pass through as read. Reals are read as text and parsed, and the tap count goes through
 * ClampTaps before it is stored.
 */
#include "extra/skin/skin_settings.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace vesk::extra::VoriZUR {
namespace {

constexpr char kSection[] = "VoriZUR";
constexpr char kDiagSection[] = "VoriZURDiag";
constexpr char kSweatSection[] = "VoriZURSweat";
// Room for a real's text with its terminator; GetPrivateProfileStringA cuts a longer value to fit.
constexpr size_t kRealText = 64;

uint8_t Flag(const char* section, const char* key, int defaultValue, const char* ini) {
  // Any nonzero value reads as 1, so "Enabled=5" and "Enabled=1" give equal records under the
  // defaulted comparison.
  return GetPrivateProfileIntA(section, key, defaultValue, ini) != 0 ? 1 : 0;
}

int32_t Integer(const char* section, const char* key, int defaultValue, const char* ini) {
  return static_cast<int32_t>(GetPrivateProfileIntA(section, key, defaultValue, ini));
}

// Reals are text; one that is not a number reads as 0.
float Real(const char* section, const char* key, const char* defaultText, const char* ini) {
  char text[kRealText] = {};
  GetPrivateProfileStringA(section, key, defaultText, text, sizeof text, ini);
  // When the key is absent, the default text is parsed instead, so a missing Width gives 1.0.
  return static_cast<float>(std::atof(text));
}

}  // namespace

int32_t ClampTaps(int32_t taps) {
  // For example, 0, 1 and 2 all give 2, 12 stays 12 and 25 gives 20.
  if (taps < kMinTaps + 1) return kMinTaps;
  return taps > kMaxTaps ? kMaxTaps : taps;
}

SkinSettings ReadSkinSettings(const char* ini) {
  // Starts from the member defaults; skinMarker is never read from the file and keeps kSkinMarker.
  SkinSettings s;
  s.enabled = Flag(kSection, "Enabled", 1, ini);
  s.width = Real(kSection, "Width", "1.0", ini);
  s.taps = ClampTaps(Integer(kSection, "Taps", kDefaultTaps, ini));
  s.tolerance = Real(kSection, "Tolerance", "0.02", ini);
  s.toggleKey = Integer(kSection, "ToggleKey", 0, ini);
  s.closeUpFade = Flag(kSection, "CloseUpFade", 1, ini);
  s.debug = Flag(kSection, "Debug", 0, ini);
  s.mode = Integer(kDiagSection, "Mode", 0, ini);
  s.sweatEnabled = Flag(kSweatSection, "Enabled", 1, ini);
  s.gain = Real(kSweatSection, "Gain", "1.0", ini);
  s.add = Real(kSweatSection, "Add", "0.0", ini);
  s.max = Real(kSweatSection, "Max", "1.0", ini);
  // The default of -1 leaves the override off, since SweatValue uses Override only when it is not
  // negative.
  s.override = Real(kSweatSection, "Override", "-1", ini);
  s.probe = Flag(kSweatSection, "Probe", 0, ini);
  return s;
}

void FormatSettingsLine(const SkinSettings& s, char* out, size_t capacity) {
  // snprintf cuts the line to capacity; ToggleKey is printed in hex as a virtual-key code.
  std::snprintf(out, capacity,
                "Reglages : Diag=%d Enabled=%u Width=%g Taps=%d Tolerance=%g ToggleKey=0x%x CloseUpFade=%u Debug=%u "
                "| Sweat Enabled=%u Gain=%g Add=%g Max=%g Override=%g Probe=%u",
                s.mode, s.enabled, static_cast<double>(s.width), s.taps, static_cast<double>(s.tolerance),
                static_cast<unsigned>(s.toggleKey), s.closeUpFade, s.debug, s.sweatEnabled,
                static_cast<double>(s.gain), static_cast<double>(s.add), static_cast<double>(s.max),
                static_cast<double>(s.override), s.probe);
}

}  // namespace vesk::extra::VoriZUR
