// VeskTools loaded with HighFps into a host with a real Direct3D 9 device, the scene
// places given to the test build at places of the test's own: the pointer to the running
// scene's object, the cinematic class table and the word that makes the host take a new
// rate mode. A cinematic object that plays stops the smoothing after the fight; every
// rate mode HighFps writes raises the word; online with ScenesEnLigne the cinematic
// alone runs the host's half-rate scene at full rate.
#include <gtest/gtest.h>

#include <d3d9.h>

#include "common/host/host_call.h"
#include "tests/core_highfps/highfps_host.h"

namespace vesk::test::highfps {
namespace {

// The test's places: GameSceneObject, GameRateModeDirty and GameCinematicVtbl, and the
// scene object itself in the host's memory.
constexpr uint32_t kSceneObject = 0x1F40000;
constexpr uint32_t kRateModeDirty = 0x1F40010;
constexpr uint32_t kCinematicVtbl = 0x9A2F00;
constexpr uint32_t kObject = 0x1F40100;
constexpr uint32_t kObjectState = 0x04;
constexpr uint32_t kFrameWord = 0xDD8FBC;
// GamePhase in the fight and after it; GameSceneKind of two scripted scenes.
constexpr uint32_t kPhaseFight = 2;
constexpr uint32_t kPhaseAfter = 3;
constexpr uint32_t kScriptedScene = 4;
constexpr uint32_t kOtherScriptedScene = 5;

using ImageStepFn = int (*)(int);

int InputUpdate() { return 7; }
int StepCount() { return 1; }
double EffectDelta() { return 1.0; }
int EffectAdvance(float, int) { return 0; }
int CodeProbeC() { return 5; }

// The host's GameRateModeSet, which leads into HighFps.
int SetRateMode(int mode) { return HostFunction<int (*)(int)>(Base() + kModeSet)(mode); }

// The scene object: its class table (the cinematic one, or another) and its state byte.
void PlaceObject(uint32_t classTable, uint8_t state) {
  WriteHostU32(kObject, Base() + classTable);
  *Host(kObject + kObjectState) = state;
}

class HighFpsScene : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PrepareFight({&InputUpdate, &StepCount, &EffectDelta, &EffectAdvance, &CodeProbeC});
    WriteHostU32(kSceneObject, Base() + kObject);
    PlaceObject(kCinematicVtbl + 8, 1);
    device_ = new HostDevice;
    ASSERT_TRUE(device_->Create());
    device_->Publish();
    SetEnvironmentVariableA("VESK_TEST_SCENE_OBJECT", "1F40000");
    SetEnvironmentVariableA("VESK_TEST_CINEMATIC_VTBL", "9A2F00");
    SetEnvironmentVariableA("VESK_TEST_RATE_MODE_DIRTY", "1F40010");
    game_ = new GameFolder;
    plugin_ = LoadWithHighFps(*game_, "Fps=120\r\nScenesEnLigne=1\r\n");
    ASSERT_NE(plugin_, nullptr);
    ASSERT_TRUE(WaitForHooksPlaced(*game_)) << Log(*game_);
    imageStep_ = reinterpret_cast<ImageStepFn>(GetProcAddress(plugin_, "HighFps_ImageAvecPas"));
    ASSERT_NE(imageStep_, nullptr);
  }

  static void TearDownTestSuite() {
    delete device_;
    device_ = nullptr;
  }

  // One image of the host's loop: its input call, then its step call.
  static void RunImage() {
    Site<int (*)()>(0)();
    Site<int (*)()>(1)();
  }

  // Whether this image is smoothed: a register write past 10 is then held back for the
  // next draw or Present instead of reaching the device at once.
  static bool Smoothing() {
    static float mark = 0.0f;
    mark += 1.0f;
    IDirect3DDevice9* device = device_->Device();
    const float written[4] = {mark, mark, mark, mark};
    device->SetVertexShaderConstantF(11, written, 1);
    float held[4] = {};
    device->GetVertexShaderConstantF(11, held, 1);
    device->Present(nullptr, nullptr, nullptr, nullptr);
    return held[0] != mark;
  }

  static bool SmoothingAfterImages(bool wanted) {
    return WaitUntil(
        [wanted] {
          RunImage();
          return Smoothing() == wanted;
        },
        kGenerousWaitMs);
  }

  static HostDevice* device_;
  static GameFolder* game_;
  static HMODULE plugin_;
  static ImageStepFn imageStep_;
};

HostDevice* HighFpsScene::device_ = nullptr;
GameFolder* HighFpsScene::game_ = nullptr;
HMODULE HighFpsScene::plugin_ = nullptr;
ImageStepFn HighFpsScene::imageStep_ = nullptr;

TEST_F(HighFpsScene, EveryRateModeTheSetterStoresRaisesTheRecordedWord) {
  for (int mode : {3, 0}) {
    WriteHostU32(kRateModeDirty, 0);
    EXPECT_EQ(SetRateMode(mode), mode);
    EXPECT_EQ(ReadHostU32(kRateMode), static_cast<uint32_t>(mode));
    EXPECT_EQ(ReadHostU32(kRateModeDirty), 1u) << mode;
  }
}

TEST_F(HighFpsScene, ACinematicObjectThatPlaysAfterTheFightStopsTheSmoothing) {
  WriteHostU32(kPhase, kPhaseAfter);
  WriteHostU32(kSceneKind, kScriptedScene);
  // An object of another class, playing: the phase after the fight is smoothed.
  PlaceObject(kCinematicVtbl + 8, 1);
  ASSERT_TRUE(SmoothingAfterImages(true));
  EXPECT_TRUE(LogHas(*game_, R"(HighFps actif gui phase 1 -1 3\r?\n)")) << Log(*game_);

  // Of the cinematic class: no longer, and the scene that held still for a second is
  // written down with its state byte plus 10.
  PlaceObject(kCinematicVtbl, 1);
  WriteHostU32(kSceneKind, kOtherScriptedScene);
  ASSERT_TRUE(SmoothingAfterImages(false));
  EXPECT_TRUE(LogHas(*game_, R"(HighFps actif gui phase 0 -1 3\r?\n)")) << Log(*game_);
  EXPECT_TRUE(WaitUntil(
      [] {
        RunImage();
        EXPECT_FALSE(Smoothing());
        return LogHas(*game_, R"(HighFps intro scene table etat_a etat_b 5 11 0\r?\n)");
      },
      kGenerousWaitMs))
      << Log(*game_);

  // The cinematic object no longer playing: smoothed again.
  PlaceObject(kCinematicVtbl, 0);
  EXPECT_TRUE(SmoothingAfterImages(true));
  WriteHostU32(kPhase, kPhaseFight);
  WriteHostU32(kSceneKind, 0);
}

// Last: the rollback plug-in's call stays for the process.
TEST_F(HighFpsScene, OnlineACinematicAloneRunsTheHalfRateSceneAtFullRateWithTheWordRaised) {
  WriteHostU32(kTrainingA, 1);
  WriteHostU32(kPhase, kPhaseAfter);
  WriteHostU32(kSceneKind, kScriptedScene);
  rollback::WriteHostF32(kFrameWord, 2.0f);
  PlaceObject(kCinematicVtbl + 8, 1);
  EXPECT_EQ(SetRateMode(1), 1);
  // Online the held-still rule does not count: without a cinematic the half rate stays.
  for (int image = 0; image < 50; ++image) {
    imageStep_(1);
    RunImage();
  }
  EXPECT_EQ(ReadHostU32(kRateMode), 1u);
  EXPECT_EQ(rollback::ReadHostF32(kFrameWord), 2.0f);

  WriteHostU32(kRateModeDirty, 0);
  PlaceObject(kCinematicVtbl, 1);
  imageStep_(1);
  RunImage();
  EXPECT_EQ(ReadHostU32(kRateMode), 0u);
  EXPECT_EQ(ReadHostU32(kRateModeDirty), 1u);
  EXPECT_EQ(rollback::ReadHostF32(kFrameWord), 1.0f);
  EXPECT_TRUE(LogHas(*game_, R"(HighFps menu 60 gui cinematique en_ligne -1 1 1\r?\n)")) << Log(*game_);

  // The scene over: the asked half rate and the host's frame word come back.
  WriteHostU32(kRateModeDirty, 0);
  PlaceObject(kCinematicVtbl, 0);
  imageStep_(1);
  RunImage();
  EXPECT_EQ(ReadHostU32(kRateMode), 1u);
  EXPECT_EQ(ReadHostU32(kRateModeDirty), 1u);
  EXPECT_EQ(rollback::ReadHostF32(kFrameWord), 2.0f);
  EXPECT_TRUE(LogHas(*game_, R"(HighFps menu rendu mode 1 0 0\r?\n)")) << Log(*game_);
  WriteHostU32(kTrainingA, 0);
}

}  // namespace
}  // namespace vesk::test::highfps
