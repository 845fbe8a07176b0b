// VoriZUR's skin drawing on a real Direct3D 9 device published in the fake host. A test
// skin shader is registered as a skin row, its variant built through a stand-in for the
// game's d3dx9_43: the game's skin draws get the variant with the extra targets bound,
// and the game's next SetRenderTarget of index 0 blurs the skin into the scene as a CPU
// reference of the two passes says, with the device state put back before the game's
// own call reaches the device.
#include <gtest/gtest.h>

#include <d3d9.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/data/hash.h"
#include "common/graphics/device_slot_hooks.h"
#include "extra/skin/skin_resources.h"
#include "extra/skin/skin_variants.h"
#include "extra/skin/vori_zur.h"
#include "extra/skin/vori_zur_state.h"
#include "tests/extra_skin/skin_install.h"
#include "tests/extra_skin/skin_shaders.h"

namespace vesk::extra::VoriZUR {
namespace {

using namespace skintest;

constexpr int kSize = 64;  // the scene target, square
// The skin covers columns 8 to 55 of rows 16 to 47; something else is drawn over
// columns 20 to 27 of rows 24 to 27 afterwards.
struct Rect {
  int left, top, right, bottom;
  // Half-open: left and top inside, right and bottom outside, so kSkin covers columns 8..55 and
  // rows 16..47.
  bool Holds(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};
constexpr Rect kSkin{8, 16, 56, 48};
constexpr Rect kOver{20, 24, 28, 28};
// The reference keeps only the low 24 bits of these colours, since alpha is never compared.
constexpr D3DCOLOR kBackground = D3DCOLOR_XRGB(0x33, 0x4C, 0x66);
constexpr D3DCOLOR kOverColour = D3DCOLOR_XRGB(0x00, 0xFF, 0x00);

// Two taps; Width 3.90625 makes the radius 3.90625 x 0.004 = 1/64 of the target, so the
// side tap (offset -2) falls on the texel two pixels back.
std::string Settings(int mode) {
  // Mode sits in its own [VoriZURDiag] section. Keys the file leaves out take their defaults,
  // including the Tolerance of 0.02 the reference uses.
  return "[VoriZUR]\r\nTaps=2\r\nWidth=3.90625\r\n[VoriZURDiag]\r\nMode=" + std::to_string(mode) + "\r\n";
}

// The test skin: light in stripes of eight pixels, ((x mod 8) + 0.5) / 8 x (1, 0.5, 0.25)
// from the texture coordinate u = (x + 0.5) / 64; factor 0.5; rest 0.1; depth 0.
constexpr char kSkinListing[] = R"(//
// Skin of the passes tests (in the form the game's library prints)
//
    ps_3_0
    def c12, 0, 8, 0.1, 0.5
    def c13, 1, 0.5, 0.25, 1
    def c37, 0, 0, 0, 0
    dcl_texcoord v0.xy
    mov r0, c37
    dp4 r3.z, c37, r0
    mul r8.x, v0.x, c12.y
    frc r8.x, r8.x
    mul r1.xyz, r8.x, c13
    mov r2, c12.w
    mov r5.xyz, c12.z
    mad r5.xyz, r1, r2.x, r5
    max r7.xyz, r5, c12.x
    mov r4.xyz, c13.w
    mov r6.xyz, c12.x
    mad oC0.xyz, r7, r4, r6
    mov oC0.w, c13.w

// approximately 14 instruction slots used
)";
// Its variant, the rules applied by hand.
constexpr char kSkinVariant[] = R"(ps_3_0
def c223, 0, 1, 0, 0
def c12, 0, 8, 0.1, 0.5
def c13, 1, 0.5, 0.25, 1
def c37, 0, 0, 0, 0
dcl_texcoord v0.xy
mov r0, c37
dp4 r3.z, c37, r0
mov r30.w, r3.z
mul r8.x, v0.x, c12.y
frc r8.x, r8.x
mul r1.xyz, r8.x, c13
mov r2, c12.w
mov r5.xyz, c12.z
mov r27.xyz, r1
mov r28.xyz, r2.x
mov r29.xyz, r5
mad r5.xyz, r1, r2.x, r5
max r7.xyz, r5, c12.x
mov r4.xyz, c13.w
mov r6.xyz, c12.x
max r27.xyz, r27, c223.x
mov r27.w, c222.x
mov oC1, r27
mul r28.xyz, r28, r4
mov r28.w, r30.w
mov oC2, r28
mad r29.xyz, r29, r4, r6
mov r29.w, c223.y
mov oC3, r29
mad oC0.xyz, r7, r4, r6
mov oC0.w, c13.w
)";
// Passes position and texture coordinate through unchanged, so DrawRect's clip-space corners and
// u, v reach the pixel shader as given.
constexpr char kPlainVertexShader[] = R"(vs_3_0
dcl_position v0
dcl_texcoord v1
dcl_position o0
dcl_texcoord o1
mov o0, v0
mov o1, v1
)";
// Writes opaque green, the colour kOverColour names.
constexpr char kOverShader[] = R"(ps_3_0
def c0, 0, 1, 0, 1
mov oC0, c0
)";

// What the game's device sees below the module: the game's SetRenderTarget calls of
// index 0 outside the passes, with the viewport and scissor rectangle they find, and the
// depth-stencil surface taken away during the passes.
struct Seen {
  int gameTargetCalls = 0;
  // Starts at a value no call here uses, so a missing game call stays visible.
  DWORD index = 99;
  IDirect3DSurface9* surface = nullptr;
  D3DVIEWPORT9 viewport{};
  RECT scissor{};
  int depthRemovedInPasses = 0;
} gSeen;

using SetRenderTargetFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, DWORD, IDirect3DSurface9*);
using SetDepthFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, IDirect3DSurface9*);
// Declared first because the hook objects below take their addresses.
HRESULT STDMETHODCALLTYPE BelowSetRenderTarget(IDirect3DDevice9*, DWORD, IDirect3DSurface9*);
HRESULT STDMETHODCALLTYPE BelowSetDepth(IDirect3DDevice9*, IDirect3DSurface9*);
// Placed in the device's slots before the module installs. The module's hooks then sit above
// these, which see only what the module lets through to the device.
DeviceSlotHooks gBelowTarget(kHookSlots[static_cast<size_t>(Hook::SetRenderTarget)],
                             reinterpret_cast<uintptr_t>(&BelowSetRenderTarget));
DeviceSlotHooks gBelowDepth(kHookSlots[static_cast<size_t>(Hook::SetDepthStencilSurface)],
                            reinterpret_cast<uintptr_t>(&BelowSetDepth));

HRESULT STDMETHODCALLTYPE BelowSetRenderTarget(IDirect3DDevice9* device, DWORD index, IDirect3DSurface9* surface) {
  // Calls made inside the passes are left out, so only the game's own index-0 calls are counted,
  // with the viewport and scissor current at that moment.
  if (!TheVoriZurState().insidePasses && index == 0) {
    ++gSeen.gameTargetCalls;
    gSeen.index = index;
    gSeen.surface = surface;
    device->GetViewport(&gSeen.viewport);
    device->GetScissorRect(&gSeen.scissor);
  }
  // Chains to the method that was in the slot before, the device's own.
  return reinterpret_cast<SetRenderTargetFn>(gBelowTarget.Previous(device))(device, index, surface);
}

HRESULT STDMETHODCALLTYPE BelowSetDepth(IDirect3DDevice9* device, IDirect3DSurface9* surface) {
  // Counts the passes' own removal of the depth-stencil surface.
  if (TheVoriZurState().insidePasses && surface == nullptr) ++gSeen.depthRemovedInPasses;
  return reinterpret_cast<SetDepthFn>(gBelowDepth.Previous(device))(device, surface);
}

// The stand-in's control: the listing its disassembly hands out.
using SetListingFn = void (*)(const char*, HRESULT);

// Six rows, one label each; only row 0 gets digests below.
const char* const kLabels[kSkinShaderRows] = {"ps_d5b400", "ps_d5c850", "ps_d5de70",
                                              "ps_d5f570", "ps_d60e50", "ps_d626c0"};
SkinShaderRows gRows{};

// Matches D3DFVF_XYZ | D3DFVF_TEX1: three position floats, then u and v, 20 bytes per vertex.
struct Vertex {
  float x, y, z, u, v;
};

// Releases one reference and clears the pointer; a null pointer is left as it is.
template <typename T>
void Drop(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

class SkinScattering : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static std::once_flag once;
    // Set up once per process in this order: observation hooks, publication, the library's
    // listing, the shader table and the shaders. Only then does Start run, so everything is in
    // place when the module installs.
    std::call_once(once, [] {
      gGame = new test::GameFolder;
      gHost = new test::HostDevice;
      ASSERT_TRUE(gHost->Create());
      ASSERT_EQ(gBelowTarget.Hook(TestDevice()), DeviceSlotHooks::Outcome::Placed);
      ASSERT_EQ(gBelowDepth.Hook(TestDevice()), DeviceSlotHooks::Outcome::Placed);
      gHost->Publish();
      const HMODULE d3dx = LoadLibraryA(STAND_IN_D3DX);
      ASSERT_NE(d3dx, nullptr);
      // The library loaded from STAND_IN_D3DX will answer each disassembly with the test skin's
      // listing and S_OK, and the module builds its variant from that.
      reinterpret_cast<SetListingFn>(GetProcAddress(d3dx, "StandIn_SetListing"))(kSkinListing, S_OK);
      stock_ = AssembleApart(kSkinListing);
      const Bytes variant = AssembleApart(kSkinVariant);
      ASSERT_FALSE(stock_.empty());
      ASSERT_FALSE(variant.empty());
      // Row 0 knows the stock shader and the expected variant by byte size and FNV-1a 64 digest;
      // the refusal test shows that a variant not matching the latter is refused.
      gRows[0] = {static_cast<uint32_t>(stock_.size()), Fnv1a64(stock_.data(), stock_.size()), kLabels[0],
                  static_cast<uint32_t>(variant.size()), Fnv1a64(variant.data(), variant.size())};
      // The other rows carry no sizes or digests.
      for (int row = 1; row < kSkinShaderRows; ++row) gRows[row] = {0, std::nullopt, kLabels[row], 0, std::nullopt};
      SetSkinShaderTableForTest(&gRows);
      // Kept for the process, as the game keeps its shaders: the module knows shader
      // objects by their address.
      IDirect3DDevice9* d = TestDevice();
      // Created from the same bytes as row 0, so the module treats skin_ as a skin shader.
      ASSERT_EQ(d->CreatePixelShader(reinterpret_cast<const DWORD*>(stock_.data()), &skin_), D3D_OK);
      const Bytes over = AssembleApart(kOverShader);
      ASSERT_EQ(d->CreatePixelShader(reinterpret_cast<const DWORD*>(over.data()), &over_), D3D_OK);
      const Bytes plain = AssembleApart(kPlainVertexShader);
      ASSERT_EQ(d->CreateVertexShader(reinterpret_cast<const DWORD*>(plain.data()), &vertexShader_), D3D_OK);
      TestSeams seams;
      seams.clock = Clock;
      seams.observer = Collect;
      SetTestSeams(seams);  // the kernel is the module's own
      WriteSettings(Settings(0));
      Start((gGame->Path() / "scripts" / "VeskExtra.ini").string().c_str());
      ASSERT_TRUE(test::WaitUntil([] { return WorkerEnded(); }, test::kGenerousWaitMs));
      ASSERT_TRUE(Installed());
    });
  }

  // The shaders kept for the process go after the module's variants, before the device.
  static void TearDownTestSuite() {
    ReleaseTheDevice([] {
      Drop(skin_);
      Drop(over_);
      Drop(vertexShader_);
    });
  }

  void SetUp() override {
    IDirect3DDevice9* d = TestDevice();
    ASSERT_NE(d, nullptr);
    // A fresh 64x64 A8R8G8B8 target per test, the size and format the module learns as the scene
    // target in BeginGameScene.
    ASSERT_EQ(d->CreateRenderTarget(kSize, kSize, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &scene_, nullptr),
              D3D_OK);
    ASSERT_EQ(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back_), D3D_OK);
    D3DCAPS9 caps{};
    ASSERT_EQ(d->GetDeviceCaps(&caps), D3D_OK);
    // The reference rounds extra-target values to eight bits unless the device allows different
    // bit depths per render target, in which case it expects half floats.
    halfFloatTargets_ = (caps.PrimitiveMiscCaps & D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS) != 0;
  }

  void TearDown() override {
    Drop(scene_);
    Drop(back_);
  }

  // Rewrites the file, asks for a re-read at the next Present and presents, so the mode is in
  // force before the next frame.
  static void UseMode(int mode) {
    WriteSettings(Settings(mode));
    RereadAtNextPresent();
    Present();
    ASSERT_EQ(CurrentSettings().mode, mode);
  }

  // The game's scene: render target 0 is the scene target when the host calls its scene
  // function, then the background.
  void BeginGameScene(IDirect3DSurface9* target) {
    IDirect3DDevice9* d = TestDevice();
    ASSERT_EQ(d->BeginScene(), D3D_OK);
    // Render target 0 must be the scene target before ::SkinPasses, the host's scene call, so that
    // call records it as the scene target.
    ASSERT_EQ(d->SetRenderTarget(0, target), D3D_OK);
    ::SkinPasses();
    ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0), D3D_OK);
    d->SetVertexShader(vertexShader_);
    d->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Depth off, no culling and every channel written, so each quad lands exactly as the reference
    // draws it.
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  }

  // Pixel centres of the rectangle covered, with u = (x + 0.5) / 64 and v alike.
  static void DrawRect(const Rect& r) {
    const auto clipX = [](float s) { return 2.0f * s / kSize - 1.0f; };
    const auto clipY = [](float s) { return 1.0f - 2.0f * s / kSize; };
    // Pixel centres lie on whole screen coordinates, so edges at n − 0.5 cover columns
    // left..right−1. For kSkin, l = 7.5 gives clip x = 2 × 7.5 / 64 − 1 = −0.765625 and u = 8 / 64
    // at that edge, so u at pixel x is (x + 0.5) / 64.
    const float l = r.left - 0.5f, t = r.top - 0.5f, rt = r.right - 0.5f, b = r.bottom - 0.5f;
    const float size = kSize;
    const Vertex quad[4] = {
        {clipX(l), clipY(t), 0, (l + 0.5f) / size, (t + 0.5f) / size},
        {clipX(rt), clipY(t), 0, (rt + 0.5f) / size, (t + 0.5f) / size},
        {clipX(l), clipY(b), 0, (l + 0.5f) / size, (b + 0.5f) / size},
        {clipX(rt), clipY(b), 0, (rt + 0.5f) / size, (b + 0.5f) / size},
    };
    // A triangle strip of two triangles over the four corners.
    ASSERT_EQ(TestDevice()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
  }

  // The game sets its skin shader and draws; true when the device got another shader.
  bool DrawSkin() {
    IDirect3DDevice9* d = TestDevice();
    d->SetPixelShader(skin_);
    IDirect3DPixelShader9* set = nullptr;
    // GetPixelShader adds a reference, hence the Drop. A shader other than skin_ means the
    // module's SetPixelShader hook put its variant in.
    d->GetPixelShader(&set);
    const bool substituted = set != skin_;
    Drop(set);
    DrawRect(kSkin);
    return substituted;
  }

  // Drawn over part of the skin after it, so those pixels no longer match the skin's
  // reconstruction and must stay green.
  void DrawOver() {
    TestDevice()->SetPixelShader(over_);
    DrawRect(kOver);
  }

  // The game moves render target 0 to the back buffer and ends its scene.
  void EndGameScene() {
    // This index-0 move away from the scene target is what plays the passes.
    ASSERT_EQ(TestDevice()->SetRenderTarget(0, back_), D3D_OK);
    ASSERT_EQ(TestDevice()->EndScene(), D3D_OK);
  }

  // One frame of the game: skin, then something over it.
  void Frame() {
    BeginGameScene(scene_);
    EXPECT_TRUE(DrawSkin());
    DrawOver();
    EndGameScene();
  }

  static std::vector<uint8_t> ReadSurface(IDirect3DSurface9* surface) {
    D3DSURFACE_DESC description{};
    surface->GetDesc(&description);
    IDirect3DSurface9* copy = nullptr;
    std::vector<uint8_t> bytes;
    // Render targets cannot be locked directly, so the surface is first copied into a
    // system-memory one; on any failure the result comes back empty.
    if (FAILED(TestDevice()->CreateOffscreenPlainSurface(description.Width, description.Height, description.Format,
                                                         D3DPOOL_SYSTEMMEM, &copy, nullptr))) {
      ADD_FAILURE() << "no copy of format " << description.Format;
      return bytes;
    }
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(TestDevice()->GetRenderTargetData(surface, copy)) &&
        SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
      // Rows are copied without the pitch's padding, at 8 bytes a pixel for A16B16G16R16F and 4
      // for any other format.
      const size_t row = static_cast<size_t>(description.Width) * (halfFloatTargetsOf(description.Format) ? 8 : 4);
      for (UINT y = 0; y < description.Height; ++y) {
        const auto* line = static_cast<const uint8_t*>(locked.pBits) + static_cast<size_t>(locked.Pitch) * y;
        bytes.insert(bytes.end(), line, line + row);
      }
      copy->UnlockRect();
    } else {
      ADD_FAILURE() << "target not read";
    }
    copy->Release();
    return bytes;
  }
  static bool halfFloatTargetsOf(D3DFORMAT format) { return format == D3DFMT_A16B16G16R16F; }

  // Each A8R8G8B8 pixel reads as one 0xAARRGGBB value in memory order.
  std::vector<uint32_t> ReadScene() {
    const std::vector<uint8_t> bytes = ReadSurface(scene_);
    std::vector<uint32_t> pixels(bytes.size() / 4);
    std::memcpy(pixels.data(), bytes.data(), pixels.size() * 4);
    return pixels;
  }

  // An empty read, from a failed copy, counts as not zero.
  static bool AllZero(IDirect3DSurface9* surface) {
    const std::vector<uint8_t> bytes = ReadSurface(surface);
    return !bytes.empty() && std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
  }
  // All three extra targets must read back as zero bytes.
  static bool ExtraTargetsCleared() {
    const SssResources& r = TheSssResources();
    return AllZero(r.diffuse.surface) && AllZero(r.albedo.surface) && AllZero(r.specular.surface);
  }

  // ---- The CPU reference of the two passes, from the test skin's own formulas. ----
  static constexpr double kChannelLight[3] = {1.0, 0.5, 0.25};  // red, green, blue
  // The two-tap kernel: both taps weigh the profile alike (0.5 each), then the strength
  // s (0.47, 0.41, 0.28) keeps 1 - s at the centre: centre 0.5 s + 1 - s, side 0.5 s.
  static constexpr double kCentre[3] = {0.765, 0.795, 0.86};
  static constexpr double kSide[3] = {0.235, 0.205, 0.14};
  static constexpr double kTolerance = 0.02;

  // A value as the extra targets hold it: half floats keep these values, eight bits round.
  double Stored(double v) const {
    // Eight-bit targets clamp to 0..1 and round to 1/255 steps: 0.25 becomes 64/255, about 0.251.
    return halfFloatTargets_ ? v : std::round(std::clamp(v, 0.0, 1.0) * 255.0) / 255.0;
  }
  // The reference clamps every read to the target's edge.
  static int Clamp(int i) { return std::clamp(i, 0, kSize - 1); }
  // For x = 13 and green: ((13 mod 8) + 0.5) / 8 × 0.5 = 0.34375.
  static double Light(int x, int c) { return ((x % 8) + 0.5) / 8.0 * kChannelLight[c]; }
  // 0.25 as stored wherever the skin drew, 0 elsewhere, since the targets are all zero between
  // frames.
  double Marker(int x, int y) const { return kSkin.Holds(Clamp(x), Clamp(y)) ? Stored(0.25) : 0.0; }
  double Diffuse(int x, int y, int c) const {
    return kSkin.Holds(Clamp(x), Clamp(y)) ? Stored(Light(Clamp(x), c)) : 0.0;
  }
  // One pass at (x, y) over `source`, its side tap at (sx, sy).
  template <typename Source>
  double Blur(int x, int y, int sx, int sy, int c, Source source) const {
    // The side tap's weight falls as the markers differ: equal markers give 1, while skin against
    // empty gives 1 − 2 × 0.251 ≈ 0.498 with eight-bit targets. The summed weight is kept at or
    // above 1e-4 before dividing.
    const double w = std::max(0.0, 1.0 - std::fabs(2.0 * (Marker(x, y) - Marker(sx, sy))));
    return (source(x, y, c) * kCentre[c] + source(sx, sy, c) * kSide[c] * w) / std::max(kCentre[c] + kSide[c] * w, 1e-4);
  }
  double FirstPass(int x, int y, int c) const {
    if (!kSkin.Holds(Clamp(x), Clamp(y))) return 0.0;  // discarded: the blur target keeps its 0
    // The first pass reads two columns to the left, and its result goes into the blur target,
    // hence Stored.
    return Stored(Blur(x, y, Clamp(x - 2), y, c, [this](int a, int b, int k) { return Diffuse(a, b, k); }));
  }
  double SecondPass(int x, int y, int c) const {
    // The second pass reads two rows up in the first pass's output, so a tap off the skin reads 0
    // there.
    return Blur(x, y, x, Clamp(y - 2), c, [this](int a, int b, int k) { return FirstPass(a, b, k); });
  }
  // c = 0, 1, 2 take red, green and blue from bits 16, 8 and 0, as in D3DCOLOR.
  static int Channel(uint32_t pixel, int c) { return static_cast<int>((pixel >> (16 - 8 * c)) & 0xFF); }
  static int Eight(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }
  // The scene as the game drew it.
  static uint32_t Drawn(int x, int y) {
    if (kOver.Holds(x, y)) return kOverColour & 0xFFFFFF;
    if (!kSkin.Holds(x, y)) return kBackground & 0xFFFFFF;
    uint32_t pixel = 0;
    // Skin pixels follow the listing: light × 0.5 + 0.1, in eight bits. The over quad is checked
    // first because it was drawn last.
    for (int c = 0; c < 3; ++c) pixel |= static_cast<uint32_t>(Eight(0.5 * Light(x, c) + 0.1)) << (16 - 8 * c);
    return pixel;
  }
  // The scene after the passes: a skin pixel whose colour still matches the skin's
  // reconstruction takes the blurred skin; every other pixel stays as drawn.
  uint32_t Blurred(int x, int y) const {
    const uint32_t drawn = Drawn(x, y);
    if (!kSkin.Holds(x, y)) return drawn;
    uint32_t pixel = 0;
    for (int c = 0; c < 3; ++c) {
      // The drawn colour is rebuilt from stored diffuse, albedo 0.5 and rest 0.1. If any channel
      // is further off than Tolerance × (value + 1), e.g. 0.03 at 0.5, the whole pixel stays as
      // drawn.
      const double reconstructed = std::min(1.0, Stored(0.5) * Diffuse(x, y, c) + Stored(0.1));
      if (std::fabs(Channel(drawn, c) / 255.0 - reconstructed) > kTolerance * (reconstructed + 1.0)) return drawn;
      // Otherwise the channel becomes albedo × blurred diffuse + rest, in eight bits.
      pixel |= static_cast<uint32_t>(Eight(Stored(0.5) * SecondPass(x, y, c) + Stored(0.1))) << (16 - 8 * c);
    }
    return pixel;
  }

  template <typename Expected>
  void ExpectScene(const std::vector<uint32_t>& scene, Expected expected) {
    ASSERT_EQ(scene.size(), static_cast<size_t>(kSize * kSize));
    int wrong = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const uint32_t want = expected(x, y), got = scene[y * kSize + x];
        for (int c = 0; c < 3; ++c) {
          // Each channel may differ by up to two levels. Every miss is counted, but only the first
          // eight are reported.
          if (std::abs(Channel(got, c) - Channel(want, c)) > 2 && wrong++ < 8) {
            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << Channel(got, c) << " instead of "
                          << Channel(want, c);
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  void ExpectBlurred(const std::vector<uint32_t>& scene) {
    ExpectScene(scene, [this](int x, int y) { return Blurred(x, y); });
  }
  void ExpectAsDrawn(const std::vector<uint32_t>& scene) {
    ExpectScene(scene, [](int x, int y) { return Drawn(x, y); });
  }

  // stock_ and the three shader objects are made once for the process; scene_ and back_ belong to
  // each test.
  static inline Bytes stock_;
  IDirect3DSurface9* scene_ = nullptr;
  IDirect3DSurface9* back_ = nullptr;
  static inline IDirect3DPixelShader9* skin_ = nullptr;
  static inline IDirect3DPixelShader9* over_ = nullptr;
  static inline IDirect3DVertexShader9* vertexShader_ = nullptr;
  bool halfFloatTargets_ = true;
};

TEST_F(SkinScattering, TheMarkedSkinIsBlurredAsTheReferenceSaysAndEverythingElseStaysAsDrawn) {
  UseMode(0);
  Frame();  // the targets are made at the first skin draw
  ASSERT_EQ(TheSssResources().width, static_cast<uint32_t>(kSize));
  const uint32_t played = TheVoriZurState().passesPlayed;
  // The second frame plays the passes with the targets in place. Afterwards the extra targets are
  // cleared and no skin is left pending.
  Frame();
  EXPECT_EQ(TheVoriZurState().passesPlayed, played + 1);
  ExpectBlurred(ReadScene());
  EXPECT_TRUE(ExtraTargetsCleared());
  EXPECT_EQ(TheVoriZurState().skinDrawn, 0);
  // No view object in the fake host: the far scale.
  EXPECT_EQ(CountStarting("Premieres passes SSS jouees (64x64, echelle de vue 0.728067)"), 1u);
  // First-time lines appear once however many frames are played.
  EXPECT_EQ(CountStarting("Premier dessin de peau avec cibles SSS (ps_d5b400)"), 1u);
}

// Values the passes never use, set by the game before its SetRenderTarget.
constexpr struct {
  D3DRENDERSTATETYPE state;
  DWORD value;
} kOddRenderStates[] = {
    {D3DRS_ZENABLE, D3DZB_TRUE},      {D3DRS_ZWRITEENABLE, TRUE},       {D3DRS_ALPHABLENDENABLE, TRUE},
    {D3DRS_ALPHATESTENABLE, TRUE},    {D3DRS_CULLMODE, D3DCULL_CW},     {D3DRS_STENCILENABLE, TRUE},
    {D3DRS_SCISSORTESTENABLE, TRUE},  {D3DRS_SRGBWRITEENABLE, TRUE},    {D3DRS_FOGENABLE, TRUE},
    {D3DRS_SEPARATEALPHABLENDENABLE, TRUE}, {D3DRS_CLIPPLANEENABLE, 5}, {D3DRS_COLORWRITEENABLE, 0xB},
};
// Address U differs between even and odd stages, so a state copied from one stage to another would
// show. The remaining listed type, sRGB reads, gets TRUE.
DWORD OddSampler(DWORD stage, D3DSAMPLERSTATETYPE type) {
  switch (type) {
    case D3DSAMP_MINFILTER:
    case D3DSAMP_MAGFILTER:
      return D3DTEXF_POINT;
    case D3DSAMP_MIPFILTER:
      return D3DTEXF_LINEAR;
    case D3DSAMP_ADDRESSU:
      return stage % 2 == 0 ? D3DTADDRESS_MIRROR : D3DTADDRESS_BORDER;
    case D3DSAMP_ADDRESSV:
      return D3DTADDRESS_WRAP;
    default:
      return TRUE;  // sRGB reads
  }
}
constexpr D3DSAMPLERSTATETYPE kSamplerTypes[] = {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER,
                                                 D3DSAMP_ADDRESSU,  D3DSAMP_ADDRESSV,  D3DSAMP_SRGBTEXTURE};
constexpr DWORD kOddFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2;
constexpr UINT kOddOffset = 16, kOddStride = 24;
constexpr D3DVIEWPORT9 kOddViewport{3, 5, 40, 30, 0.25f, 0.75f};
constexpr RECT kOddScissor{1, 2, 33, 44};
constexpr float kOddVertexConstant[4] = {7.5f, -8.0f, 9.25f, 10.0f};
float OddPixelConstant(int i) { return 0.5f + static_cast<float>(i); }

TEST_F(SkinScattering, EveryItemThePassesChangeReadsBackAsTheGameSetItAndTheGamesCallReachesTheDevice) {
  UseMode(0);
  IDirect3DDevice9* d = TestDevice();
  IDirect3DTexture9* textures[5] = {};
  for (IDirect3DTexture9*& t : textures) ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  IDirect3DVertexBuffer9* buffer = nullptr;
  ASSERT_EQ(d->CreateVertexBuffer(256, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
  IDirect3DSurface9* depth = nullptr;
  ASSERT_EQ(d->CreateDepthStencilSurface(kSize, kSize, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr),
            D3D_OK);
  // Position and a float4 colour, an input layout unlike the FVF case.
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                        {0, 12, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                        D3DDECL_END()};
  IDirect3DVertexDeclaration9* declaration = nullptr;
  ASSERT_EQ(d->CreateVertexDeclaration(elements, &declaration), D3D_OK);
  // Twenty-four registers of distinct values i + 0.5, so a register the passes overwrite and do
  // not restore reads differently.
  std::vector<float> pixelConstants(24 * 4);
  for (size_t i = 0; i < pixelConstants.size(); ++i) pixelConstants[i] = OddPixelConstant(static_cast<int>(i));

  // The device as the other scenes draw it, given back at the end.
  IDirect3DStateBlock9* usual = nullptr;
  ASSERT_EQ(d->CreateStateBlock(D3DSBT_ALL, &usual), D3D_OK);

  // The vertex input once as a format, once as a declaration.
  for (const bool useDeclaration : {false, true}) {
    SCOPED_TRACE(useDeclaration ? "declaration" : "FVF");
    const uint32_t played = TheVoriZurState().passesPlayed;
    BeginGameScene(scene_);
    d->SetDepthStencilSurface(depth);
    ASSERT_TRUE(DrawSkin());
    DrawOver();  // the game's own pixel shader is the one to come back
    for (const auto& r : kOddRenderStates) d->SetRenderState(r.state, r.value);
    for (DWORD stage = 0; stage < 5; ++stage) {
      for (D3DSAMPLERSTATETYPE type : kSamplerTypes) d->SetSamplerState(stage, type, OddSampler(stage, type));
      d->SetTexture(stage, textures[stage]);
    }
    if (useDeclaration) {
      d->SetVertexDeclaration(declaration);
    } else {
      d->SetFVF(kOddFvf);
    }
    d->SetStreamSource(0, buffer, kOddOffset, kOddStride);
    d->SetPixelShaderConstantF(0, pixelConstants.data(), 24);
    d->SetVertexShaderConstantF(0, kOddVertexConstant, 1);
    d->SetViewport(&kOddViewport);
    d->SetScissorRect(&kOddScissor);
    ULONG textureReferences[5];
    // Reference counts taken before the passes must match after them, so saving and restoring the
    // state may not keep an extra reference.
    for (int i = 0; i < 5; ++i) textureReferences[i] = References(textures[i]);
    const ULONG depthReferences = References(depth), bufferReferences = References(buffer);
    const int calls = gSeen.gameTargetCalls;

    EndGameScene();
    ASSERT_EQ(TheVoriZurState().passesPlayed, played + 1);

    // The game's call, below the module, with the state put back.
    EXPECT_EQ(gSeen.gameTargetCalls, calls + 1);
    EXPECT_EQ(gSeen.index, 0u);
    EXPECT_EQ(gSeen.surface, back_);
    // The viewport and scissor the game's call found are the game's, so the state was restored
    // before the call went below.
    EXPECT_EQ(std::memcmp(&gSeen.viewport, &kOddViewport, sizeof kOddViewport), 0);
    EXPECT_TRUE(EqualRect(&gSeen.scissor, &kOddScissor));
    IDirect3DSurface9* now = nullptr;
    d->GetRenderTarget(0, &now);
    EXPECT_EQ(now, back_);
    Drop(now);

    for (const auto& r : kOddRenderStates) {
      DWORD value = 0;
      d->GetRenderState(r.state, &value);
      EXPECT_EQ(value, r.value) << "render state " << r.state;
    }
    for (DWORD stage = 0; stage < 5; ++stage) {
      for (D3DSAMPLERSTATETYPE type : kSamplerTypes) {
        DWORD value = 0;
        d->GetSamplerState(stage, type, &value);
        EXPECT_EQ(value, OddSampler(stage, type)) << "sampler " << stage << " state " << type;
      }
      IDirect3DBaseTexture9* texture = nullptr;
      d->GetTexture(stage, &texture);
      EXPECT_EQ(texture, textures[stage]) << "stage " << stage;
      Drop(texture);
      EXPECT_EQ(References(textures[stage]), textureReferences[stage]) << "stage " << stage;
    }
    IDirect3DVertexShader9* vs = nullptr;
    d->GetVertexShader(&vs);
    EXPECT_EQ(vs, vertexShader_);
    Drop(vs);
    IDirect3DPixelShader9* ps = nullptr;
    d->GetPixelShader(&ps);
    // The shader back in place is over_, the last one the game set, not the skin variant.
    EXPECT_EQ(ps, over_);
    Drop(ps);
    if (useDeclaration) {
      IDirect3DVertexDeclaration9* got = nullptr;
      d->GetVertexDeclaration(&got);
      EXPECT_EQ(got, declaration);
      Drop(got);
    } else {
      DWORD fvf = 0;
      d->GetFVF(&fvf);
      EXPECT_EQ(fvf, kOddFvf);
    }
    IDirect3DVertexBuffer9* stream = nullptr;
    UINT offset = 0, stride = 0;
    d->GetStreamSource(0, &stream, &offset, &stride);
    EXPECT_EQ(stream, buffer);
    EXPECT_EQ(offset, kOddOffset);
    EXPECT_EQ(stride, kOddStride);
    Drop(stream);
    EXPECT_EQ(References(buffer), bufferReferences);
    std::vector<float> pixels(24 * 4);
    d->GetPixelShaderConstantF(0, pixels.data(), 24);
    EXPECT_EQ(pixels, pixelConstants);
    float vertex[4] = {};
    d->GetVertexShaderConstantF(0, vertex, 1);
    EXPECT_EQ(std::memcmp(vertex, kOddVertexConstant, sizeof vertex), 0);
    IDirect3DSurface9* depthNow = nullptr;
    d->GetDepthStencilSurface(&depthNow);
    EXPECT_EQ(depthNow, depth);
    Drop(depthNow);
    EXPECT_EQ(References(depth), depthReferences);

    // Unbound so the device holds no reference to these when they are released after the loop.
    for (DWORD stage = 0; stage < 5; ++stage) d->SetTexture(stage, nullptr);
    d->SetDepthStencilSurface(nullptr);
    d->SetStreamSource(0, nullptr, 0, 0);
  }
  // Brings back the state captured before the loop, so later tests draw with the state
  // BeginGameScene expects.
  usual->Apply();
  Drop(usual);
  for (IDirect3DTexture9*& t : textures) Drop(t);
  Drop(buffer);
  Drop(depth);
  Drop(declaration);
}

TEST_F(SkinScattering, TheGamesOwnRenderTargetOneSuspendsTheVariantsUntilItBindsNone) {
  UseMode(0);
  IDirect3DDevice9* d = TestDevice();
  IDirect3DSurface9* own = nullptr;
  ASSERT_EQ(d->CreateRenderTarget(kSize, kSize, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &own, nullptr), D3D_OK);
  BeginGameScene(scene_);
  // While the game binds its own target at index 1, the skin draw keeps the game's shader and that
  // target stays bound.
  ASSERT_EQ(d->SetRenderTarget(1, own), D3D_OK);
  EXPECT_FALSE(DrawSkin());
  IDirect3DSurface9* second = nullptr;
  d->GetRenderTarget(1, &second);
  EXPECT_EQ(second, own);  // the game's target stays
  Drop(second);
  ASSERT_EQ(d->SetRenderTarget(2, nullptr), D3D_OK);  // index 2 with none ends it too
  EXPECT_TRUE(DrawSkin());
  d->GetRenderTarget(1, &second);
  // Substitution binds the module's diffuse target at index 1.
  EXPECT_EQ(second, TheSssResources().diffuse.surface);
  Drop(second);
  // Binding the game's target again removes the module's extra targets and suspends substitution
  // until index 1 is set to none.
  ASSERT_EQ(d->SetRenderTarget(1, own), D3D_OK);
  d->GetRenderTarget(2, &second);
  EXPECT_EQ(second, nullptr);  // the extra targets went
  Drop(second);
  EXPECT_FALSE(DrawSkin());
  ASSERT_EQ(d->SetRenderTarget(1, nullptr), D3D_OK);
  EXPECT_TRUE(DrawSkin());
  EndGameScene();
  Drop(own);
}

TEST_F(SkinScattering, RenderTargetZeroMovedWithoutSkinPendingPlaysNothing) {
  UseMode(0);
  const uint32_t played = TheVoriZurState().passesPlayed;
  BeginGameScene(scene_);
  ASSERT_TRUE(DrawSkin());
  DrawOver();
  ::SkinPasses();  // the host's scene call clears what was drawn into the targets
  ASSERT_EQ(TheVoriZurState().skinDrawn, 0);
  // The scene target was checked once in this scene. The later move of target 0 resets that check
  // but plays nothing, since no skin is pending.
  ASSERT_EQ(TheVoriZurState().targetsChecked, 1);
  EndGameScene();
  EXPECT_EQ(TheVoriZurState().passesPlayed, played);
  EXPECT_EQ(TheVoriZurState().targetsChecked, 0);
  ExpectAsDrawn(ReadScene());
}

TEST_F(SkinScattering, ASkinDrawOffTheSceneTargetKeepsTheGamesShaderAndIsLoggedTwelveTimesAtMost) {
  UseMode(0);
  IDirect3DDevice9* d = TestDevice();
  IDirect3DSurface9* small = nullptr;
  ASSERT_EQ(d->CreateRenderTarget(32, 32, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &small, nullptr), D3D_OK);
  // One plain scene first so the module knows the 64x64 scene; format 21 in the line is
  // D3DFMT_A8R8G8B8's value.
  BeginGameScene(scene_);
  EndGameScene();
  ASSERT_EQ(TheVoriZurState().offTargetLines, 0u);
  const std::string line =
      "Peau dessinee hors cible de scene : RT0 32x32 format 21 msaa 0 (scene connue 64x64 format 21)";
  ASSERT_EQ(d->BeginScene(), D3D_OK);
  // Fifteen new targets give fifteen off-target findings, the second draw on each reusing the
  // first's answer, while the log stops after twelve lines.
  for (int draw = 1; draw <= 15; ++draw) {
    ASSERT_EQ(d->SetRenderTarget(0, small), D3D_OK);  // each a new render target 0, checked again
    EXPECT_FALSE(DrawSkin()) << draw;
    EXPECT_FALSE(DrawSkin()) << draw;  // the answer stands for this target
  }
  ASSERT_EQ(d->SetRenderTarget(0, back_), D3D_OK);
  ASSERT_EQ(d->EndScene(), D3D_OK);
  EXPECT_EQ(TheVoriZurState().offTargetLines, 15u);
  EXPECT_EQ(CountStarting(line), 12u);
  Drop(small);
}

TEST_F(SkinScattering, AMultisampledSceneTargetIsNeverSubstituted) {
  UseMode(0);
  IDirect3DDevice9* d = TestDevice();
  // Skipped where the adapter offers no 4x multisampled A8R8G8B8 target.
  if (FAILED(gHost->Direct3D()->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, TRUE,
                                                           D3DMULTISAMPLE_4_SAMPLES, nullptr))) {
    GTEST_SKIP() << "no multisampled targets on this display (the rule's table covers it)";
  }
  IDirect3DSurface9* multisampled = nullptr;
  ASSERT_EQ(d->CreateRenderTarget(kSize, kSize, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, 0, FALSE, &multisampled,
                                  nullptr),
            D3D_OK);
  const uint32_t played = TheVoriZurState().passesPlayed;
  // The scene call records this multisampled target as the scene, so no target qualifies and
  // nothing is played. The scene's description is logged once.
  BeginGameScene(multisampled);
  EXPECT_FALSE(DrawSkin());
  EndGameScene();
  EXPECT_EQ(TheVoriZurState().passesPlayed, played);
  EXPECT_EQ(CountStarting("Cible de la scene avant 0x77D4D0 : 64x64 format 21 msaa 4 (ecran "), 1u);
  BeginGameScene(scene_);  // the scene target is the plain one again
  EXPECT_TRUE(DrawSkin());
  EndGameScene();
  Drop(multisampled);
}

TEST_F(SkinScattering, ToggledOffAfterSkinTheTargetsAreClearedWithoutPasses) {
  UseMode(0);
  const uint32_t played = TheVoriZurState().passesPlayed;
  BeginGameScene(scene_);
  ASSERT_TRUE(DrawSkin());
  DrawOver();
  TheVoriZurState().active = 0;  // what the toggle key does
  EndGameScene();
  // Put back so later tests start active.
  TheVoriZurState().active = 1;
  EXPECT_EQ(TheVoriZurState().passesPlayed, played);
  EXPECT_EQ(TheVoriZurState().skinDrawn, 0);
  EXPECT_TRUE(ExtraTargetsCleared());
  ExpectAsDrawn(ReadScene());
}

TEST_F(SkinScattering, ModeOneDrawsTheVariantsAndClearsTheTargetsInsteadOfBlurring) {
  UseMode(1);
  const uint32_t played = TheVoriZurState().passesPlayed;
  BeginGameScene(scene_);
  EXPECT_TRUE(DrawSkin());
  DrawOver();
  // Mode 1 still draws the variant, so the diffuse target holds the skin until target 0 moves.
  EXPECT_FALSE(AllZero(TheSssResources().diffuse.surface));
  EndGameScene();
  EXPECT_EQ(TheVoriZurState().passesPlayed, played);
  EXPECT_TRUE(ExtraTargetsCleared());
  ExpectAsDrawn(ReadScene());
  UseMode(0);
}

TEST_F(SkinScattering, ModeThreeSetsNoVariantAndPlaysNoPasses) {
  UseMode(3);
  const uint32_t played = TheVoriZurState().passesPlayed;
  BeginGameScene(scene_);
  // Mode 3 keeps the game's shader, so nothing is pending and no passes run.
  EXPECT_FALSE(DrawSkin());
  EndGameScene();
  EXPECT_EQ(TheVoriZurState().passesPlayed, played);
  UseMode(0);
}

TEST_F(SkinScattering, ModesTwoAndSixRunTheFirstPassOnlyAndSixKeepsTheDepthSurface) {
  IDirect3DDevice9* d = TestDevice();
  IDirect3DSurface9* depth = nullptr;
  ASSERT_EQ(d->CreateDepthStencilSurface(kSize, kSize, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE, &depth, nullptr),
            D3D_OK);
  const struct {
    int mode;
    int depthRemoved;
  } cases[] = {{2, 1}, {6, 0}, {0, 1}};
  // Each mode plays the passes. Modes 2 and 0 take the depth surface away during them, and mode 6
  // leaves it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    UseMode(c.mode);
    const uint32_t played = TheVoriZurState().passesPlayed;
    const int removed = gSeen.depthRemovedInPasses;
    BeginGameScene(scene_);
    d->SetDepthStencilSurface(depth);
    ASSERT_TRUE(DrawSkin());
    DrawOver();
    EndGameScene();
    // Unbound after each case so the next scene starts without depth and the surface can be
    // released.
    d->SetDepthStencilSurface(nullptr);
    EXPECT_EQ(TheVoriZurState().passesPlayed, played + 1);
    EXPECT_EQ(gSeen.depthRemovedInPasses - removed, c.depthRemoved);
    // Mode 0 comes last, which leaves the suite in its usual mode and checks the full blur.
    if (c.mode == 0) {
      ExpectBlurred(ReadScene());
    } else {
      ExpectAsDrawn(ReadScene());
      EXPECT_FALSE(AllZero(TheSssResources().blur.surface));  // the first pass ran
    }
  }
  Drop(depth);
}

TEST_F(SkinScattering, ModeSevenPlaysThePassesAsUsualAfterTheStateBlock) {
  UseMode(7);
  const uint32_t played = TheVoriZurState().passesPlayed;
  Frame();
  // Mode 7 gives one play and the same blurred scene as Mode 0.
  EXPECT_EQ(TheVoriZurState().passesPlayed, played + 1);
  ExpectBlurred(ReadScene());
  UseMode(0);
}

// Last: it stops the scattering.
TEST_F(SkinScattering, ARefusedVariantStopsTheScatteringWithTheGamesShaderAndNoExtraTargets) {
  UseMode(0);
  IDirect3DDevice9* d = TestDevice();
  BeginGameScene(scene_);
  ASSERT_TRUE(DrawSkin());
  SkinShaderRows refused = gRows;
  refused[0].variantDigest = *gRows[0].variantDigest ^ 1;  // the build no longer gives the reference
  SetSkinShaderTableForTest(&refused);
  // The next skin draw is refused. The game's shader stays, the failure is set and logged once,
  // and the extra targets are unbound.
  EXPECT_FALSE(DrawSkin());
  EXPECT_EQ(TheVoriZurState().sssFailed, 1);
  EXPECT_EQ(CountStarting("Variante ps_d5b400 refusee ; SSS inactif"), 1u);
  IDirect3DSurface9* second = nullptr;
  d->GetRenderTarget(1, &second);
  EXPECT_EQ(second, nullptr);
  Drop(second);
  EXPECT_FALSE(DrawSkin());  // no second attempt
  EXPECT_EQ(CountStarting("Variante ps_d5b400 refusee ; SSS inactif"), 1u);
  const uint32_t played = TheVoriZurState().passesPlayed;
  // The skin drawn before the refusal plays no passes either.
  EndGameScene();
  EXPECT_EQ(TheVoriZurState().passesPlayed, played);
  // The table is restored, but sssFailed stays set, which is why this test comes last.
  SetSkinShaderTableForTest(&gRows);
}

}  // namespace
}  // namespace vesk::extra::VoriZUR
