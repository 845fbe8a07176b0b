// The AZUCHI2 sky fog on a real Direct3D 9 device published in the fake host, behind a
// test observer put in slot 82 first: what the observer sees of the shader constants
// while a sky, a moon or another draw passes, and what they hold afterwards. A fake
// device whose read of pixel constant 20 fails shows the moon's partial reads.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/host/host_game.h"
#include "maps/extra_stages/azuchi2/sky_fog.h"
#include "tests/maps_runtime/init_fixture.h"
#include "testsupport/fake_host.h"

namespace TarnMaps::ExtraStages::runtime_test {
namespace {

using Vec = std::array<float, 4>;
// Only Observer returns this result, so a Draw that yields it shows the call went down through
// slot 82 to the observer and its result came back unchanged.
constexpr HRESULT kObserved = static_cast<HRESULT>(0x0A5E0082);

// One draw as the observer saw it: the primitive count passed, plus the fog, moon fog and
// brightness constants read at that moment.
struct Seen {
  UINT primitives;
  Vec fog, moonFog, bright;
};
// The observer sits in the device's table as a plain function pointer and can carry no test state,
// so it records into this vector, which each SetUp clears.
std::vector<Seen> g_seen;

::testing::AssertionResult Close(const Vec& seen, const Vec& expected) {
  // Compares all four components within 1e-5, so scaled values such as 3 × 0.4 = 1.2 need not
  // match exactly; the failure names the first component that is off.
  for (size_t i = 0; i < seen.size(); ++i) {
    if (std::fabs(seen[i] - expected[i]) > 1e-5f) {
      return ::testing::AssertionFailure() << "component " << i << ": " << seen[i] << " for " << expected[i];
    }
  }
  return ::testing::AssertionSuccess();
}

Vec Pixel(IDirect3DDevice9* device, UINT index) {
  // Seeded with -1 so that a read which fails and leaves the buffer untouched shows as -1s instead
  // of matching an expected value.
  Vec v = {-1, -1, -1, -1};
  device->GetPixelShaderConstantF(index, v.data(), 1);
  return v;
}
Vec Vertex(IDirect3DDevice9* device, UINT index) {
  Vec v = {-1, -1, -1, -1};
  device->GetVertexShaderConstantF(index, v.data(), 1);
  return v;
}

// What the device method before the hook sees.
HRESULT STDMETHODCALLTYPE Observer(IDirect3DDevice9* device, D3DPRIMITIVETYPE, INT, UINT, UINT, UINT, UINT primitives) {
  // Reads the constants during the draw, as the hook hands it down, so g_seen holds the scaled
  // values while ExpectConstantsBack sees what the device holds afterwards.
  g_seen.push_back({primitives, Pixel(device, kFogConstant), Pixel(device, kMoonFogConstant),
                    Vertex(device, kBrightConstant)});
  return kObserved;
}

// The device's first word points to its method table; the entry at kDrawIndexedPrimitiveSlot is
// the one DrawIndexedPrimitive calls through.
void** Slot82(IDirect3DDevice9* device) { return *reinterpret_cast<void***>(device) + kDrawIndexedPrimitiveSlot; }
void PutSlot(void** slot, void* method) {
  DWORD old = 0;
  // The table may not be writable, so the one pointer is made writable and its old protection is
  // put back afterwards; if this fails, ASSERT_TRUE returns early and the slot is left as it was.
  ASSERT_TRUE(VirtualProtect(slot, sizeof(void*), PAGE_EXECUTE_READWRITE, &old));
  *slot = method;
  VirtualProtect(slot, sizeof(void*), old, &old);
}

// One device serves the whole suite: the first SetUp creates it and TearDownTestSuite deletes it.
vesk::test::HostDevice* g_device = nullptr;

class SkyDeviceTest : public HostInitTest {
 protected:
  // The device goes before the process ends: a device still alive at the exit has Wine
  // cut its render thread off with its GL context current, after which the GL library's
  // exit may find its heap broken.
  static void TearDownTestSuite() {
    delete g_device;
    g_device = nullptr;
  }
  void SetUp() override {
    SetUpHost(kNodeSlots);
    if (g_device == nullptr) {
      g_device = new vesk::test::HostDevice;
      ASSERT_TRUE(g_device->Create());
    }
    g_device->Publish();
    device_ = g_device->Device();
    slot_ = Slot82(device_);
    // Saved before the observer goes in, so TearDown can restore the real method; a hook installed
    // later finds the observer in the slot and forwards to it.
    original_ = *slot_;
    PutSlot(slot_, reinterpret_cast<void*>(&Observer));
    // Clears the hook's state from any earlier test, so InstallSkyFogHook runs fresh;
    // SkyNoFogZeroLeavesTheSlotAndIsNotTriedAgain shows it would not try again otherwise.
    ResetSkyFogHookForTest();
    g_seen.clear();
    InitLog();
  }
  void TearDown() override {
    // Writing back the saved pointer undoes both the observer and any hook written over it.
    PutSlot(slot_, original_);
    ResetSkyFogHookForTest();
    // Releases the textures Bind made and clears stage 0, so the shared device carries none of
    // them into the next test.
    for (IDirect3DTexture9* texture : textures_) texture->Release();
    device_->SetTexture(0, nullptr);
    HostInitTest::TearDown();
  }

  // Reads the settings, installs the hook and turns the fog on.
  void Start(const std::string& gimmicks, bool courtyard) {
    // The factors are read from the settings before the hook goes in; the fog switch and the roof
    // or courtyard choice are set afterwards, and WhileTheFogIsOffTheSkyDrawsUnchanged shows that
    // a change after install still takes effect.
    Settings(gimmicks);
    ReadSkySettings();
    ASSERT_TRUE(InstallSkyFogHook());
    SetSkyFogActive(true);
    SetCourtyardSky(courtyard);
  }
  void Bind(UINT width, UINT height) {
    IDirect3DTexture9* texture = nullptr;
    // Width and height are what the tests vary: 4096×1024 draws as the sky, 512×512 with 554
    // vertices as the moon, and 1024×1024 or no texture as neither.
    ASSERT_EQ(device_->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    textures_.push_back(texture);
    ASSERT_EQ(device_->SetTexture(0, texture), D3D_OK);
  }
  void Constants() {
    // Every component differs, so a result shows which ones were scaled; in the sky tests x, y and
    // z change while w stays 4 and 8.
    const float fog[4] = {1, 2, 3, 4}, moon[4] = {1, 1, 1, 1}, bright[4] = {2, 4, 6, 8};
    device_->SetPixelShaderConstantF(kFogConstant, fog, 1);
    device_->SetPixelShaderConstantF(kMoonFogConstant, moon, 1);
    device_->SetVertexShaderConstantF(kBrightConstant, bright, 1);
  }
  // Goes through the device's table, so the call reaches whatever slot 82 holds: the hook and then
  // the observer, or the observer alone.
  HRESULT Draw(UINT vertices, UINT primitives) {
    return device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertices, 0, primitives);
  }
  // Once the draw returns, the device again holds the values Constants set, so the scaling lasts
  // only for the call beneath the hook.
  void ExpectConstantsBack() {
    EXPECT_TRUE(Close(Pixel(device_, kFogConstant), Vec{1, 2, 3, 4}));
    EXPECT_TRUE(Close(Pixel(device_, kMoonFogConstant), Vec{1, 1, 1, 1}));
    EXPECT_TRUE(Close(Vertex(device_, kBrightConstant), Vec{2, 4, 6, 8}));
  }

  IDirect3DDevice9* device_ = nullptr;
  void** slot_ = nullptr;
  void* original_ = nullptr;
  std::vector<IDirect3DTexture9*> textures_;
};

TEST_F(SkyDeviceTest, TheSkyOnTheRoofDrawsWithItsFogAndBrightnessScaledAndPutBack) {
  Start("AZUCHI2_SkyFogRoof=50\r\nAZUCHI2_SkyBrightRoof=150\r\n", false);
  // The hook has replaced the observer in slot 82.
  EXPECT_EQ(*slot_, reinterpret_cast<void*>(&SkyDomeDrawHook));
  EXPECT_TRUE(HasPrefix(InitLog(), "AZUCHI2 ciel : voute du ciel avec brouillard reduit (toit et cour) (peripherique "));
  Bind(4096, 1024);
  Constants();
  const uint32_t before = SkyDrawCount();
  EXPECT_EQ(Draw(3, 600), kObserved);
  ASSERT_EQ(g_seen.size(), 1u);
  // Fog 50 gives a factor of 0.5: {1,2,3} becomes {0.5,1,1.5} and w keeps 4; brightness 150 gives
  // 1.5: {2,4,6} becomes {3,6,9} and w keeps 8.
  EXPECT_TRUE(Close(g_seen[0].fog, Vec{0.5f, 1.0f, 1.5f, 4}));
  EXPECT_TRUE(Close(g_seen[0].bright, Vec{3, 6, 9, 8}));
  // Exactly one scaled sky draw is counted for this call.
  EXPECT_EQ(SkyDrawCount(), before + 1);
  ExpectConstantsBack();
}

TEST_F(SkyDeviceTest, TheCourtyardSkyTakesTheCourtyardFactors) {
  // The courtyard factors apply: 25 gives {0.25,0.5,0.75} and 50 gives {1,2,3}. A draw of one
  // primitive still counts as the sky here.
  Start("AZUCHI2_SkyFogYard=25\r\nAZUCHI2_SkyBrightYard=50\r\n", true);
  Bind(4096, 1024);
  Constants();
  EXPECT_EQ(Draw(3, 1), kObserved);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_TRUE(Close(g_seen[0].fog, Vec{0.25f, 0.5f, 0.75f, 4}));
  EXPECT_TRUE(Close(g_seen[0].bright, Vec{1, 2, 3, 8}));
  ExpectConstantsBack();
}

// None of these three draws counts as the sky: 600 primitives with no texture, a 4096×1024 texture
// at 700 primitives, and a 1024×1024 texture at 100; each sees the constants as set.
TEST_F(SkyDeviceTest, ASkyTextureAt700PrimitivesNoTextureAndAnotherTextureDrawUnchanged) {
  Start("AZUCHI2_SkyFogRoof=50\r\n", false);
  Constants();
  device_->SetTexture(0, nullptr);
  EXPECT_EQ(Draw(3, 600), kObserved);
  Bind(4096, 1024);
  EXPECT_EQ(Draw(3, 700), kObserved);
  Bind(1024, 1024);
  EXPECT_EQ(Draw(3, 100), kObserved);
  ASSERT_EQ(g_seen.size(), 3u);
  for (const Seen& seen : g_seen) {
    EXPECT_TRUE(Close(seen.fog, Vec{1, 2, 3, 4}));
    EXPECT_TRUE(Close(seen.bright, Vec{2, 4, 6, 8}));
  }
}

TEST_F(SkyDeviceTest, WhileTheFogIsOffTheSkyDrawsUnchanged) {
  Start("AZUCHI2_SkyFogRoof=50\r\n", false);
  // The fog is turned off after install; the hook stays in the slot but passes the draw on
  // unscaled.
  SetSkyFogActive(false);
  Bind(4096, 1024);
  Constants();
  EXPECT_EQ(Draw(3, 600), kObserved);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_TRUE(Close(g_seen[0].fog, Vec{1, 2, 3, 4}));
}

TEST_F(SkyDeviceTest, TheMoonOnTheRoofScalesItsThreeConstants) {
  // The moon draw has 554 vertices and 1237 primitives on a 512×512 texture. Fog 40 gives 0.4,
  // which scales all four components of moon fog {1,1,1,1} and x, y, z of fog {1,2,3}; brightness
  // 200 turns {2,4,6} into {4,8,12}.
  Start("AZUCHI2_MoonFogRoof=40\r\nAZUCHI2_MoonBrightRoof=200\r\n", false);
  Bind(512, 512);
  Constants();
  EXPECT_EQ(Draw(554, 1237), kObserved);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_TRUE(Close(g_seen[0].moonFog, Vec{0.4f, 0.4f, 0.4f, 0.4f}));
  EXPECT_TRUE(Close(g_seen[0].fog, Vec{0.4f, 0.8f, 1.2f, 4}));
  EXPECT_TRUE(Close(g_seen[0].bright, Vec{4, 8, 12, 8}));
  ExpectConstantsBack();
  // Another vertex count is not the moon.
  EXPECT_EQ(Draw(553, 1237), kObserved);
  // The second draw's fog is unchanged, so it was scaled neither as the moon nor as the sky.
  EXPECT_TRUE(Close(g_seen[1].fog, Vec{1, 2, 3, 4}));
}

TEST_F(SkyDeviceTest, TheCourtyardMoonTakesTheCourtyardFogAndMoonBrightness) {
  // No MoonFogYard is given, and the moon takes the courtyard fog 50, giving 0.5 on both fog
  // constants; MoonBrightYard 300 turns {2,4,6} into {6,12,18}.
  Start("AZUCHI2_SkyFogYard=50\r\nAZUCHI2_MoonBrightYard=300\r\n", true);
  Bind(512, 512);
  Constants();
  EXPECT_EQ(Draw(554, 1237), kObserved);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_TRUE(Close(g_seen[0].moonFog, Vec{0.5f, 0.5f, 0.5f, 0.5f}));
  EXPECT_TRUE(Close(g_seen[0].fog, Vec{0.5f, 1, 1.5f, 4}));
  EXPECT_TRUE(Close(g_seen[0].bright, Vec{6, 12, 18, 8}));
}

TEST_F(SkyDeviceTest, SkyNoFogZeroLeavesTheSlotAndIsNotTriedAgain) {
  // With SkyNoFog=0 the install returns false and writes one log line; the second call, with empty
  // settings, also returns false and logs nothing further.
  Settings("AZUCHI2_SkyNoFog=0\r\n");
  EXPECT_FALSE(InstallSkyFogHook());
  Settings("");
  EXPECT_FALSE(InstallSkyFogHook());
  EXPECT_EQ(*slot_, reinterpret_cast<void*>(&Observer));
  EXPECT_EQ(InitLog(), std::vector<std::string>{"AZUCHI2 ciel : brouillard garde (AZUCHI2_SkyNoFog=0)."});
}

TEST_F(SkyDeviceTest, WithoutADeviceTheFogIsKept) {
  // Zeroing the host's renderer pointer leaves no device to find.
  vesk::test::WriteHostU32(vesk::game::GameRendererPtrB, 0);
  Settings("");
  EXPECT_FALSE(InstallSkyFogHook());
  EXPECT_EQ(InitLog(), std::vector<std::string>{"AZUCHI2 ciel : peripherique D3D introuvable, brouillard garde."});
}

TEST_F(SkyDeviceTest, TheSettingsAreClampedAndDividedBy100) {
  // Worked clamps: fog 150 gives 1.0, sky brightness -5 gives 0 and 201 gives 2.0, moon brightness
  // 301 gives 3.0 while 300 stays 3.0, yard fog 100 gives 1.0, and moon fog 7 gives 0.07.
  Settings("AZUCHI2_SkyFogRoof=150\r\nAZUCHI2_SkyBrightRoof=-5\r\nAZUCHI2_MoonBrightRoof=301\r\n"
           "AZUCHI2_MoonBrightYard=300\r\nAZUCHI2_SkyBrightYard=201\r\nAZUCHI2_SkyFogYard=100\r\nAZUCHI2_MoonFogRoof=7\r\n");
  ReadSkySettings();
  const SkyFactors& f = CurrentSkyFactors();
  EXPECT_FLOAT_EQ(f.skyFogRoof, 1.0f);
  EXPECT_FLOAT_EQ(f.skyBrightRoof, 0.0f);
  EXPECT_FLOAT_EQ(f.moonBrightRoof, 3.0f);
  EXPECT_FLOAT_EQ(f.moonBrightYard, 3.0f);
  EXPECT_FLOAT_EQ(f.skyBrightYard, 2.0f);
  EXPECT_FLOAT_EQ(f.skyFogYard, 1.0f);
  EXPECT_FLOAT_EQ(f.moonFogRoof, 0.07f);
}

// ---- a fake device whose read of pixel constant 20 fails

struct FakeTexture {
  // The table comes first, where a COM caller looks for the method table; releases counts calls to
  // Release.
  void** table;
  int releases = 0;
};
// Counts the call and returns 0; no reference count is kept.
ULONG STDMETHODCALLTYPE TextureRelease(FakeTexture* texture) { return ++texture->releases, 0; }
D3DRESOURCETYPE STDMETHODCALLTYPE TextureType(FakeTexture*) { return D3DRTYPE_TEXTURE; }
HRESULT STDMETHODCALLTYPE TextureLevel(FakeTexture*, UINT level, D3DSURFACE_DESC* out) {
  // Only level 0 exists, and it reports 512×512, the moon's texture size.
  if (level != 0) return D3DERR_INVALIDCALL;
  *out = {};
  out->Width = out->Height = 512;
  return D3D_OK;
}

struct FakeDevice {
  void** table;
  FakeTexture* texture;
  // Registers are indexed directly, so any index the hook uses must be below 32.
  float pixel[32][4];
  float vertex[32][4];
  // The index of each pixel constant write, in order.
  std::vector<UINT> pixelWrites;
};
HRESULT STDMETHODCALLTYPE GetTexture(FakeDevice* device, DWORD, FakeTexture** out) {
  *out = device->texture;
  return D3D_OK;
}
HRESULT STDMETHODCALLTYPE GetPixel(FakeDevice* device, UINT index, float* out, UINT) {
  // The moon fog read fails, so the hook cannot save that constant and must leave it alone.
  if (index == kMoonFogConstant) return D3DERR_INVALIDCALL;
  std::memcpy(out, device->pixel[index], sizeof device->pixel[index]);
  return D3D_OK;
}
HRESULT STDMETHODCALLTYPE SetPixel(FakeDevice* device, UINT index, const float* in, UINT) {
  device->pixelWrites.push_back(index);
  std::memcpy(device->pixel[index], in, sizeof device->pixel[index]);
  return D3D_OK;
}
HRESULT STDMETHODCALLTYPE GetVertex(FakeDevice* device, UINT index, float* out, UINT) {
  std::memcpy(out, device->vertex[index], sizeof device->vertex[index]);
  return D3D_OK;
}
HRESULT STDMETHODCALLTYPE SetVertex(FakeDevice* device, UINT index, const float* in, UINT) {
  std::memcpy(device->vertex[index], in, sizeof device->vertex[index]);
  return D3D_OK;
}

// IDirect3DDevice9's slots: GetTexture 64, Set/GetVertexShaderConstantF 94/95,
// Set/GetPixelShaderConstantF 109/110; IDirect3DTexture9's Release 2, GetType 10, GetLevelDesc 17.
template <typename F>
void* Method(F* f) {
  // Turns a typed function pointer into the untyped entry a table slot holds.
  return reinterpret_cast<void*>(f);
}

TEST_F(SkyDeviceTest, AFakeMoonWhoseConstant20CannotBeReadScalesAndRestoresOnly16And25) {
  Start("AZUCHI2_MoonFogRoof=40\r\nAZUCHI2_MoonBrightRoof=200\r\n", false);
  // 18 entries reach index 17 and the device's 119 reach 110; all other slots stay null.
  void* textureTable[18] = {};
  textureTable[2] = Method(&TextureRelease), textureTable[10] = Method(&TextureType);
  textureTable[17] = Method(&TextureLevel);
  FakeTexture texture = {textureTable};
  void* deviceTable[119] = {};
  deviceTable[64] = Method(&GetTexture), deviceTable[94] = Method(&SetVertex), deviceTable[95] = Method(&GetVertex);
  deviceTable[109] = Method(&SetPixel), deviceTable[110] = Method(&GetPixel);
  // Since the table is the first field, reinterpreting the struct as IDirect3DDevice9* makes it
  // the method table.
  FakeDevice fake = {deviceTable, &texture, {}, {}, {}};
  const float fog[4] = {1, 2, 3, 4}, bright[4] = {2, 4, 6, 8}, moon[4] = {9, 9, 9, 9};
  std::memcpy(fake.pixel[kFogConstant], fog, sizeof fog);
  std::memcpy(fake.pixel[kMoonFogConstant], moon, sizeof moon);
  std::memcpy(fake.vertex[kBrightConstant], bright, sizeof bright);
  auto* device = reinterpret_cast<IDirect3DDevice9*>(&fake);
  // Calls the hook directly on the fake. It forwards to the observer it found in the real device's
  // slot, and the observer reads back through the fake's slots 110 and 95.
  EXPECT_EQ(SkyDomeDrawHook(device, D3DPT_TRIANGLELIST, 0, 0, 554, 0, 1237), kObserved);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_TRUE(Close(g_seen[0].fog, Vec{0.4f, 0.8f, 1.2f, 4}));
  EXPECT_TRUE(Close(g_seen[0].bright, Vec{4, 8, 12, 8}));
  // Fog is written twice, scaled before the call and restored after it; moon fog, which could not
  // be read, is never written.
  EXPECT_EQ(fake.pixelWrites, (std::vector<UINT>{kFogConstant, kFogConstant}));
  EXPECT_EQ(std::vector<float>(fake.pixel[kFogConstant], fake.pixel[kFogConstant] + 4), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(std::vector<float>(fake.pixel[kMoonFogConstant], fake.pixel[kMoonFogConstant] + 4),
            (std::vector<float>{9, 9, 9, 9}));
  EXPECT_EQ(std::vector<float>(fake.vertex[kBrightConstant], fake.vertex[kBrightConstant] + 4),
            (std::vector<float>{2, 4, 6, 8}));
  // The texture the hook obtained through GetTexture is released once.
  EXPECT_EQ(texture.releases, 1);
}

}  // namespace
}  // namespace TarnMaps::ExtraStages::runtime_test
