// [ReplayTakeover] read as the takeover's installation reads it: English names first,
// then French ones, then the defaults; values as C integers; the counts clamped.
#include <gtest/gtest.h>

#include <string>

#include "rollback/takeover/settings/takeover_settings.h"
#include "testsupport/fake_host.h"

namespace vesk::rollback {
namespace {

// Each call to Write rewrites the same file under the fixture's folder and returns its path, so a
// loop of cases reads a fresh file every time. A [Rollback] section holding TakeButton=1 always
// comes before [ReplayTakeover], so a reader that leaked out of its own section would answer 1
// instead of a default.
class TakeoverSettingsFile : public ::testing::Test {
 protected:
  // The file with these lines under [ReplayTakeover]; its ANSI path.
  std::string Write(const std::string& lines) {
    folder_.Write("scripts/VeskRollback.ini", "[Rollback]\r\nTakeButton=1\r\n[ReplayTakeover]\r\n" + lines);
    return (folder_.Path() / "scripts" / "VeskRollback.ini").string();
  }
  test::GameFolder folder_;
};

// One file body under [ReplayTakeover] and the value ReadTakeoverKey must return for TakeButton.
struct KeyCase {
  const char* lines;
  uint32_t expected;
};

// Each case reads TakeButton with BoutonPrise as the French fallback and 0x4000 as the default.
// "010" gives 8 because a leading zero marks octal. "-1" wraps to 0xFFFFFFFF in the unsigned
// result. An empty value falls through to the next name, exactly as a missing key does.
TEST_F(TakeoverSettingsFile, AKeyIsReadByItsEnglishNameThenItsFrenchOneThenItsDefault) {
  const KeyCase cases[] = {
      {"TakeButton=0x4000\r\n", 0x4000},
      {"TakeButton=16384\r\n", 16384},
      {"TakeButton=0x200\r\nBoutonPrise=0x100\r\n", 0x200},  // English wins
      {"BoutonPrise=0x100\r\n", 0x100},
      {"TakeButton=\r\nBoutonPrise=0x100\r\n", 0x100},  // empty counts as absent
      {"TakeButton=\r\nBoutonPrise=\r\n", 0x4000},
      {"", 0x4000},  // [Rollback]'s key of the same name is not read
      {"TakeButton=010\r\n", 8},  // a C integer: octal
      {"TakeButton=-1\r\n", 0xFFFFFFFF},
  };
  for (const KeyCase& c : cases) {
    const std::string path = Write(c.lines);
    // Streaming c.lines names the failing file body in the failure message.
    EXPECT_EQ(ReadTakeoverKey(path.c_str(), "TakeButton", "BoutonPrise", 0x4000), c.expected) << c.lines;
  }
}

// With no keys at all, the enabled flag and every field of ReadTakeoverSettings fall back to their
// defaults. The enabled flag is checked through its own reader.
TEST_F(TakeoverSettingsFile, ASectionWithoutKeysGivesTheDefaultsAndEnabledOff) {
  const std::string path = Write("");
  EXPECT_FALSE(ReadTakeoverEnabled(path.c_str()));
  const TakeoverSettings s = ReadTakeoverSettings(path.c_str());
  EXPECT_EQ(s.skipPresent, 1u);
  EXPECT_EQ(s.takeButton, 0x4000u);
  EXPECT_EQ(s.rewindButton, 0x200u);
  EXPECT_EQ(s.releaseButton, 0x100u);
  EXPECT_EQ(s.exactRewindButton, 0x400u);
  EXPECT_EQ(s.catchUpSteps, 10u);
  EXPECT_EQ(s.previousRoundButton, 0x1000u);
  EXPECT_EQ(s.nextRoundButton, 0x2000u);
  EXPECT_EQ(s.roundSteps, 40u);
  EXPECT_EQ(s.roundPoints, 2u);
  EXPECT_EQ(s.playerChoice, 1u);
  EXPECT_EQ(s.myButtonConfig, 1u);
  EXPECT_EQ(s.confirmButton, 0x10u);
  EXPECT_EQ(s.cancelButton, 0x20u);
  EXPECT_EQ(s.controlBar, 1u);
  EXPECT_EQ(s.helpLineL2, 0u);
  EXPECT_EQ(s.takeControlBox, 1u);
  EXPECT_FALSE(s.xboxGlyphs);
}

// Only French names appear, so each value can come only from its French key. The values are mostly
// distinct, so two crossed keys would show up as a wrong number. Each count sits inside its clamp
// range, and the lowercase "xbox" still selects the Xbox glyphs.
TEST_F(TakeoverSettingsFile, EveryFrenchNameIsRead) {
  const std::string path = Write(
      "Enabled=1\r\nBoutonRetour=1\r\nBoutonRendre=2\r\nBoutonRetourExact=3\r\nPasRattrapage=4\r\n"
      "BoutonRoundPrecedent=5\r\nBoutonRoundSuivant=6\r\nPasRound=7\r\nPointsRound=1\r\nChoixJoueur=0\r\n"
      "MaConfiguration=0\r\nBoutonValider=8\r\nBoutonAnnuler=9\r\nBandeauReprise=0\r\nAideL2=1\r\nEncartL2=0\r\n"
      "StyleManette=xbox\r\n");
  EXPECT_TRUE(ReadTakeoverEnabled(path.c_str()));
  const TakeoverSettings s = ReadTakeoverSettings(path.c_str());
  EXPECT_EQ(s.rewindButton, 1u);
  EXPECT_EQ(s.releaseButton, 2u);
  EXPECT_EQ(s.exactRewindButton, 3u);
  EXPECT_EQ(s.catchUpSteps, 4u);
  EXPECT_EQ(s.previousRoundButton, 5u);
  EXPECT_EQ(s.nextRoundButton, 6u);
  EXPECT_EQ(s.roundSteps, 7u);
  EXPECT_EQ(s.roundPoints, 1u);
  EXPECT_EQ(s.playerChoice, 0u);
  EXPECT_EQ(s.myButtonConfig, 0u);
  EXPECT_EQ(s.confirmButton, 8u);
  EXPECT_EQ(s.cancelButton, 9u);
  EXPECT_EQ(s.controlBar, 0u);
  EXPECT_EQ(s.helpLineL2, 1u);
  EXPECT_EQ(s.takeControlBox, 0u);
  EXPECT_TRUE(s.xboxGlyphs);
}

struct ClampCase {
  const char* key;
  // A pointer to member lets one loop check a different field in each case.
  uint32_t TakeoverSettings::*field;
  const char* value;
  uint32_t expected;
};

// CatchUpSteps is kept within 1..16 and RoundSteps within 1..120. RoundPoints is capped at 2 but
// keeps 0, so it has no lower clamp.
TEST_F(TakeoverSettingsFile, CountsAreClampedOnBothSidesOfTheirLimits) {
  const ClampCase cases[] = {
      {"CatchUpSteps", &TakeoverSettings::catchUpSteps, "0", 1},
      {"CatchUpSteps", &TakeoverSettings::catchUpSteps, "1", 1},
      {"CatchUpSteps", &TakeoverSettings::catchUpSteps, "16", 16},
      {"CatchUpSteps", &TakeoverSettings::catchUpSteps, "17", 16},
      {"CatchUpSteps", &TakeoverSettings::catchUpSteps, "99", 16},
      {"RoundSteps", &TakeoverSettings::roundSteps, "0", 1},
      {"RoundSteps", &TakeoverSettings::roundSteps, "120", 120},
      {"RoundSteps", &TakeoverSettings::roundSteps, "121", 120},
      {"RoundPoints", &TakeoverSettings::roundPoints, "2", 2},
      {"RoundPoints", &TakeoverSettings::roundPoints, "3", 2},
      {"RoundPoints", &TakeoverSettings::roundPoints, "5", 2},
      {"RoundPoints", &TakeoverSettings::roundPoints, "0", 0},
  };
  for (const ClampCase& c : cases) {
    const std::string path = Write(std::string(c.key) + "=" + c.value + "\r\n");
    // .*c.field reads the very field the case names from the freshly read settings.
    EXPECT_EQ(ReadTakeoverSettings(path.c_str()).*c.field, c.expected) << c.key << "=" << c.value;
  }
}

// Only the first character matters, and both "X" and "x" are accepted. A leading space or an empty
// text gives false.
TEST(TakeoverPadStyle, OnlyATextBeginningWithXSelectsTheXboxGlyphs) {
  EXPECT_TRUE(IsXboxPadStyle("Xbox"));
  EXPECT_TRUE(IsXboxPadStyle("x"));
  EXPECT_FALSE(IsXboxPadStyle("PlayStation"));
  EXPECT_FALSE(IsXboxPadStyle(" Xbox"));
  EXPECT_FALSE(IsXboxPadStyle(""));
}

}  // namespace
}  // namespace vesk::rollback
