// VeskTools loaded with HighFps into a host with a real Direct3D 9 device and a camera
// object: a draw spy hooked before VeskTools reads the vertex-shader registers the
// device holds at each draw. Whatever the smoothing does, every register the host wrote
// reaches the device before its draw, a blended bone lies between its last two logic
// values, and the camera holds the host's vectors once the image is presented.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <cstring>
#include <vector>

#include "common/host/host_call.h"
#include "tests/core_highfps/highfps_host.h"

namespace vesk::test::highfps {
namespace {

using DrawPrimitiveFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, D3DPRIMITIVETYPE, UINT, UINT);

// Registers 8..34: 8..10 ahead of the bones, then eight bone matrices in 11..34.
constexpr UINT kDebut = 8;
constexpr UINT kNombre = 27;
constexpr UINT kOs = 8;

int g_hostSteps = 1;
// The test clock HighFps paces by: half a logic step per image.
int64_t g_horloge = 1;
int64_t g_demiPas = 0;
int64_t Horloge() { return g_horloge; }
float g_cameraVue = 0.0f;
alignas(16) uint8_t g_camera[0x100] = {};
uintptr_t g_drawPrimitive = 0;
std::vector<float> g_vus;
int g_dessins = 0;

int InputUpdate() { return 7; }
int StepCount() { return g_hostSteps; }
double EffectDelta() { return 1.0; }
int EffectAdvance(float, int) { return 0; }
int CodeProbeC() {
  std::memcpy(&g_cameraVue, g_camera + 0x84, sizeof g_cameraVue);
  return 5;
}
int g_questions = 0;
uintptr_t CameraQuery(int quelle) {
  ++g_questions;
  return quelle == -1 ? reinterpret_cast<uintptr_t>(g_camera) : 0;
}

// The draw spy: what the device holds when the draw reaches it.
HRESULT STDMETHODCALLTYPE Espion(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, UINT debut, UINT nombre) {
  g_vus.assign(kNombre * 4, 0.0f);
  device->GetVertexShaderConstantF(kDebut, g_vus.data(), kNombre);
  ++g_dessins;
  return reinterpret_cast<DrawPrimitiveFn>(g_drawPrimitive)(device, type, debut, nombre);
}

// The host's registers for one draw: bone k an identity moved to (x + k, 0, 0).
std::vector<float> Registres(float x) {
  std::vector<float> v(kNombre * 4, 0.0f);
  for (UINT i = 0; i < 3 * 4; ++i) v[i] = 100.0f + static_cast<float>(i);
  for (UINT k = 0; k < kOs; ++k) {
    float* os = v.data() + (3 + 3 * k) * 4;
    os[0] = os[5] = os[10] = 1.0f;
    os[3] = x + static_cast<float>(k);
  }
  return v;
}

void PoserCamera(float x) {
  const float position[4] = {x, 1, 2, 1};
  const float seconde[4] = {0, 0, 1, 0};
  std::memcpy(g_camera + 0x84, position, sizeof position);
  std::memcpy(g_camera + 0x94, seconde, sizeof seconde);
}

class HighFpsLisse : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PrepareFight({&InputUpdate, &StepCount, &EffectDelta, &EffectAdvance, &CodeProbeC});
    rollback::PlantHostFunction(kCameraQuery, reinterpret_cast<const void*>(&CameraQuery));
    device_ = new HostDevice;
    ASSERT_TRUE(device_->Create());
    SwapSlot(Methods(device_->Device()) + 81, reinterpret_cast<uintptr_t>(&Espion), &g_drawPrimitive);
    device_->Publish();
    game_ = new GameFolder;
    plugin_ = LoadWithHighFps(*game_, "Fps=120\r\n");
    ASSERT_NE(plugin_, nullptr);
    ASSERT_TRUE(WaitForHooksPlaced(*game_)) << Log(*game_);
    using CompteurFn = void (*)(int64_t (*)());
    const auto compteur = reinterpret_cast<CompteurFn>(GetProcAddress(plugin_, "VeskTest_CompteurHighFps"));
    ASSERT_NE(compteur, nullptr);
    compteur(&Horloge);
    LARGE_INTEGER frequence{};
    QueryPerformanceFrequency(&frequence);
    g_demiPas = static_cast<int64_t>(static_cast<double>(frequence.QuadPart) / 59.94 / 2.0);
  }

  // HighFps holds nothing on the device: the host's own goes before the process ends,
  // since Wine's exit would cut a live device's render thread off with its GL context current.
  static void TearDownTestSuite() {
    delete device_;
    device_ = nullptr;
  }

  // One image of the host: its loop, the render camera, one draw, Present. Returns the
  // steps it carried; `x` moves by one with each step.
  static int Image(float* x) {
    g_horloge += g_demiPas;
    Site<int (*)()>(0)();
    const int steps = Site<int (*)()>(1)();
    if (steps > 0) *x += 1.0f;
    PoserCamera(*x);
    Site<int (*)()>(5)();
    IDirect3DDevice9* device = device_->Device();
    const std::vector<float> hote = Registres(*x);
    device->SetVertexShaderConstantF(kDebut, hote.data(), kNombre);
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
    device->Present(nullptr, nullptr, nullptr, nullptr);
    return steps;
  }

  static HostDevice* device_;
  static GameFolder* game_;
  static HMODULE plugin_;
};

HostDevice* HighFpsLisse::device_ = nullptr;
GameFolder* HighFpsLisse::game_ = nullptr;
HMODULE HighFpsLisse::plugin_ = nullptr;

TEST_F(HighFpsLisse, EveryRegisterReachesTheDeviceBeforeItsDrawWithSmoothingOnAndOff) {
  for (int online = 0; online < 2; ++online) {
    // Online without the rollback plug-in HighFps is inactive: nothing is held back.
    WriteHostU32(kTrainingA, online);
    float x = 10.0f;
    Image(&x);
    IDirect3DDevice9* device = device_->Device();
    const std::vector<float> hote = Registres(50.0f);
    device->SetVertexShaderConstantF(kDebut, hote.data(), kNombre);
    const int dessins = g_dessins;
    device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
    ASSERT_EQ(g_dessins, dessins + 1);
    // Every register as written: the bones jumped by 40, so none is blended.
    for (UINT i = 0; i < kNombre * 4; ++i) EXPECT_EQ(g_vus[i], hote[i]) << online << " " << i;
    // A small write held back at Present reaches the device there.
    const float seul[4] = {7, 7, 7, 7};
    device->SetVertexShaderConstantF(11, seul, 1);
    float tenu[4] = {};
    device->GetVertexShaderConstantF(11, tenu, 1);
    // Held back while HighFps smooths, at once otherwise.
    EXPECT_EQ(tenu[0] == 7.0f, online == 1) << online;
    device->Present(nullptr, nullptr, nullptr, nullptr);
    float lu[4] = {};
    device->GetVertexShaderConstantF(11, lu, 1);
    EXPECT_EQ(lu[0], 7.0f) << online;
  }
  WriteHostU32(kTrainingA, 0);
}

TEST_F(HighFpsLisse, BetweenTwoStepsABoneLiesBetweenItsLastTwoValuesAndTheCameraComesBack) {
  float x = 1000.0f;
  int entre = 0;
  int cameraEntre = 0;
  for (int image = 0; image < 400; ++image) {
    const float avant = x;
    const int questions = g_questions;
    Image(&x);
    // One camera query per image, however many smoothing steps ask for the camera.
    EXPECT_EQ(g_questions, questions + 1) << image;
    // Bone 0's x translation as the device drew it.
    const float vu = g_vus[3 * 4 + 3];
    EXPECT_GE(vu, avant) << image;
    EXPECT_LE(vu, x) << image;
    if (vu != x) ++entre;
    if (g_cameraVue != x) ++cameraEntre;
    EXPECT_GE(g_cameraVue, avant) << image;
    EXPECT_LE(g_cameraVue, x) << image;
    // Presented: the host's own camera vectors are back.
    float position = 0.0f;
    std::memcpy(&position, g_camera + 0x84, sizeof position);
    EXPECT_EQ(position, x) << image;
  }
  EXPECT_GT(entre, 0);
  EXPECT_GT(cameraEntre, 0);
}

}  // namespace
}  // namespace vesk::test::highfps
