/*
 * Reads the takeover section of an ini file with GetPrivateProfileStringA. Each setting is looked
 * up under its English key, then under its French one, and falls back to the value of a
 * default-constructed TakeoverSettings. The step counts and round points are clamped. The pad
 * style keeps only whether its text starts with X.
 */
#include "rollback/takeover/settings/takeover_settings.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vesk::rollback {
namespace {

constexpr DWORD kValueChars = 64;
constexpr DWORD kPadStyleChars = 32;
// Two control characters no one types: the text that comes back when a key is absent.
constexpr char kAbsent[] = "\x01\x02";
constexpr const char* kDefaultPadStyle = "PlayStation";

// The key's text into out; false when the key is absent or its value is empty.
bool ReadText(const char* iniPath, const char* key, char* out, DWORD chars) {
  // A null key is skipped, which is how a setting without a French name is read.
  if (key == nullptr) return false;
  GetPrivateProfileStringA(kTakeoverSection, key, kAbsent, out, chars, iniPath);
  // The two-character sentinel tells an absent key apart from a present one. An empty value is
  // also treated as absent.
  return out[0] != 0 && std::strcmp(out, kAbsent) != 0;
}

}  // namespace

uint32_t ReadTakeoverKey(const char* iniPath, const char* english, const char* french, uint32_t defaultValue) {
  char text[kValueChars] = {};
  // The French key is tried only when the English one is absent or empty, and it overwrites
  // whatever text the first read left in the buffer.
  if (!ReadText(iniPath, english, text, kValueChars) && !ReadText(iniPath, french, text, kValueChars))
    return defaultValue;
  // A C integer, with its sign; as 32 bits, so a negative count is a large one.
  return static_cast<uint32_t>(std::strtoll(text, nullptr, 0));
}

// Zero becomes 1, so a run always makes at least one step.
uint32_t ClampCatchUpSteps(uint32_t value) { return std::clamp<uint32_t>(value, 1, kMaxCatchUpSteps); }

uint32_t ClampRoundSteps(uint32_t value) { return std::clamp<uint32_t>(value, 1, kMaxRoundSteps); }

// Values above kMaxRoundPoints are cut down to it; there is no lower bound.
uint32_t ClampRoundPoints(uint32_t value) { return std::min(value, kMaxRoundPoints); }

// Only the first character decides: Xbox or xinput gives true, while PlayStation or an empty
// string gives false.
bool IsXboxPadStyle(const char* text) { return text != nullptr && (text[0] == 'X' || text[0] == 'x'); }

// Enabled has no French name, and any nonzero number counts as on.
bool ReadTakeoverEnabled(const char* iniPath) { return ReadTakeoverKey(iniPath, "Enabled", nullptr, 0) != 0; }

TakeoverSettings ReadTakeoverSettings(const char* iniPath) {
  const TakeoverSettings d;
  TakeoverSettings s;
  auto key = [iniPath](const char* english, const char* french, uint32_t value) {
    return ReadTakeoverKey(iniPath, english, french, value);
  };
  s.skipPresent = key("SkipPresent", nullptr, d.skipPresent);
  s.takeButton = key("TakeButton", "BoutonPrise", d.takeButton);
  s.rewindButton = key("RewindButton", "BoutonRetour", d.rewindButton);
  s.releaseButton = key("ReleaseButton", "BoutonRendre", d.releaseButton);
  s.exactRewindButton = key("ExactRewindButton", "BoutonRetourExact", d.exactRewindButton);
  s.catchUpSteps = ClampCatchUpSteps(key("CatchUpSteps", "PasRattrapage", d.catchUpSteps));
  s.previousRoundButton = key("PreviousRoundButton", "BoutonRoundPrecedent", d.previousRoundButton);
  s.nextRoundButton = key("NextRoundButton", "BoutonRoundSuivant", d.nextRoundButton);
  s.roundSteps = ClampRoundSteps(key("RoundSteps", "PasRound", d.roundSteps));
  s.roundPoints = ClampRoundPoints(key("RoundPoints", "PointsRound", d.roundPoints));
  s.playerChoice = key("PlayerChoice", "ChoixJoueur", d.playerChoice);
  s.myButtonConfig = key("MyButtonConfig", "MaConfiguration", d.myButtonConfig);
  s.confirmButton = key("ConfirmButton", "BoutonValider", d.confirmButton);
  s.cancelButton = key("CancelButton", "BoutonAnnuler", d.cancelButton);
  s.controlBar = key("ControlBar", "BandeauReprise", d.controlBar);
  s.helpLineL2 = key("HelpLineL2", "AideL2", d.helpLineL2);
  s.takeControlBox = key("TakeControlBox", "EncartL2", d.takeControlBox);
  char style[kPadStyleChars] = {};
  if (!ReadText(iniPath, "PadStyle", style, kPadStyleChars) && !ReadText(iniPath, "StyleManette", style, kPadStyleChars))
    std::strcpy(style, kDefaultPadStyle);
  s.xboxGlyphs = IsXboxPadStyle(style);
  return s;
}

}  // namespace vesk::rollback
