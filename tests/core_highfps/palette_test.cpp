// VeskTools loaded with HighFps into a host with a real Direct3D 9 device, its image
// pacing driven by a test clock of half a logic step per image. The host writes a bone
// palette into a one-row float texture once per image; what the device would draw is
// read through the texture's surface, past the hooked texture methods. Before VeskTools
// a driver shim hands rectangle locks of that texture a copy of the row that ends where
// readable memory ends.
#include <gtest/gtest.h>

#include <d3d9.h>

#include <cstring>
#include <functional>
#include <vector>

#include "common/host/host_call.h"
#include "tests/core_highfps/highfps_host.h"

namespace vesk::test::highfps {
namespace {

using LockRectFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DTexture9*, UINT, D3DLOCKED_RECT*, const RECT*, DWORD);
using UnlockRectFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DTexture9*, UINT);
using CompteurFn = void (*)(int64_t (*)());

constexpr UINT kLargeur = 768;
constexpr size_t kOctets = 12288;
constexpr size_t kTexel = 16;
constexpr size_t kFlottants = kOctets / sizeof(float);
constexpr uint32_t kOs = 4;
constexpr size_t kPage = 4096;
constexpr size_t kSlotsTexture = 22;

int64_t g_horloge = 1;
int64_t Horloge() { return g_horloge; }

int InputUpdate() { return 7; }
int StepCount() { return 1; }
double EffectDelta() { return 1.0; }
int EffectAdvance(float, int) { return 0; }
int CodeProbeC() { return 5; }

// The driver shim, below VeskTools on the texture class.
uintptr_t g_lockReel = 0;
uintptr_t g_unlockReel = 0;
IDirect3DTexture9* g_gardee = nullptr;
uint8_t* g_rangee = nullptr;
D3DLOCKED_RECT g_reel = {};
RECT g_rectangle = {};
bool g_rectangleEnCours = false;

HRESULT STDMETHODCALLTYPE ShimLock(IDirect3DTexture9* texture, UINT niveau, D3DLOCKED_RECT* verrou, const RECT* rect,
                                   DWORD options) {
  const auto reel = reinterpret_cast<LockRectFn>(g_lockReel);
  if (texture != g_gardee || rect == nullptr) return reel(texture, niveau, verrou, rect, options);
  const HRESULT r = reel(texture, niveau, &g_reel, nullptr, options);
  if (r < 0) return r;
  std::memcpy(g_rangee, g_reel.pBits, kOctets);
  verrou->pBits = g_rangee + rect->left * kTexel;
  verrou->Pitch = static_cast<INT>(kOctets);
  g_rectangle = *rect;
  g_rectangleEnCours = true;
  return r;
}

HRESULT STDMETHODCALLTYPE ShimUnlock(IDirect3DTexture9* texture, UINT niveau) {
  if (texture == g_gardee && g_rectangleEnCours) {
    const size_t debut = g_rectangle.left * kTexel;
    std::memcpy(static_cast<uint8_t*>(g_reel.pBits) + debut, g_rangee + debut,
                (g_rectangle.right - g_rectangle.left) * kTexel);
    g_rectangleEnCours = false;
  }
  return reinterpret_cast<UnlockRectFn>(g_unlockReel)(texture, niveau);
}

// The host's palette: bone k an identity at (x + k, 0, 0), the rest zero.
std::vector<float> Palette(float x) {
  std::vector<float> p(kFlottants, 0.0f);
  for (uint32_t k = 0; k < kOs; ++k) {
    float* os = p.data() + k * 12;
    os[0] = os[5] = os[10] = 1.0f;
    os[3] = x + static_cast<float>(k);
  }
  return p;
}

std::vector<uint8_t> Octets(const std::vector<float>& p) {
  std::vector<uint8_t> octets(p.size() * sizeof(float));
  std::memcpy(octets.data(), p.data(), octets.size());
  return octets;
}

// The host's write: a whole lock, then its bytes, then the unlock. Returns what the lock
// handed it.
std::vector<uint8_t> Ecrire(IDirect3DTexture9* texture, const std::vector<uint8_t>& octets) {
  D3DLOCKED_RECT verrou{};
  EXPECT_EQ(texture->LockRect(0, &verrou, nullptr, 0), D3D_OK);
  if (verrou.pBits == nullptr) return {};
  const auto* bits = static_cast<uint8_t*>(verrou.pBits);
  std::vector<uint8_t> recu(bits, bits + octets.size());
  std::memcpy(verrou.pBits, octets.data(), octets.size());
  EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
  return recu;
}

// What the device draws with: the level read through its surface.
std::vector<uint8_t> Lire(IDirect3DTexture9* texture, size_t octets) {
  IDirect3DSurface9* surface = nullptr;
  if (texture->GetSurfaceLevel(0, &surface) < 0 || surface == nullptr) return {};
  D3DLOCKED_RECT verrou{};
  std::vector<uint8_t> lu;
  if (surface->LockRect(&verrou, nullptr, D3DLOCK_READONLY) >= 0) {
    const auto* bits = static_cast<const uint8_t*>(verrou.pBits);
    lu.assign(bits, bits + octets);
    surface->UnlockRect();
  }
  surface->Release();
  return lu;
}

float Os0(const std::vector<uint8_t>& octets) {
  float x = 0.0f;
  std::memcpy(&x, octets.data() + 3 * sizeof(float), sizeof x);
  return x;
}

IDirect3DTexture9* Texture(IDirect3DDevice9* device, D3DFORMAT format) {
  IDirect3DTexture9* texture = nullptr;
  if (device->CreateTexture(kLargeur, 1, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr) < 0) return nullptr;
  return texture;
}

class HighFpsPalette : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PrepareFight({&InputUpdate, &StepCount, &EffectDelta, &EffectAdvance, &CodeProbeC});
    device_ = new HostDevice;
    ASSERT_TRUE(device_->Create());
    // The shim goes on the texture class before VeskTools sees a texture.
    IDirect3DTexture9* premiere = Texture(device_->Device(), D3DFMT_A32B32G32R32F);
    ASSERT_NE(premiere, nullptr);
    SwapSlot(Methods(premiere) + 19, reinterpret_cast<uintptr_t>(&ShimLock), &g_lockReel);
    SwapSlot(Methods(premiere) + 20, reinterpret_cast<uintptr_t>(&ShimUnlock), &g_unlockReel);
    premiere->Release();
    g_rangee = static_cast<uint8_t*>(VirtualAlloc(nullptr, kOctets + kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(g_rangee, nullptr);
    DWORD ancienne = 0;
    ASSERT_TRUE(VirtualProtect(g_rangee + kOctets, kPage, PAGE_NOACCESS, &ancienne));
    device_->Publish();
    game_ = new GameFolder;
    plugin_ = LoadWithHighFps(*game_, "Fps=120\r\n");
    ASSERT_NE(plugin_, nullptr);
    ASSERT_TRUE(WaitForHooksPlaced(*game_)) << Log(*game_);
    const auto compteur = reinterpret_cast<CompteurFn>(GetProcAddress(plugin_, "VeskTest_CompteurHighFps"));
    ASSERT_NE(compteur, nullptr);
    compteur(&Horloge);
    LARGE_INTEGER frequence{};
    QueryPerformanceFrequency(&frequence);
    demiPas_ = static_cast<int64_t>(static_cast<double>(frequence.QuadPart) / 59.94 / 2.0);
    texture_ = Texture(device_->Device(), D3DFMT_A32B32G32R32F);
    ASSERT_NE(texture_, nullptr);
    g_gardee = texture_;
  }

  // The host releases its device before the process ends. Under Wine a device left alive
  // has its render thread cut off by the exit with its GL context current, and the GL
  // dispatch's own exit then fails its count of current threads or finds its heap broken.
  static void TearDownTestSuite() {
    if (texture_ != nullptr) texture_->Release();
    texture_ = nullptr;
    g_gardee = nullptr;
    delete device_;
    device_ = nullptr;
  }

  // One image of the host: its loop, the render camera, `dessin` with the steps the
  // image carries, Present.
  static void Image(const std::function<void(int)>& dessin) {
    g_horloge += demiPas_;
    Site<int (*)()>(0)();
    const int steps = Site<int (*)()>(1)();
    Site<int (*)()>(5)();
    dessin(steps);
    device_->Device()->Present(nullptr, nullptr, nullptr, nullptr);
  }

  static HostDevice* device_;
  static GameFolder* game_;
  static HMODULE plugin_;
  static IDirect3DTexture9* texture_;
  static int64_t demiPas_;
};

HostDevice* HighFpsPalette::device_ = nullptr;
GameFolder* HighFpsPalette::game_ = nullptr;
HMODULE HighFpsPalette::plugin_ = nullptr;
IDirect3DTexture9* HighFpsPalette::texture_ = nullptr;
int64_t HighFpsPalette::demiPas_ = 0;

TEST_F(HighFpsPalette, AfterTheFirstTextureItsLockAndUnlockLeadIntoVeskTools) {
  EXPECT_TRUE(InModule(plugin_, Methods(texture_)[19]));
  EXPECT_TRUE(InModule(plugin_, Methods(texture_)[20]));
  EXPECT_TRUE(LogHas(*game_, R"(HighFps textures_accrochees classes 1 0 0)")) << Log(*game_);
}

TEST_F(HighFpsPalette, BetweenStepsTheTextureHoldsTheBlendAndEachLockHandsTheHostItsOwnBytes) {
  float x = 100.0f;
  std::vector<uint8_t> hote;
  int entre = 0;
  int exactes = 0;
  for (int image = 0; image < 40; ++image) {
    const float avant = x;
    Image([&](int steps) {
      if (steps > 0) x += 1.0f;
      const std::vector<uint8_t> recu = Ecrire(texture_, Octets(Palette(x)));
      if (!hote.empty()) {
        EXPECT_EQ(recu, hote) << image;
      }
      hote = Octets(Palette(x));
      const std::vector<uint8_t> dessine = Lire(texture_, kOctets);
      ASSERT_EQ(dessine.size(), kOctets);
      EXPECT_GE(Os0(dessine), avant) << image;
      EXPECT_LE(Os0(dessine), x) << image;
      if (Os0(dessine) > avant && Os0(dessine) < x) ++entre;
      // A whole step after the change: as the host wrote it.
      if (steps == 0 && image > 1) {
        EXPECT_EQ(dessine, hote) << image;
        ++exactes;
      }
    });
  }
  EXPECT_GT(entre, 5);
  EXPECT_GT(exactes, 5);
}

TEST_F(HighFpsPalette, ARectangleLockReadsOnlyItsColumnsAndTheNextWholeLockHandsBackTheHostsBytes) {
  std::vector<uint8_t> hote = Octets(Palette(300.0f));
  Image([&](int) { Ecrire(texture_, hote); });
  constexpr LONG kColonne = 700;
  Image([&](int) {
    const RECT rect = {kColonne, 0, static_cast<LONG>(kLargeur), 1};
    D3DLOCKED_RECT verrou{};
    ASSERT_EQ(texture_->LockRect(0, &verrou, &rect, 0), D3D_OK);
    ASSERT_EQ(verrou.pBits, g_rangee + kColonne * kTexel);
    const std::vector<uint8_t> texels((kLargeur - kColonne) * kTexel, 0x5A);
    std::memcpy(verrou.pBits, texels.data(), texels.size());
    EXPECT_EQ(texture_->UnlockRect(0), D3D_OK);
    std::memcpy(hote.data() + kColonne * kTexel, texels.data(), texels.size());
  });
  Image([&](int) { EXPECT_EQ(Ecrire(texture_, hote), hote); });
  EXPECT_FALSE(g_rectangleEnCours);
}

TEST_F(HighFpsPalette, SixteenBitFloatPalettesPassUnchanged) {
  IDirect3DTexture9* demi = Texture(device_->Device(), D3DFMT_A16B16G16R16F);
  ASSERT_NE(demi, nullptr);
  constexpr size_t kOctetsDemi = kOctets / 2;
  std::vector<uint8_t> hote;
  for (int image = 0; image < 12; ++image) {
    Image([&](int) {
      D3DLOCKED_RECT verrou{};
      ASSERT_EQ(demi->LockRect(0, &verrou, nullptr, 0), D3D_OK);
      EXPECT_EQ(verrou.Pitch, static_cast<INT>(kOctetsDemi));
      if (!hote.empty()) {
        EXPECT_EQ(std::memcmp(verrou.pBits, hote.data(), kOctetsDemi), 0) << image;
      }
      hote.assign(kOctetsDemi, 0);
      for (size_t i = 0; i < kOctetsDemi; ++i) hote[i] = static_cast<uint8_t>(i * 7 + image);
      std::memcpy(verrou.pBits, hote.data(), kOctetsDemi);
      EXPECT_EQ(demi->UnlockRect(0), D3D_OK);
      EXPECT_EQ(Lire(demi, kOctetsDemi), hote) << image;
    });
  }
  demi->Release();
}

TEST_F(HighFpsPalette, ATextureOfAnUnlistedClassIsRefused) {
  uintptr_t copie[kSlotsTexture];
  std::memcpy(copie, Methods(texture_), sizeof copie);
  struct {
    uintptr_t* methodes;
  } autre = {copie};
  auto* texture = reinterpret_cast<IDirect3DTexture9*>(&autre);
  D3DLOCKED_RECT verrou{};
  EXPECT_EQ(reinterpret_cast<LockRectFn>(copie[19])(texture, 0, &verrou, nullptr, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(reinterpret_cast<UnlockRectFn>(copie[20])(texture, 0), D3DERR_INVALIDCALL);
}

}  // namespace
}  // namespace vesk::test::highfps
