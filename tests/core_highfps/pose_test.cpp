// VeskTools loaded with HighFps into a host that holds the supported build's code at
// every site, with a real Direct3D 9 device published in the host's renderer whose
// Present another plug-in hooked first. The tests run the host's image loop through the
// redirected calls, as the host does once per image.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <cstring>

#include "common/host/host_call.h"
#include "tests/core_highfps/highfps_host.h"

namespace vesk::test::highfps {
namespace {

using PresentFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);
using ImageStepFn = int (*)(int);

int g_inputs = 0;
int g_hostSteps = 1;
int g_stepCalls = 0;
int g_probes = 0;
float g_advanceStep = 0.0f;
int g_advanceArg = 0;
uintptr_t g_firstPresent = 0;
int g_firstPresents = 0;

int InputUpdate() { return ++g_inputs, 7; }
int StepCount() { return ++g_stepCalls, g_hostSteps; }
double EffectDelta() { return 1.0; }
int EffectAdvance(float step, int arg) { return g_advanceStep = step, g_advanceArg = arg, 11; }
int CodeProbeC() { return ++g_probes, 5; }

// Another plug-in's Present, installed before VeskTools.
HRESULT STDMETHODCALLTYPE FirstPresent(IDirect3DDevice9* device, const RECT* a, const RECT* b, HWND w,
                                       const RGNDATA* r) {
  ++g_firstPresents;
  return reinterpret_cast<PresentFn>(g_firstPresent)(device, a, b, w, r);
}

class HighFpsHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PrepareFight({&InputUpdate, &StepCount, &EffectDelta, &EffectAdvance, &CodeProbeC});
    device_ = new HostDevice;
    ASSERT_TRUE(device_->Create());
    SwapSlot(Methods(device_->Device()) + 17, reinterpret_cast<uintptr_t>(&FirstPresent), &g_firstPresent);
    device_->Publish();
    before_ = ReadHost(0x1000, kHostImageSize);
    game_ = new GameFolder;
    plugin_ = LoadWithHighFps(*game_, "Fps=120\r\n");
    ASSERT_NE(plugin_, nullptr);
    ASSERT_TRUE(WaitForHooksPlaced(*game_)) << Log(*game_);
    imageStep_ = reinterpret_cast<ImageStepFn>(GetProcAddress(plugin_, "HighFps_ImageAvecPas"));
    ASSERT_NE(imageStep_, nullptr);
  }

  // HighFps holds nothing on the device: the host's own goes before the process ends,
  // since Wine's exit would cut a live device's render thread off with its GL context current.
  static void TearDownTestSuite() {
    delete device_;
    device_ = nullptr;
  }

  static HostDevice* device_;
  static GameFolder* game_;
  static HMODULE plugin_;
  static std::vector<uint8_t> before_;
  static ImageStepFn imageStep_;
};

HostDevice* HighFpsHost::device_ = nullptr;
GameFolder* HighFpsHost::game_ = nullptr;
HMODULE HighFpsHost::plugin_ = nullptr;
std::vector<uint8_t> HighFpsHost::before_;
ImageStepFn HighFpsHost::imageStep_ = nullptr;

double RateValue() {
  uint32_t operand = 0;
  std::memcpy(&operand, Host(kDivide + 2), sizeof operand);
  double rate = 0.0;
  std::memcpy(&rate, reinterpret_cast<const void*>(static_cast<uintptr_t>(operand)), sizeof rate);
  return rate;
}

// The bytes around a changed site are the stock ones, and only [from, from + n) differ.
void ExpectOnlyChanged(const std::vector<uint8_t>& before, uint32_t from, size_t n) {
  for (uint32_t offset = from - 16; offset < from + n + 16; ++offset) {
    const bool changed = Host(offset)[0] != before[offset - 0x1000];
    EXPECT_EQ(changed && (offset < from || offset >= from + n), false) << std::hex << offset;
  }
}

TEST_F(HighFpsHost, TheCallsTheOperandAndTheJumpLeadIntoVeskToolsWithTheStockBytesAround) {
  for (const Call& call : kCalls) {
    EXPECT_EQ(Host(call.site)[0], 0xE8) << std::hex << call.site;
    EXPECT_TRUE(InModule(plugin_, Rel32Target(call.site))) << std::hex << call.site;
    ExpectOnlyChanged(before_, call.site + 1, 4);
  }
  // The two effect-timing calls share one replacement; the others each have their own.
  EXPECT_EQ(Rel32Target(kCalls[2].site), Rel32Target(kCalls[3].site));
  for (size_t i : {0, 1, 2, 4, 5}) {
    for (size_t j : {0, 1, 2, 4, 5}) {
      if (i < j) {
        EXPECT_NE(Rel32Target(kCalls[i].site), Rel32Target(kCalls[j].site)) << i << " " << j;
      }
    }
  }

  EXPECT_EQ(Host(kDivide)[0], 0xDC);
  EXPECT_EQ(Host(kDivide)[1], 0x35);
  uint32_t operand = 0;
  std::memcpy(&operand, Host(kDivide + 2), sizeof operand);
  EXPECT_TRUE(InModule(plugin_, operand)) << std::hex << operand;
  ExpectOnlyChanged(before_, kDivide + 2, 4);
  EXPECT_EQ(RateValue(), 59.94);

  EXPECT_EQ(Host(kModeSet)[0], 0xE9);
  EXPECT_TRUE(InModule(plugin_, Rel32Target(kModeSet)));
  EXPECT_EQ(ReadHost(kModeSet + 5, 6), WithU32({0x08, 0xA3}, Base() + kRateMode));
  ExpectOnlyChanged(before_, kModeSet, 5);
}

TEST_F(HighFpsHost, TheDeviceSlotsLeadIntoVeskToolsAndPresentChainsBehindTheEarlierHook) {
  uintptr_t* methods = Methods(device_->Device());
  for (size_t slot : {17, 23, 81, 82, 92, 94}) EXPECT_TRUE(InModule(plugin_, methods[slot])) << slot;
  EXPECT_TRUE(InModule(plugin_, Methods(device_->Direct3D())[16]));

  IDirect3DDevice9* device = device_->Device();
  const int before = g_firstPresents;
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 255), 1.0f, 0), D3D_OK);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(g_firstPresents, before + 1);

  // The other replacements hand their arguments and results through.
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  ASSERT_NE(texture, nullptr);
  D3DSURFACE_DESC desc{};
  EXPECT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 4u);
  texture->Release();
  const float constants[4] = {1, 2, 3, 4};
  EXPECT_EQ(device->SetVertexShaderConstantF(20, constants, 1), D3D_OK);
  float back[4] = {};
  EXPECT_EQ(device->GetVertexShaderConstantF(20, back, 1), D3D_OK);
  EXPECT_EQ(back[2], 3.0f);
  EXPECT_EQ(device->SetVertexShader(nullptr), D3D_OK);
}

struct Image {
  bool inputRead;
  int steps;
};

Image RunImage() {
  const int inputs = g_inputs;
  const int result = Site<int (*)()>(0)();
  const bool read = g_inputs != inputs;
  EXPECT_EQ(result, read ? 7 : 0);
  return {read, Site<int (*)()>(1)()};
}

TEST_F(HighFpsHost, OfflineThePacingDecidesTheStepsAndSkipsTheInputOfImagesWithout) {
  LARGE_INTEGER frequency{}, start{}, end{};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  int images = 0, steps = 0, without = 0;
  for (; images < 400; ++images) {
    const Image image = RunImage();
    // Active: an image reads input exactly when it carries a step.
    EXPECT_EQ(image.inputRead, image.steps > 0) << images;
    EXPECT_GE(image.steps, 0);
    EXPECT_LE(image.steps, 4);
    steps += image.steps;
    without += image.steps == 0 ? 1 : 0;
    const double effects = Site<double (*)()>(2)();
    EXPECT_GE(effects, 0.0);
    EXPECT_LE(effects, 5.994 + 1e-9);
    if (images % 2 == 1) Sleep(1);
  }
  QueryPerformanceCounter(&end);
  const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
  // The first image counts as one step; after it no more steps than time allows.
  EXPECT_GE(steps, 1);
  EXPECT_LE(steps, 1 + seconds * 59.94 + 1e-6);
  EXPECT_GT(without, 0);
  EXPECT_EQ(RateValue(), 120.0);
  EXPECT_TRUE(LogHas(*game_, R"(HighFps actif gui phase 1 -1 2\r?\n)")) << Log(*game_);

  // The effect step is scaled alike and its second argument passed on.
  EXPECT_EQ(Site<int (*)(float, int)>(4)(1.0f, 9), 11);
  EXPECT_EQ(g_advanceArg, 9);
  EXPECT_LE(g_advanceStep, 5.994f);
  const int probes = g_probes;
  EXPECT_EQ(Site<int (*)()>(5)(), 5);
  EXPECT_EQ(g_probes, probes + 1);
}

TEST_F(HighFpsHost, TheExportAnswersFromThePacedImageLoop) {
  int answers[2] = {};
  for (int image = 0; image < 400; ++image) {
    // As the rollback plug-in does: ask, then hold the host's step when none is due.
    const int answer = imageStep_(0);
    ASSERT_TRUE(answer == 0 || answer == 1);
    ++answers[answer];
    g_hostSteps = answer;
    const int calls = g_stepCalls;
    const Image run = RunImage();
    EXPECT_EQ(run.inputRead, answer == 1) << image;
    // The host's own count is taken now, and the effects are no longer scaled.
    EXPECT_EQ(run.steps, answer);
    EXPECT_EQ(g_stepCalls, calls + 1);
    EXPECT_EQ(Site<double (*)()>(3)(), 1.0);
    if (image % 2 == 1) Sleep(1);
  }
  EXPECT_GT(answers[0], 0);
  EXPECT_GT(answers[1], 0);
  g_hostSteps = 1;

  // Online without the rollback plug-in's online phase: never active, every image runs.
  WriteHostU32(kTrainingA, 1);
  for (int image = 0; image < 50; ++image) {
    EXPECT_EQ(imageStep_(0), 1);
    EXPECT_TRUE(RunImage().inputRead);
  }
  EXPECT_TRUE(LogHas(*game_, R"(HighFps actif gui phase 0 -1 2\r?\n)")) << Log(*game_);
  EXPECT_EQ(RateValue(), 59.94);
  // Driven by the online phase it paces again.
  int without = 0;
  for (int image = 0; image < 200; ++image) {
    without += imageStep_(1) == 0 ? 1 : 0;
    g_hostSteps = 1;
    RunImage();
  }
  EXPECT_GT(without, 0);
  WriteHostU32(kTrainingA, 0);
}

TEST_F(HighFpsHost, TheRateModeSetterStoresWhatTheHostAsks) {
  const auto setter = HostFunction<int (*)(int)>(Base() + kModeSet);
  EXPECT_EQ(setter(3), 3);
  EXPECT_EQ(ReadHostU32(kRateMode), 3u);
  EXPECT_TRUE(LogHas(*game_, R"(HighFps mode demande gui scene combat 3 -1 0\r?\n)")) << Log(*game_);
  EXPECT_TRUE(LogHas(*game_, R"(HighFps   \(suite\) 2 0 0\r?\n)")) << Log(*game_);
  EXPECT_EQ(setter(0), 0);
  EXPECT_EQ(ReadHostU32(kRateMode), 0u);
}

TEST_F(HighFpsHost, AHalfRateScreenThatHeldStillRunsAtFullRateWithItsFrameWordHalved) {
  constexpr uint32_t kFrameWord = 0xDD8FBC;
  const auto setter = HostFunction<int (*)(int)>(Base() + kModeSet);
  rollback::WriteHostF32(kFrameWord, 2.0f);
  EXPECT_EQ(setter(1), 1);
  EXPECT_EQ(ReadHostU32(kRateMode), 1u);
  WriteHostU32(kMenuState, 9);
  // Offline, the screen counts once it held still for more than 499 ms.
  ASSERT_TRUE(WaitUntil(
      [] {
        RunImage();
        return ReadHostU32(kRateMode) == 0;
      },
      kGenerousWaitMs));
  EXPECT_EQ(rollback::ReadHostF32(kFrameWord), 1.0f);
  EXPECT_TRUE(LogHas(*game_, R"(HighFps menu 60 gui cinematique en_ligne 9 0 0\r?\n)")) << Log(*game_);
  // Asked for half rate again while on: full rate is stored.
  EXPECT_EQ(setter(1), 0);
  EXPECT_EQ(ReadHostU32(kRateMode), 0u);
  // The host's own new value is kept, and halved again.
  rollback::WriteHostF32(kFrameWord, 3.0f);
  RunImage();
  EXPECT_EQ(rollback::ReadHostF32(kFrameWord), 1.0f);
  // Full rate asked: the state ends and the host's last value comes back.
  EXPECT_EQ(setter(0), 0);
  RunImage();
  EXPECT_EQ(rollback::ReadHostF32(kFrameWord), 3.0f);
  EXPECT_EQ(ReadHostU32(kRateMode), 0u);
  EXPECT_TRUE(LogHas(*game_, R"(HighFps menu rendu mode 0 0 0\r?\n)")) << Log(*game_);
  WriteHostU32(kMenuState, 0xFFFFFFFF);
}

}  // namespace
}  // namespace vesk::test::highfps
