// VoriZUR's settings: [VoriZUR], [VoriZURDiag] and [VoriZURSweat] of VeskExtra.ini.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::extra::VoriZUR {

// What the skin variants write as the alpha of the diffuse target and the blur looks
// for; a constant of the shaders, kept in the record beside the settings that feed them.
inline constexpr float kSkinMarker = 0.25f;

inline constexpr int32_t kMinTaps = 2;
inline constexpr int32_t kMaxTaps = 20;
inline constexpr int32_t kDefaultTaps = 20;

// Held as one record and compared as a whole, so that a change of any key is seen.
struct SkinSettings {
  uint8_t enabled = 1;
  float width = 1.0f;
  int32_t taps = kDefaultTaps;
  float skinMarker = kSkinMarker;
  float tolerance = 0.02f;
  int32_t toggleKey = 0;
  uint8_t closeUpFade = 1;
  uint8_t debug = 0;
  int32_t mode = 0;
  uint8_t sweatEnabled = 1;
  float gain = 1.0f;
  float add = 0.0f;
  float max = 1.0f;
  float override = -1.0f;
  uint8_t probe = 0;
  bool operator==(const SkinSettings&) const = default;
};

// The kernel takes 2 to 20 taps: a count below 3 gives 2 (a lone centre tap blurs
// nothing), one above 20 gives 20.
int32_t ClampTaps(int32_t taps);

// Every key from the file; SkinMarker stays the constant.
SkinSettings ReadSkinSettings(const char* iniPath);

// The settings line, "Reglages : ...".
void FormatSettingsLine(const SkinSettings& s, char* out, size_t capacity);

// Scattering, sweat rewrite and probe all off: the module installs nothing.
inline bool NothingToInstall(const SkinSettings& s) { return !s.enabled && !s.sweatEnabled && !s.probe; }

}  // namespace vesk::extra::VoriZUR
