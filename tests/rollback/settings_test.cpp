// [Rollback] keys as a player writes them, and the compiled expert settings.
#include "rollback/frame/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/data/hash.h"
#include "testsupport/fake_host.h"

namespace vesk::rollback {
namespace {

// Rewrites the same file on every call, so each case is read with only its own keys under the
// [Rollback] header, with CRLF line ends; the wide path is what the readers take.
std::wstring IniWith(const test::GameFolder& folder, const std::string& keys) {
  folder.Write("scripts/VeskRollback.ini", "[Rollback]\r\n" + keys + "\r\n");
  return (folder.Path() / "scripts" / "VeskRollback.ini").wstring();
}

struct DelayCase {
  const char* keys;
  int32_t delay;
};

// The cases trace the rules: a missing, non-numeric or negative value gives 2; anything above 6 is
// held at 6 (9 and 99999999999999 both give 6); leading digits are read ("4 images" gives 4);
// "auto" matches in any case; Retard is read only when Delay is absent, so an empty Delay= still
// gives 2.
TEST(Settings, DelayKeyWithItsFrenchFallback) {
  const DelayCase cases[] = {
      {"", 2},
      {"Delay=auto", kDelayAuto},
      {"Delay=9", 6},
      {"Delay=x", 2},
      {"Delay=-1", 2},
      {"Delay=3", 3},
      {"Delay=4 images", 4},
      {"Delay=99999999999999", 6},
      {"Retard=AUTO", kDelayAuto},
      {"Retard=5", 5},
      {"Delay=1\r\nRetard=AUTO", 1},
      {"Delay=\r\nRetard=AUTO", 2},
  };
  test::GameFolder folder;
  for (const DelayCase& c : cases) {
    ReadDelaySetting(IniWith(folder, c.keys).c_str());
    EXPECT_EQ(DelaySetting.load(), c.delay) << c.keys;
    // Reading the setting must leave the delay in use unchanged at 2, whatever the key says.
    EXPECT_EQ(CurrentDelay, 2) << c.keys;
  }
}

struct LimitCase {
  const char* keys;
  uint32_t limit;
};

// 0 is raised to 1 and anything above 8 is lowered to 8, while a negative value gives the default
// 8. LimiteRollback counts only when RollbackLimit is absent or negative: -1 then 4 gives 4, but a
// valid 6 wins over 4.
TEST(Settings, RollbackLimitClampsAndFallsBackToTheFrenchKey) {
  const LimitCase cases[] = {
      {"", 8},
      {"RollbackLimit=0", 1},
      {"RollbackLimit=5", 5},
      {"RollbackLimit=20", 8},
      {"RollbackLimit=-5", 8},
      {"LimiteRollback=20", 8},
      {"LimiteRollback=3", 3},
      {"RollbackLimit=-1\r\nLimiteRollback=4", 4},
      {"RollbackLimit=6\r\nLimiteRollback=4", 6},
  };
  test::GameFolder folder;
  for (const LimitCase& c : cases) {
    SetExpertSettings(IniWith(folder, c.keys).c_str());
    EXPECT_EQ(RollbackLimit, c.limit) << c.keys;
  }
}

// The second read drops IndicatorLanguage, and French falls back to 0, so every read resets the
// keys it does not find. A negative English height lets the French key IndicateurHaut supply 100,
// and size 9 is held at 4.
TEST(Settings, IndicatorKeys) {
  test::GameFolder folder;
  ReadIndicatorSettings(IniWith(folder, "IndicatorHeight=1001\r\nIndicatorSize=0\r\nIndicatorLanguage=fr").c_str());
  EXPECT_EQ(IndicatorHeight, 62u);
  EXPECT_EQ(IndicatorSize, 1u);
  EXPECT_EQ(IndicatorFrench, 1);
  ReadIndicatorSettings(
      IniWith(folder, "IndicatorHeight=-1\r\nIndicateurHaut=100\r\nIndicateurTaille=9\r\nIndicatorText=0").c_str());
  EXPECT_EQ(IndicatorHeight, 100u);
  EXPECT_EQ(IndicatorSize, 4u);
  EXPECT_EQ(IndicatorText, 0);
  EXPECT_EQ(IndicatorFrench, 0);
}

struct IndicatorCase {
  const char* keys;
  uint32_t height;
  uint32_t size;
};

// The two keys differ: a height above 1000 gives back the default 62 rather than 1000, while the
// size is clamped into 1..4 (0 gives 1, 5 gives 4).
TEST(Settings, IndicatorLimitsOnBothSides) {
  const IndicatorCase cases[] = {
      {"IndicatorHeight=1000\r\nIndicatorSize=4", 1000, 4},
      {"IndicatorHeight=1001\r\nIndicatorSize=5", 62, 4},
      {"IndicatorHeight=0\r\nIndicatorSize=1", 0, 1},
  };
  test::GameFolder folder;
  for (const IndicatorCase& c : cases) {
    ReadIndicatorSettings(IniWith(folder, c.keys).c_str());
    EXPECT_EQ(IndicatorHeight, c.height) << c.keys;
    EXPECT_EQ(IndicatorSize, c.size) << c.keys;
  }
}

TEST(Settings, ExpertSettingsHoldTheirCompiledValues) {
  test::GameFolder folder;
  // The test never writes this file, so every value checked here is the compiled one, with no key
  // overriding it.
  const std::wstring path = (folder.Path() / "scripts" / "VeskRollback.ini").wstring();
  ReadDelaySetting(path.c_str());
  SetExpertSettings(path.c_str());
  const struct {
    const char* name;
    uint32_t value;
    uint32_t expected;
  } cases[] = {
      {"RetardLocal", RetardLocal, 2},
      {"PredictionCourHome", PredictionCourHome, 1},
      {"PredictionHautFlow", PredictionHautFlow, 1},
      {"PredictionHotZone", PredictionHotZone, 1},
      {"FluxSpectateurConfirme", FluxSpectateurConfirme, 1},
      {"FluxCameraGardee", FluxCameraGardee, 1},
      {"FluxSynchroSuivante", FluxSynchroSuivante, 1},
      {"PredictionSequences", PredictionSequences, 1},
      {"PhysiqueCalme", PhysiqueCalme, 10},
      {"MargeFinSequence", MargeFinSequence, 0},
      {"EffetsAnnules", EffetsAnnules, 0},
      {"RedescenteDouce", RedescenteDouce, 1},
      {"MargeSansPrediction", MargeSansPrediction, 2},
      {"RemiseMinuteries", RemiseMinuteries, 1},
      {"RemisePartielleScene", RemisePartielleScene, 1},
      {"FinDetectee", FinDetectee, 1},
      {"SolElargi", SolElargi, 1},
      {"PoseDynamique", PoseDynamique, 1},
      {"ControleurCompletFlow", ControleurCompletFlow, 0},
      {"GraineG1", GraineG1, 0},
      {"FinApresBascule", FinApresBascule, 0},
      {"SceneHorsExe", SceneHorsExe, 0},
      {"Ambiant", Ambiant, 1},
      {"MargeRalenti", MargeRalenti, 90},
      {"MargeRalentiCourte", MargeRalentiCourte, 30},
      {"PhysiqueAttente", PhysiqueAttente, 1},
      {"PhysiqueZones", PhysiqueZonesCount, 0},
      {"FenetreStable", FenetreStable, 30},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
  const std::vector<uint32_t> essai = {0xBFC2E8, 0xBF58BC, 0xBF7A24, 0xBF9A20, 0x97D064,   0x97E110, 0x97EEBC,
                                       0xBFF00C, 0x9AA394, 0xBEC570, 0x9819A8, 0xBEE79C,   0xBED8F0, 0xBFD82C,
                                       0x9A0C8C, 0xC00C8C, 0xBE95D4, 0xBFB810, 0xBF1C94,   0xBF3090, 0xBF48D0,
                                       0x97B0A4, 0x977EA0, 0x97A214, 0x10C52F50, 0x980A74, 0x9812A8};
  EXPECT_EQ(std::vector<uint32_t>(EssaiPermanent, EssaiPermanent + EssaiPermanentCount), essai);
  // The three short-margin zones are also the entries at indices 22, 23 and 24 of the permanent
  // list above.
  const std::vector<uint32_t> zones = {0x977EA0, 0x97A214, 0x10C52F50};
  EXPECT_EQ(std::vector<uint32_t>(ZonesMargeCourte, ZonesMargeCourte + ZonesMargeCourteCount), zones);
}

// With no file at all, the plug-in is on, logging is off and the indicator is wanted; each reader
// then falls back to its defaults.
TEST(Settings, DefaultsWithoutAFile) {
  test::GameFolder folder;
  const std::wstring path = (folder.Path() / "scripts" / "VeskRollback.ini").wstring();
  EXPECT_TRUE(ReadEnabled(path.c_str()));
  EXPECT_FALSE(ReadLogSwitch(path.c_str()));
  EXPECT_TRUE(ReadIndicatorWanted(path.c_str()));
  ReadIndicatorSettings(path.c_str());
  EXPECT_EQ(IndicatorPosition, 1);
  EXPECT_EQ(IndicatorHeight, 62u);
  EXPECT_EQ(IndicatorSize, 1u);
  EXPECT_EQ(IndicatorText, 1);
  EXPECT_EQ(IndicatorPing, 1);
  EXPECT_EQ(IndicatorFrench, 0);
  ReadDelaySetting(path.c_str());
  EXPECT_EQ(DelaySetting.load(), 2);
  SetExpertSettings(path.c_str());
  EXPECT_EQ(RollbackLimit, 8u);
  EXPECT_EQ(EssaiPermanentCount, 27u);
  EXPECT_EQ(EssaiPermanent[24], 0x10C52F50u);
  EXPECT_EQ(ZonesMargeCourteCount, 3u);
  EXPECT_EQ(SansRemiseBlocCount, 0u);
  EXPECT_EQ(FenetreStable, 30u);
  EXPECT_EQ(HorlogeImage, 1);
  EXPECT_EQ(HorlogeImageMode2, 1);
}

struct ListCase {
  const wchar_t* text;
  std::vector<uint32_t> values;
};

TEST(Settings, ExpertAddressListParsing) {
  std::vector<uint32_t> many;
  std::wstring manyText;
  // Builds "1,2,...,40," as text; the expected values keep only the first kAddressListMax items.
  for (uint32_t i = 1; i <= 40; ++i) {
    manyText += std::to_wstring(i) + L",";
    // The digits are read as hex, as the parser reads them, so i = 10 is expected as 0x10 = 16.
    if (many.size() < kAddressListMax) many.push_back(std::stoul(std::to_string(i), nullptr, 16));
  }
  // An empty item or 0 is dropped, spaces and tabs around an item are trimmed, and parsing stops
  // at the first item that is not hex: "12,zz,13" keeps only 0x12.
  const ListCase cases[] = {
      {L"", {}},
      {L"BFC2E8,BF58BC", {0xBFC2E8, 0xBF58BC}},
      {L"0,5, ,7", {5, 7}},
      {L" 1a ,, 2B\t,", {0x1A, 0x2B}},
      {L"12,zz,13", {0x12}},
      {L"10C52F50", {0x10C52F50}},
      {manyText.c_str(), many},
  };
  for (const ListCase& c : cases) {
    uint32_t out[kAddressListMax] = {};
    uint32_t count = 0;
    ExpertAddressList(L"Liste", c.text, out, &count);
    EXPECT_EQ(std::vector<uint32_t>(out, out + count), c.values);
  }
}

TEST(Settings, AddressListFoldsNameCountAndValues) {
  uint32_t out[kAddressListMax] = {};
  uint32_t count = 0;
  ResetFingerprint();
  // "0,5,7" keeps two values, because the 0 is dropped.
  ExpertAddressList(L"Liste", L"0,5,7", out, &count);
  const uint32_t parsed = FingerprintState();
  ResetFingerprint();
  // Rebuilds the expected state by hand: the name is folded with the kept count 2, then the kept
  // values are hashed as little-endian 32-bit words with Fnv1a32, seeded with the state after the
  // name.
  FoldFingerprint(L"Liste", 2);
  const uint8_t values[] = {5, 0, 0, 0, 7, 0, 0, 0};
  EXPECT_EQ(parsed, Fnv1a32(values, sizeof values, FingerprintState()));
}

}  // namespace
}  // namespace vesk::rollback
