// VoriZUR on a real Direct3D 9 device: the host's sweat in c62 reaches the device as
// the [VoriZURSweat] rule makes it while the host's own array stays as it was, the
// summary line counts what was sent, the skin-texture probe logs each texture once and
// hands every reference back, and VeskExtra.trace traces exactly one frame.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "extra/skin/vori_zur.h"
#include "extra/skin/vori_zur_state.h"
#include "tests/extra_skin/skin_install.h"

namespace vesk::extra::VoriZUR {
namespace {

using namespace skintest;
using C = std::array<float, 4>;

constexpr char kScatteringOff[] = "[VoriZUR]\r\nEnabled=0\r\n";
std::string SweatSettings(const std::string& keys) {
  return std::string(kScatteringOff) + "[VoriZURSweat]\r\nProbe=1\r\n" + keys;
}
const std::string kGainTwo = "Gain=2\r\nAdd=0\r\nMax=1\r\nOverride=-1\r\n";

void UseSettings(const std::string& text) {
  WriteSettings(text);
  RereadAtNextPresent();
  Present();
}

C Read(UINT reg) {
  C c{};
  EXPECT_EQ(TestDevice()->GetPixelShaderConstantF(reg, c.data(), 1), D3D_OK);
  return c;
}

void Put(UINT reg, const C& c) { ASSERT_EQ(TestDevice()->SetPixelShaderConstantF(reg, c.data(), 1), D3D_OK); }

// Sends `count` registers from `start` with `value` at register `at` and the others
// filled; returns what c62 holds then. The host's array must come back bytewise as it
// went, and every other register reach the device unchanged.
C Send(UINT start, UINT count, UINT at, const C& value) {
  std::vector<float> data(count * 4);
  for (size_t i = 0; i < data.size(); ++i) data[i] = 0.5f + static_cast<float>(i);
  std::memcpy(&data[(at - start) * 4], value.data(), sizeof(C));
  const std::vector<float> before = data;
  EXPECT_EQ(TestDevice()->SetPixelShaderConstantF(start, data.data(), count), D3D_OK);
  EXPECT_EQ(std::memcmp(data.data(), before.data(), data.size() * sizeof(float)), 0) << "host array written";
  for (UINT reg = start; reg < start + count; ++reg) {
    if (reg == 62) continue;
    const C sent{before[(reg - start) * 4], before[(reg - start) * 4 + 1], before[(reg - start) * 4 + 2],
                 before[(reg - start) * 4 + 3]};
    EXPECT_EQ(Read(reg), sent) << "c" << reg;
  }
  return Read(62);
}

void ExpectNear(const C& got, const C& wanted) {
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], wanted[i], 1e-6f) << i;
}

const C kSweat{0.3f, 0.7f, 0.25f, 0.75f};
const C kNotSweat{0.3f, 0.7f, 0.2f, 0.75f};
const C kMarked{0.9f, 0.2f, 0.5f, 0.5f};

TEST(SkinSweat, TheDeviceGetsTheRuledSweatAndTheHostsArrayStaysAsItWas) {
  Install(SweatSettings(kGainTwo));
  UseSettings(SweatSettings(kGainTwo));
  ForgetLines();

  ExpectNear(Send(60, 4, 62, kSweat), {0.6f, 0.4f, 0.25f, 0.75f});
  ExpectNear(Send(62, 1, 62, kSweat), {0.6f, 0.4f, 0.25f, 0.75f});
  EXPECT_EQ(Send(60, 4, 62, kNotSweat), kNotSweat);

  // c62 outside the registers set: the call passes as it is, c62 stays.
  Put(62, kMarked);
  EXPECT_EQ(Send(63, 1, 63, kSweat), kMarked);
  EXPECT_EQ(Read(63), kSweat);
  EXPECT_EQ(Send(58, 4, 61, kSweat), kMarked);
  EXPECT_EQ(Read(61), kSweat);

  // 65 registers: counted, never rewritten.
  EXPECT_EQ(Send(0, 65, 62, kSweat), kSweat);

  // Next second: three sends, two rewritten; the line's value follows the rule even
  // with the rewrite now off.
  UseSettings(SweatSettings("Enabled=0\r\n" + kGainTwo));
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "Reglages : Diag=0 Enabled=0 Width=1 Taps=20 Tolerance=0.02 ToggleKey=0x0 CloseUpFade=1 "
                         "Debug=0 | Sweat Enabled=0 Gain=2 Add=0 Max=1 Override=-1 Probe=1",
                         "Sueur : option 0 drapeau 0 | c62 envoye 3 fois (0 dessins peau), s 0.300..0.300, retouche 2 "
                         "fois -> 0.600 | modeles : aucun"}));
  EXPECT_EQ(Send(60, 4, 62, kSweat), kSweat);

  UseSettings(SweatSettings("Gain=2\r\nOverride=0.1\r\n"));
  ExpectNear(Send(60, 4, 62, kSweat), {0.1f, 0.9f, 0.25f, 0.75f});
  UseSettings(SweatSettings("Gain=5\r\n"));
  ExpectNear(Send(60, 4, 62, kSweat), {1.0f, 0.0f, 0.25f, 0.75f});

  // Seconds of sends that change nothing: one line on the 15th since the last line
  // (two such seconds have passed above).
  ForgetLines();
  for (int quiet = 3; quiet <= 17; ++quiet) {
    Send(62, 1, 62, kSweat);
    RereadAtNextPresent();
    Present();
  }
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Sueur : option 0 drapeau 0 | c62 envoye 1 fois (0 dessins peau), s "
                                               "0.300..0.300, retouche 1 fois -> 1.000 | modeles : aucun"}));
  UseSettings(SweatSettings(""));
}

TEST(SkinProbe, EachSkinTextureIsLoggedOnceOverFiveThousandDrawsAndEveryReferenceComesBack) {
  Install(SweatSettings(kGainTwo));
  UseSettings(SweatSettings(""));
  IDirect3DDevice9* d = TestDevice();
  IDirect3DTexture9* flat = nullptr;
  IDirect3DVolumeTexture9* volume = nullptr;
  IDirect3DCubeTexture9* cube = nullptr;
  ASSERT_EQ(d->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &flat, nullptr), D3D_OK);
  ASSERT_EQ(d->CreateVolumeTexture(4, 4, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr), D3D_OK);
  ASSERT_EQ(d->CreateCubeTexture(16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
  d->SetTexture(1, flat);
  d->SetTexture(2, volume);
  d->SetTexture(3, cube);
  const ULONG references[3] = {References(flat), References(volume), References(cube)};
  ForgetLines();

  VoriZurState& s = TheVoriZurState();
  s.currentRow = -1;  // not a skin shader: neither counted nor probed
  for (int draw = 0; draw < 10; ++draw) d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1);
  EXPECT_TRUE(Lines().empty());
  s.currentRow = 0;
  for (int draw = 0; draw < 5000; ++draw) d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1);
  s.currentRow = -1;
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "Sueur : texture de peau etage 1 type 3 8x8x1 format 21 (carte de sueur)",
                         "Sueur : texture de peau etage 2 type 4 4x4x2 format 21 (volume normales peau/gouttes)",
                         "Sueur : texture de peau etage 3 type 5 16x16x1 format 21 (salete)",
                     }));
  EXPECT_EQ(References(flat), references[0]);
  EXPECT_EQ(References(volume), references[1]);
  EXPECT_EQ(References(cube), references[2]);

  // The skin draws of the second in the summary that the first send makes due.
  d->SetPixelShaderConstantF(62, kSweat.data(), 1);
  RereadAtNextPresent();
  Present();
  EXPECT_EQ(CountStarting("Sueur : option 0 drapeau 0 | c62 envoye 1 fois (5000 dessins peau), s 0.300..0.300, "
                          "retouche 0 fois -> 0.300 | modeles : aucun"),
            1u);
  for (DWORD stage = 1; stage <= 3; ++stage) d->SetTexture(stage, nullptr);
  flat->Release();
  volume->Release();
  cube->Release();
}

// The surfaces a traced frame uses.
struct FrameThings {
  IDirect3DSurface9* from = nullptr;
  IDirect3DSurface9* to = nullptr;
  IDirect3DSurface9* depth = nullptr;
  IDirect3DTexture9* target = nullptr;
  IDirect3DSurface9* targetLevel = nullptr;
  IDirect3DTexture9* plain = nullptr;
  FrameThings() {
    IDirect3DDevice9* d = TestDevice();
    d->CreateRenderTarget(64, 32, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &from, nullptr);
    d->CreateRenderTarget(64, 32, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &to, nullptr);
    d->CreateDepthStencilSurface(64, 32, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr);
    d->CreateTexture(64, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr);
    if (target != nullptr) target->GetSurfaceLevel(0, &targetLevel);
    d->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &plain, nullptr);
  }
  ~FrameThings() {
    for (IUnknown* thing : std::initializer_list<IUnknown*>{from, to, depth, targetLevel, target, plain})
      if (thing != nullptr) thing->Release();
  }
  bool Made() const { return from && to && depth && target && targetLevel && plain; }

  // One frame of the host's calls the trace looks at.
  void Draw() const {
    IDirect3DDevice9* d = TestDevice();
    IDirect3DSurface9* depthBefore = nullptr;
    d->GetDepthStencilSurface(&depthBefore);
    d->StretchRect(from, nullptr, to, nullptr, D3DTEXF_NONE);
    d->SetDepthStencilSurface(depth);
    TheVoriZurState().insidePasses = 1;  // the passes' own calls are not traced
    d->SetDepthStencilSurface(nullptr);
    d->SetTexture(1, target);
    TheVoriZurState().insidePasses = 0;
    d->SetDepthStencilSurface(depthBefore);
    d->SetTexture(1, target);
    d->SetTexture(2, plain);
    d->SetTexture(3, nullptr);
    d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 2);
    d->SetRenderTarget(1, to);
    d->SetRenderTarget(1, nullptr);
    SkinPasses();
    for (DWORD stage = 1; stage <= 3; ++stage) d->SetTexture(stage, nullptr);
    if (depthBefore != nullptr) depthBefore->Release();
  }
};

bool RequestSeen() { return gGame->Exists("scripts/VeskExtra.trace"); }

TEST(SkinTrace, TheRequestFileTracesExactlyOneFrameEachTimeItAppears) {
  Install(SweatSettings(kGainTwo));
  const FrameThings frame;
  ASSERT_TRUE(frame.Made());
  IDirect3DSurface9* depthBefore = nullptr;
  TestDevice()->GetDepthStencilSurface(&depthBefore);
  const std::vector<std::string> traced = {
      "TRACE demandee",
      "TRACE StretchRect de 0 -> " + Pointer(frame.from) + " 64x32 fmt 21",
      "TRACE StretchRect vers 0 -> " + Pointer(frame.to) + " 64x32 fmt 21",
      "TRACE SetDepthStencil 0 -> " + Pointer(frame.depth) + " 64x32 fmt 75",
      "TRACE SetDepthStencil 0 -> " + Pointer(depthBefore) + " " + [&] {
        D3DSURFACE_DESC description{};
        if (depthBefore != nullptr) depthBefore->GetDesc(&description);
        return std::to_string(description.Width) + "x" + std::to_string(description.Height) + " fmt " +
               std::to_string(static_cast<int>(description.Format));
      }(),
      "TRACE SetTexture 1 <- cible " + Pointer(frame.targetLevel) + " 64x32 fmt 21",
      "TRACE DIP 2 tri ps=-1",
      "TRACE SetRenderTarget 1 -> " + Pointer(frame.to) + " 64x32 fmt 21",
      "TRACE SetRenderTarget 1 -> " + Pointer(nullptr) + " 0x0 fmt 0",
      "TRACE point 0x77D4D0 (peau dessinee=0)",
      "TRACE Present",
      "TRACE fin",
  };
  if (depthBefore != nullptr) depthBefore->Release();

  for (int round = 1; round <= 2; ++round) {
    ForgetLines();
    frame.Draw();
    Present();
    EXPECT_TRUE(Lines().empty());
    gGame->Write("scripts/VeskExtra.trace", "");
    frame.Draw();  // before the Present that sees the file: not traced
    Present();
    EXPECT_FALSE(RequestSeen());
    frame.Draw();
    Present();
    frame.Draw();
    Present();
    EXPECT_EQ(Lines(), traced) << "round " << round;
  }
}

TEST(SkinTrace, ATraceStopsAfter3001Lines) {
  Install(SweatSettings(kGainTwo));
  ForgetLines();
  gGame->Write("scripts/VeskExtra.trace", "");
  Present();
  IDirect3DSurface9* depthBefore = nullptr;
  TestDevice()->GetDepthStencilSurface(&depthBefore);
  for (int call = 0; call < 3100; ++call) TestDevice()->SetDepthStencilSurface(depthBefore);
  Present();
  if (depthBefore != nullptr) depthBefore->Release();
  EXPECT_EQ(CountStarting("TRACE SetDepthStencil 0 -> "), 3001u);
  EXPECT_EQ(CountStarting("TRACE Present"), 0u);
  EXPECT_EQ(CountStarting("TRACE fin"), 1u);
  EXPECT_EQ(Lines().size(), 3003u);
}

}  // namespace
}  // namespace vesk::extra::VoriZUR
