// [ReplayTakeover] of scripts\VeskRollback.ini, read once by the takeover's
// installation with the ANSI profile functions. Button values are masks of the host's
// pad button word.
#pragma once

#include <cstdint>

namespace vesk::rollback {

inline constexpr char kTakeoverSection[] = "ReplayTakeover";
inline constexpr uint32_t kMaxCatchUpSteps = 16;
inline constexpr uint32_t kMaxRoundSteps = 120;
inline constexpr uint32_t kMaxRoundPoints = 2;

struct TakeoverSettings {
  uint32_t skipPresent = 1;
  uint32_t takeButton = 0x4000;         // L2
  uint32_t rewindButton = 0x200;        // Select
  uint32_t releaseButton = 0x100;       // Start
  uint32_t exactRewindButton = 0x400;   // L3
  uint32_t catchUpSteps = 10;
  uint32_t previousRoundButton = 0x1000;  // L1
  uint32_t nextRoundButton = 0x2000;      // R1
  uint32_t roundSteps = 40;
  uint32_t roundPoints = 2;
  uint32_t playerChoice = 1;
  uint32_t myButtonConfig = 1;
  uint32_t confirmButton = 0x10;  // cross
  uint32_t cancelButton = 0x20;   // circle
  uint32_t controlBar = 1;
  uint32_t helpLineL2 = 0;
  uint32_t takeControlBox = 1;
  bool xboxGlyphs = false;
};

// One key: the English name's value; when that key is absent or empty, the French
// name's (french may be null); when that is absent or empty too, the default. A value
// is a C integer ("0x4000" and "16384" alike), taken as 32 bits.
uint32_t ReadTakeoverKey(const char* iniPath, const char* english, const char* french, uint32_t defaultValue);

uint32_t ClampCatchUpSteps(uint32_t value);  // 0 -> 1, above 16 -> 16
uint32_t ClampRoundSteps(uint32_t value);    // 0 -> 1, above 120 -> 120
uint32_t ClampRoundPoints(uint32_t value);   // above 2 -> 2
// A pad style beginning with "X" or "x" selects the Xbox glyphs.
bool IsXboxPadStyle(const char* text);

bool ReadTakeoverEnabled(const char* iniPath);
// Every key but Enabled, clamped.
TakeoverSettings ReadTakeoverSettings(const char* iniPath);

}  // namespace vesk::rollback
