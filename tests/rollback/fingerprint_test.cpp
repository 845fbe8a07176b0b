// The settings fingerprint both players must share: equal builds differ only through
// the four [Gimmicks] keys of Tarn-ExtraStages.ini.
#include <gtest/gtest.h>

#include <string>

#include "rollback/frame/settings.h"
#include "testsupport/fake_host.h"

namespace vesk::rollback {
namespace {

// Stock stages-file content with CRLF lines and all four keys set; the tests flip single digits in
// it.
constexpr const char* kStockGimmicks =
    "[Gimmicks]\r\nAZUCHI1_Fall=1\r\nAZUCHI2_Fall=1\r\nAZUCHI2_StartCourtyard=0\r\nAZUCHI2_MeshFallback=1\r\n";

// Each Machine owns its own game folder, so two instances stand for two players' installs.
struct Machine {
  test::GameFolder folder;
  std::wstring settings = (folder.Path() / "scripts" / "VeskRollback.ini").wstring();
  std::wstring gimmicks = (folder.Path() / "Tarn-ExtraStages.ini").wstring();

  // An empty gimmicksText leaves the stages file unwritten, so the fingerprint is taken without
  // it; the settings file is always rewritten as the [Rollback] header followed by settingsText.
  uint32_t Fingerprint(const std::string& gimmicksText, const std::string& settingsText = "") {
    if (!gimmicksText.empty()) folder.Write("Tarn-ExtraStages.ini", gimmicksText);
    folder.Write("scripts/VeskRollback.ini", "[Rollback]\r\n" + settingsText);
    return ComputeSettingsFingerprint(settings.c_str(), gimmicks.c_str());
  }
};

TEST(Fingerprint, EqualGimmicksGiveEqualFingerprints) {
  Machine a;
  Machine b;
  EXPECT_EQ(a.Fingerprint(kStockGimmicks), b.Fingerprint(kStockGimmicks));
}

TEST(Fingerprint, OneDifferentGimmicksKeyChangesIt) {
  const char* keys[] = {"AZUCHI1_Fall", "AZUCHI2_Fall", "AZUCHI2_StartCourtyard", "AZUCHI2_MeshFallback"};
  Machine stock;
  const uint32_t reference = stock.Fingerprint(kStockGimmicks);
  for (const char* key : keys) {
    std::string changed = kStockGimmicks;
    const std::string prefix = std::string("\n") + key + "=";
    // The digit sits right after "\nkey=", so each pass flips exactly one key, for example
    // AZUCHI2_StartCourtyard from 0 to 1.
    const size_t at = changed.find(prefix) + prefix.size();
    changed[at] = changed[at] == '1' ? '0' : '1';
    Machine other;
    EXPECT_NE(other.Fingerprint(changed), reference) << key;
  }
}

TEST(Fingerprint, MachinesWithoutTheFileAgree) {
  Machine a;
  Machine b;
  // Without the stages file two installs still agree, the value is non-zero, and the same value is
  // left in SettingsFingerprint.
  const uint32_t first = a.Fingerprint("");
  EXPECT_EQ(first, b.Fingerprint(""));
  EXPECT_NE(first, 0u);
  EXPECT_EQ(SettingsFingerprint, first);
}

// Worked out from the fold order of the start-up, apart from this code: the default
// VeskRollback.ini and no Tarn-ExtraStages.ini (its four keys at 0, 0, 0, 1).
TEST(Fingerprint, TheDefaultsWithoutTheStagesFileGive2A25D08D) {
  Machine machine;
  EXPECT_EQ(machine.Fingerprint(""), 0x2A25D08Du);
}

// RollbackLimit and Delay are kept out of the fold, so changing them keeps two installs matching.
TEST(Fingerprint, PlayerKeysOfRollbackStayOutOfIt) {
  Machine a;
  Machine b;
  EXPECT_EQ(a.Fingerprint(kStockGimmicks), b.Fingerprint(kStockGimmicks, "RollbackLimit=3\r\nDelay=5\r\n"));
}

TEST(Fingerprint, ExpertSettingsFoldExceptTheSixPlayerSideOnes) {
  const wchar_t* notFolded[] = {L"RetardLocal",         L"RedescenteDouce",
                                L"MargeSansPrediction", L"FluxSpectateurConfirme",
                                L"FluxCameraGardee",    L"FluxSynchroSuivante"};
  // Each of the six names returns the value passed (7) and leaves the state at its freshly reset
  // value 0x811C9DC5.
  for (const wchar_t* name : notFolded) {
    ResetFingerprint();
    EXPECT_EQ(ExpertSetting(name, 7), 7u);
    EXPECT_EQ(FingerprintState(), 0x811C9DC5u);
  }
  // PhysiqueCalme is folded: 10 moves the state off its reset value, and 11 gives a state
  // different from 10.
  ResetFingerprint();
  ExpertSetting(L"PhysiqueCalme", 10);
  const uint32_t ten = FingerprintState();
  ResetFingerprint();
  ExpertSetting(L"PhysiqueCalme", 11);
  EXPECT_NE(FingerprintState(), ten);
  EXPECT_NE(ten, 0x811C9DC5u);
}

}  // namespace
}  // namespace vesk::rollback
