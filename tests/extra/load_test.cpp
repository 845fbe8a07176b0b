// VeskExtra loads into a host with every site stock: the start line, the costume
// worker's refusal of a host that is not cold, both BustPress jumps and both PS4Pressure
// detours in place, and the pressure hooks acting only while the mode loop says so.
#include <gtest/gtest.h>

#include <cstring>

#include "common/host/host_address.h"
#include "common/code/x86_code.h"
#include "extra/physics/bust_press.h"
#include "extra/physics/ps4_pressure.h"
#include "extra/physics/saving_detour.h"
#include "tests/extra/extra_install.h"

namespace vesk::extra::test {
namespace {

using namespace vesk::test;
using PS4Pressure::kPostSite;
using PS4Pressure::kPreSite;

constexpr char kIni[] =
    "[VeskExtra]\r\nLog=1\r\nBustPress=-1\r\nPS4Pressure=1\r\n"
    "[PS4Pressure]\r\nAllModes=0\r\nDiagFrames=1\r\n"
    "[SoftEngineVelo]\r\nVelo=0\r\n";

// A host frame of the pressure step and the record it works on, in host data.
constexpr uint32_t kFrameOffset = 0x1000000;
constexpr uint32_t kRecordOffset = 0x1000100;

using Handler = void (*)(uint32_t);

struct Loaded {
  ExtraInstall install{kIni};
  HMODULE module = nullptr;
  Loaded() {
    PressSites::Stock().Write();
    module = install.Load();
  }
  Handler Export(const char* name) const { return reinterpret_cast<Handler>(GetProcAddress(module, name)); }
};

Loaded& Extra() {
  static Loaded loaded;
  return loaded;
}

// The starters leave no line of their own: the modules show they started by what they do.
// Beside the start line, only the cosmetic thread's refusal of a host of another build.
TEST(ExtraLoad, TheStartLineIsTheFirstAndTheFramesOnlyLine) {
  ASSERT_NE(Extra().module, nullptr);
  ASSERT_TRUE(Extra().install.WaitForLine("PS4Pressure mode PC : ecrasement natif"));
  ASSERT_TRUE(Extra().install.WaitForLine("VeskExtra refus_version_game_exe 0 0", 60000));
  const auto lines = Extra().install.LogLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "VeskExtra debut 1.3.1 0 0");
  EXPECT_EQ(Extra().install.TagLines("VeskExtra"),
            (std::vector<std::string>{"debut 1.3.1 0 0", "refus_version_game_exe 0 0"}));
}

// The fake host's start-up words are all 0: its DLC check pass has run, so the costume
// worker changes nothing.
TEST(ExtraLoad, TheCostumeWorkerRefusesAHostWhoseStartupIsNotCold) {
  ASSERT_TRUE(Extra().install.WaitForLines("StatefulCostumes", 2));
  EXPECT_EQ(Extra().install.TagLines("StatefulCostumes"),
            (std::vector<std::string>{
                "Combined PROTOTYPE loaded; EnableStatefulCostumes=0 (default0); expected cold busy?/flags0. Native "
                "round/training reset observer; bounded PL victim reaction; CB unavailable; runtime untested.",
                "Refused at ASI worker entry: native startup is not cold; busy=? started=0 cancel=0 entered=0."}));
}

// The fake host's graph lookup is all zeros: ConsoleMusic keeps waiting, and says so once.
TEST(ExtraLoad, ConsoleMusicStartsThenWaitsForTheGraphLookup) {
  ASSERT_TRUE(Extra().install.WaitForLines("ConsoleMusic", 2));
  EXPECT_EQ(Extra().install.TagLines("ConsoleMusic"),
            (std::vector<std::string>{"Startup v1.2b (Fireworks=1 Azuchi=1 Titan=1 Menu=1)",
                                      "Still waiting for the graph lookup (game.exe not 1.10C ?)"}));
}

TEST(ExtraLoad, BustPressTurnsBothJumpsIntoTheNoOperation) {
  ASSERT_TRUE(Extra().install.WaitForLines("BustPress", 2));
  EXPECT_EQ(Extra().install.TagLines("BustPress"),
            (std::vector<std::string>{"ecrasement poitrine (sol + contacts) pour tous les costumes : active",
                                      "ecrasement au sol dans tous les modes : active"}));
  const std::vector<uint8_t> nop(std::begin(kNop6), std::end(kNop6));
  EXPECT_EQ(ReadHost(BustPress::GamePressCostumeJump, 6), nop);
  EXPECT_EQ(ReadHost(BustPress::GamePressModeJump, 6), nop);
}

TEST(ExtraLoad, SettingsPathIsBesideThePluginUnderItsFixedName) {
  char name[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(Extra().module, name, MAX_PATH);
  std::string expected(name, length);
  expected.replace(expected.rfind('\\') + 1, std::string::npos, "VeskExtra.ini");
  const auto ini = reinterpret_cast<const char* (*)()>(GetProcAddress(Extra().module, "Extra_Ini"));
  const auto iniW = reinterpret_cast<const wchar_t* (*)()>(GetProcAddress(Extra().module, "Extra_IniW"));
  ASSERT_NE(ini, nullptr);
  ASSERT_NE(iniW, nullptr);
  EXPECT_EQ(std::string(ini()), expected);
  EXPECT_EQ(std::wstring(iniW()), std::wstring(expected.begin(), expected.end()));
}

// The site holds E9 rel32 to a block and NOP fill; the block is the saving block for
// the handler and the site's stock bytes.
void ExpectDetour(uint32_t offset, const char* stockHex, size_t n, Handler handler) {
  const std::vector<uint8_t> site = ReadHost(offset, n);
  ASSERT_EQ(site[0], 0xE9);
  for (size_t i = 5; i < n; ++i) EXPECT_EQ(site[i], 0x90) << i;
  const uintptr_t siteAddress = HostAt(offset);
  const uintptr_t block = DecodeRel32Target(siteAddress, site.data());
  const std::vector<uint8_t> stock = Bytes(stockHex);
  const std::vector<uint8_t> golden =
      BuildSavingBlock(block, reinterpret_cast<uintptr_t>(handler), stock.data(), n, siteAddress);
  ASSERT_EQ(golden.size(), kSavingBlockHead + n + kSavingBlockTail);
  EXPECT_EQ(0, std::memcmp(reinterpret_cast<const void*>(block), golden.data(), golden.size()));
}

TEST(ExtraLoad, PS4PressurePlacesBothSavingDetours) {
  ASSERT_TRUE(Extra().install.WaitForLine("PS4Pressure mode PC : ecrasement natif"));
  EXPECT_EQ(Extra().install.TagLines("PS4Pressure"),
            (std::vector<std::string>{
                "ecrasement PS4 (ressort 0.01, amortissement 0.05, lissage 0.2, seuil contact 0.01) : installe",
                "mode PC : ecrasement natif"}));
  ExpectDetour(kPreSite, PS4Pressure::kPreSiteStock, PS4Pressure::kPreSiteLength, Extra().Export("PrePressure"));
  ExpectDetour(kPostSite, PS4Pressure::kPostSiteStock, PS4Pressure::kPostSiteLength, Extra().Export("PostPressure"));
}

float RecordValue(uint32_t field) {
  float value;
  std::memcpy(&value, Host(kRecordOffset + field), sizeof value);
  return value;
}

void SetF32(uint32_t offset, float value) { std::memcpy(Host(offset), &value, sizeof value); }

// One host pressure step on the record: before (0.2, 0.1), target (0.5, 0), and the
// host's own result (0.5, 0) written between the two hooks.
void RunHostStep(bool withPreHook = true) {
  SetF32(kRecordOffset + PS4Pressure::kRecordPressX, 0.2f);
  SetF32(kRecordOffset + PS4Pressure::kRecordPressY, 0.1f);
  WriteHostU32(kFrameOffset - PS4Pressure::kFrameRecord, static_cast<uint32_t>(HostAt(kRecordOffset)));
  SetF32(kFrameOffset - PS4Pressure::kFrameTargetX, 0.5f);
  SetF32(kFrameOffset - PS4Pressure::kFrameTargetY, 0.0f);
  const uint32_t frame = static_cast<uint32_t>(HostAt(kFrameOffset));
  if (withPreHook) Extra().Export("PrePressure")(frame);
  SetF32(kRecordOffset + PS4Pressure::kRecordPressX, 0.5f);
  SetF32(kRecordOffset + PS4Pressure::kRecordPressY, 0.0f);
  Extra().Export("PostPressure")(frame);
}

TEST(ExtraLoad, HooksPassThroughInPcModeAndSmoothInVeloMode) {
  ASSERT_TRUE(Extra().install.WaitForLine("PS4Pressure mode PC : ecrasement natif"));
  RunHostStep();
  EXPECT_EQ(RecordValue(PS4Pressure::kRecordPressX), 0.5f);
  EXPECT_EQ(RecordValue(PS4Pressure::kRecordPressY), 0.0f);

  Extra().install.SetKey("SoftEngineVelo", "Velo", "1");
  ASSERT_TRUE(Extra().install.WaitForLine("PS4Pressure mode Velo : ecrasement PS4"));
  RunHostStep();
  EXPECT_NEAR(RecordValue(PS4Pressure::kRecordPressX), 0.26f, 1e-6f);
  EXPECT_NEAR(RecordValue(PS4Pressure::kRecordPressY), 0.08f, 1e-6f);

  RunHostStep(false);  // no pre-step call: the host's values stand
  EXPECT_EQ(RecordValue(PS4Pressure::kRecordPressX), 0.5f);

  Extra().install.SetKey("SoftEngineVelo", "Velo", "0");
  ASSERT_TRUE(Extra().install.WaitForLines("PS4Pressure", 5));
  const auto lines = Extra().install.TagLines("PS4Pressure");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], "mode Velo : ecrasement PS4");
  // DiagFrames=1: one diagnostic line, the record's address masked.
  EXPECT_EQ(lines[3].rfind("diag t=", 0), 0u) << lines[3];
  EXPECT_NE(lines[3].find(" rec=? cible=(0.5000 0.0000) avant=(0.2000 0.1000) natif=(0.5000 0.0000) "
                          "ps4=(0.2600 0.0800) acc=(0.0000 0.0000) contact"),
            std::string::npos)
      << lines[3];
  EXPECT_EQ(lines[4], "mode PC : ecrasement natif");

  // Without the key the Velo choice counts as taken, as the Velo engine reads it.
  Extra().install.SetKey("SoftEngineVelo", "Velo", nullptr);
  ASSERT_TRUE(Extra().install.WaitForLines("PS4Pressure", 6));
  EXPECT_EQ(Extra().install.TagLines("PS4Pressure")[5], "mode Velo : ecrasement PS4");
}

}  // namespace
}  // namespace vesk::extra::test
