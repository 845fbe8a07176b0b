// VoriZUR's rules: the settings and their line, the toggle key, the closing line, the
// device's discovery in the fake host and the redirect of the host's call.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "common/host/host_game.h"
#include "extra/skin/vori_zur.h"
#include "testsupport/fake_host.h"

namespace vesk::extra::VoriZUR {
namespace {

using test::ReadHost;
using test::WriteHost;
using test::WriteHostU32;

// Filled through the observer seam that SceneCallRedirect installs and removes around each test.
std::vector<std::string> gLines;
void Collect(const char* line) { gLines.push_back(line); }

TEST(SkinSettings, TapsBelowThreeGiveTwoAndAboveTwentyGiveTwenty) {
  const struct {
    int32_t read, used;
  } cases[] = {{-4, 2}, {0, 2}, {1, 2}, {2, 2}, {3, 3}, {19, 19}, {20, 20}, {21, 20}, {50, 20}};
  // Reads below 3 come out as 2 (-4, 0 and 1 all give 2), 3 to 20 pass through, and anything above
  // 20 gives 20.
  for (const auto& c : cases) EXPECT_EQ(ClampTaps(c.read), c.used) << c.read;
}

TEST(SkinSettings, AMissingFileGivesTheDefaults) {
  const test::GameFolder game;
  const SkinSettings s = ReadSkinSettings((game.Path() / "scripts" / "VeskExtra.ini").string().c_str());
  // Values follow the keys in order: Enabled, Width, Taps, the marker (0.25), Tolerance,
  // ToggleKey, CloseUpFade, Debug, Diag Mode, then the sweat keys Enabled, Gain, Add, Max,
  // Override and Probe.
  const SkinSettings expected{1, 1.0f, 20, 0.25f, 0.02f, 0, 1, 0, 0, 1, 1.0f, 0.0f, 1.0f, -1.0f, 0};
  EXPECT_EQ(s, expected);
}

TEST(SkinSettings, EveryKeyIsReadAndTheMarkerStaysTheConstant) {
  const test::GameFolder game;
  game.Write("scripts/VeskExtra.ini",
             "[VoriZUR]\r\nEnabled=0\r\nWidth=2.5\r\nTaps=1\r\nTolerance=0.5\r\nToggleKey=0x54\r\nCloseUpFade=0\r\n"
             "Debug=3\r\nSkinMarker=0.9\r\n[VoriZURDiag]\r\nMode=7\r\n[VoriZURSweat]\r\nEnabled=0\r\nGain=2\r\n"
             "Add=0.125\r\nMax=0.75\r\nOverride=0.1\r\nProbe=1\r\n");
  const std::string ini = (game.Path() / "scripts" / "VeskExtra.ini").string();
  // Taps=1 is clamped to 2 and Debug=3 comes out as 1. SkinMarker=0.9 changes nothing, so the
  // fourth value stays 0.25.
  const SkinSettings expected{0, 2.5f, 2, 0.25f, 0.5f, 0x54, 0, 1, 7, 0, 2.0f, 0.125f, 0.75f, 0.1f, 1};
  EXPECT_EQ(ReadSkinSettings(ini.c_str()), expected);

  game.Write("scripts/VeskExtra.ini", "[VoriZUR]\r\nTaps=50\r\nWidth=wide\r\n");
  const SkinSettings wide = ReadSkinSettings(ini.c_str());
  // Taps=50 is clamped to 20.
  EXPECT_EQ(wide.taps, 20);
  EXPECT_EQ(wide.width, 0.0f);  // a text that is not a number
}

TEST(SkinSettings, TheLineNamesEveryKey) {
  char line[512];
  FormatSettingsLine(SkinSettings{}, line, sizeof line);
  EXPECT_STREQ(line,
               "Reglages : Diag=0 Enabled=1 Width=1 Taps=20 Tolerance=0.02 ToggleKey=0x0 CloseUpFade=1 Debug=0 | "
               "Sweat Enabled=1 Gain=1 Add=0 Max=1 Override=-1 Probe=0");
}

TEST(SkinSettings, NothingIsInstalledOnlyWhenScatteringSweatAndProbeAreAllOff) {
  // The three low bits of bits drive enabled, sweatEnabled and probe, so all eight combinations
  // are covered.
  for (int bits = 0; bits < 8; ++bits) {
    SkinSettings s;
    s.enabled = bits & 1;
    s.sweatEnabled = (bits >> 1) & 1;
    s.probe = (bits >> 2) & 1;
    EXPECT_EQ(NothingToInstall(s), bits == 0) << bits;
  }
}

TEST(ToggleKey, OnlyAPressWithTheGamesWindowInFrontCounts) {
  // A press counts only on the change from up to down with the window in front; a held or released
  // key never counts.
  const struct {
    bool down, wasDown, front, pressed;
  } cases[] = {
      {true, false, true, true},   {true, false, false, false}, {true, true, true, false},
      {false, false, true, false}, {false, true, true, false},
  };
  for (const auto& c : cases) EXPECT_EQ(TogglePressed(c.down, c.wasDown, c.front), c.pressed);
}

TEST(InstalledLine, SaysWhetherThePassesRun) {
  char line[512];
  const void* device = reinterpret_cast<const void*>(0x1234);
  char pointer[32];
  std::snprintf(pointer, sizeof pointer, "%p", device);  // as the platform writes pointers
  const std::string head = std::string("Installe : peripherique ") + pointer +
                           ", crochets SetPixelShader/SetRenderTarget/Reset/Present + "
                           "SetPixelShaderConstantF/DrawIndexedPrimitive (sueur), ";
  FormatInstalledLine(device, true, true, line, sizeof line);
  EXPECT_EQ(std::string(line), head + "cible de scene reperee en 0x77D4D0, passes SSS a sa sortie");
  FormatInstalledLine(device, false, false, line, sizeof line);
  EXPECT_EQ(std::string(line), head + "SSS coupe (Enabled=0), sueur seule");
  FormatInstalledLine(device, true, false, line, sizeof line);
  EXPECT_EQ(std::string(line), head + "appel 0x76C52A non redirige : passes SSS coupees, sueur seule");
}

// The object and the device at host offsets of their own.
constexpr uint32_t kObject = 0x1100000;
constexpr uint32_t kDevice = 0x1100400;

// Each case writes the renderer cell and the device field inside the object. A zero or an
// unreadable address at either step gives null.
TEST(ReachableDevice, NeedsTheObjectAndTheDeviceReadable) {
  const uint32_t object = static_cast<uint32_t>(HostAt(kObject));
  const uint32_t device = static_cast<uint32_t>(HostAt(kDevice));
  const struct {
    uint32_t cell, inObject;
    bool found;
  } cases[] = {
      {0, device, false},
      {0x10, device, false},  // an object in no memory
      {object, 0, false},
      {object, 0x20, false},  // a device in no memory
      {object, 0xFFFFFFFC, false},
      {object, device, true},
  };
  for (const auto& c : cases) {
    WriteHostU32(game::GameRendererPtrB, c.cell);
    WriteHostU32(kObject + game::kRendererDevice, c.inObject);
    IDirect3DDevice9* found = ReachableDevice(HostBase());
    EXPECT_EQ(found, c.found ? reinterpret_cast<IDirect3DDevice9*>(HostPointer(device)) : nullptr)
        << std::hex << c.cell << " " << c.inObject;
  }
  // Clears the cell so later tests find no renderer.
  WriteHostU32(game::GameRendererPtrB, 0);
}

class SceneCallRedirect : public ::testing::Test {
 protected:
  void SetUp() override {
    gLines.clear();
    TestSeams seams;
    seams.observer = Collect;
    SetTestSeams(seams);
  }
  void TearDown() override { SetTestSeams({}); }

  // E8 rel32 at the site, leading to the host offset target.
  static std::vector<uint8_t> CallTo(uintptr_t target) {
    const uintptr_t site = HostAt(GameSkinPassCall);
    // The displacement counts from the end of the five-byte instruction. For example, site 0x1000
    // and target 0x2000 give 0xFFB, written low byte first.
    const auto rel = static_cast<uint32_t>(target - (site + 5));
    return {0xE8, static_cast<uint8_t>(rel), static_cast<uint8_t>(rel >> 8), static_cast<uint8_t>(rel >> 16),
            static_cast<uint8_t>(rel >> 24)};
  }
};

TEST_F(SceneCallRedirect, TheCallToTheSceneFunctionIsPointedAtTheStub) {
  // Zeroed first, so the check after the redirect shows RedirectSceneCall stored the target the
  // old call led to.
  SkinCallTarget = 0;
  WriteHost(GameSkinPassCall, CallTo(HostAt(GameSceneTarget)));
  EXPECT_TRUE(RedirectSceneCall(HostBase()));
  EXPECT_EQ(ReadHost(GameSkinPassCall, 5), CallTo(reinterpret_cast<uintptr_t>(&SkinPassStub)));
  EXPECT_EQ(SkinCallTarget, HostAt(GameSceneTarget));
  EXPECT_TRUE(gLines.empty());
}

TEST_F(SceneCallRedirect, AnotherCallIsLoggedAtEachAttemptAndLeftAsItIs) {
  // A call to a different target, and a different opcode at the site; neither matches the expected
  // call to GameSceneTarget.
  const std::vector<std::vector<uint8_t>> others = {
      CallTo(HostAt(GameSceneTarget + 0x10)),
      {0xE9, 0xA1, 0x0F, 0x01, 0x00},  // a jump, not a call
  };
  for (const auto& bytes : others) {
    gLines.clear();
    WriteHost(GameSkinPassCall, bytes);
    EXPECT_FALSE(RedirectSceneCall(HostBase()));
    EXPECT_EQ(ReadHost(GameSkinPassCall, 5), bytes);
    // Ten identical lines for each instruction: each of RedirectSceneCall's attempts logs once,
    // and the bytes are left as they were.
    EXPECT_EQ(gLines, std::vector<std::string>(10, "Appel 0x76C52A inattendu (autre module ?) ; SSS inactif"));
  }
}

}  // namespace
}  // namespace vesk::extra::VoriZUR
