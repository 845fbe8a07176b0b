// The scattering's targets, shaders and state block made on a real Direct3D 9 device
// whose capabilities and texture, shader and state-block creation the test wraps: the
// device's answers decide the target format, a refusal stops the scattering until the
// next device reset, and nothing made is left behind by a failed attempt.
#include <d3d9.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/graphics/device_slot_hooks.h"
#include "extra/skin/skin_resources.h"
#include "extra/skin/vori_zur.h"
#include "extra/skin/vori_zur_state.h"
#include "testsupport/fake_host.h"

namespace vesk::extra::VoriZUR {
namespace {

// What the wrapped methods change in the real device's answers.
struct Wrap {
  // When nonzero, WrappedCaps copies this over NumSimultaneousRTs after the real call;
  // ThreeTargetsRefuseUntilTheNextReset sets 3 to get the refusal line that names 4 as required.
  DWORD targets = 0;  // simultaneous render targets reported; 0: the device's
  // When false, WrappedCaps clears D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS, and every target then
  // takes the scene's format (21 for A8R8G8B8) instead of 113.
  bool independentDepths = true;
  // Compared with gTexturesMade after its increment, so 4 lets three textures through and fails
  // exactly the fourth attempt since SetUp.
  int failTexture = 0;  // the n-th texture made from now fails; 0: none
  // Each refuse flag makes its wrapper return D3DERR_INVALIDCALL without calling through, so the
  // device makes no object.
  bool refuseStateBlock = false;
  bool refusePixelShader = false;
  bool refuseVertexShader = false;
};
// SetUp resets this to its defaults before each test, so no refusal carries over to the next test.
Wrap gWrap;
// Counts GetDeviceCaps calls. ThreeTargetsRefuseUntilTheNextReset uses it to show that while
// sssFailed is set, the device is not asked again.
int gCapsCalls = 0;
// Counts every CreateTexture attempt, the failed one included, since SetUp: 5 after one scene, 10
// after a second size.
int gTexturesMade = 0;
// This extra reference keeps each texture alive after the module lets it go. References can then
// read its count safely: 1 means only this list still holds it. DeviceReset drops these
// references.
std::vector<IDirect3DTexture9*> gKept;  // one reference of ours on each texture made

// Slot indices in the device's method table. Each DeviceSlotHooks below puts a wrapper in its slot
// and reaches the real method through Previous(device).
constexpr size_t kGetDeviceCaps = 7, kCreateTexture = 23, kCreateStateBlock = 59, kCreateVertexShader = 91,
                 kCreatePixelShader = 106;
using CapsFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, D3DCAPS9*);
using TextureFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                              IDirect3DTexture9**, HANDLE*);
using StateBlockFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, D3DSTATEBLOCKTYPE, IDirect3DStateBlock9**);
using VertexShaderFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, const DWORD*, IDirect3DVertexShader9**);
using PixelShaderFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, const DWORD*, IDirect3DPixelShader9**);

// Declared ahead because the hook objects below take the wrappers' addresses, and each wrapper
// calls back through its hook.
HRESULT STDMETHODCALLTYPE WrappedCaps(IDirect3DDevice9*, D3DCAPS9*);
HRESULT STDMETHODCALLTYPE WrappedTexture(IDirect3DDevice9*, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                         IDirect3DTexture9**, HANDLE*);
HRESULT STDMETHODCALLTYPE WrappedStateBlock(IDirect3DDevice9*, D3DSTATEBLOCKTYPE, IDirect3DStateBlock9**);
// Placed once on the suite's device in SetUpTestSuite.
DeviceSlotHooks gCaps(kGetDeviceCaps, reinterpret_cast<uintptr_t>(&WrappedCaps));
DeviceSlotHooks gTexture(kCreateTexture, reinterpret_cast<uintptr_t>(&WrappedTexture));
DeviceSlotHooks gStateBlock(kCreateStateBlock, reinterpret_cast<uintptr_t>(&WrappedStateBlock));
HRESULT STDMETHODCALLTYPE WrappedVertexShader(IDirect3DDevice9*, const DWORD*, IDirect3DVertexShader9**);
HRESULT STDMETHODCALLTYPE WrappedPixelShader(IDirect3DDevice9*, const DWORD*, IDirect3DPixelShader9**);
DeviceSlotHooks gVertexShader(kCreateVertexShader, reinterpret_cast<uintptr_t>(&WrappedVertexShader));
DeviceSlotHooks gPixelShader(kCreatePixelShader, reinterpret_cast<uintptr_t>(&WrappedPixelShader));

// ARefusedShaderKeepsTheTargetsMade shows that the blur shader is made before this one: refusing
// the vertex shader still leaves blurShader set.
HRESULT STDMETHODCALLTYPE WrappedVertexShader(IDirect3DDevice9* device, const DWORD* tokens,
                                              IDirect3DVertexShader9** out) {
  if (gWrap.refuseVertexShader) return D3DERR_INVALIDCALL;
  return reinterpret_cast<VertexShaderFn>(gVertexShader.Previous(device))(device, tokens, out);
}

HRESULT STDMETHODCALLTYPE WrappedPixelShader(IDirect3DDevice9* device, const DWORD* tokens,
                                             IDirect3DPixelShader9** out) {
  if (gWrap.refusePixelShader) return D3DERR_INVALIDCALL;
  return reinterpret_cast<PixelShaderFn>(gPixelShader.Previous(device))(device, tokens, out);
}

// The real method runs first, and only the fields the test controls are overwritten. Every other
// capability stays the real device's, and the real result is returned.
HRESULT STDMETHODCALLTYPE WrappedCaps(IDirect3DDevice9* device, D3DCAPS9* caps) {
  ++gCapsCalls;
  const HRESULT result = reinterpret_cast<CapsFn>(gCaps.Previous(device))(device, caps);
  if (gWrap.targets != 0) caps->NumSimultaneousRTs = gWrap.targets;
  if (!gWrap.independentDepths) caps->PrimitiveMiscCaps &= ~static_cast<DWORD>(D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS);
  return result;
}

HRESULT STDMETHODCALLTYPE WrappedTexture(IDirect3DDevice9* device, UINT w, UINT h, UINT levels, DWORD usage,
                                         D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** out, HANDLE* shared) {
  // The pre-increment counts this attempt. The non-null junk left in *out lets
  // ATargetTextureThatFailsLeavesItsRecordEmpty check that the record stays null even so.
  if (++gTexturesMade == gWrap.failTexture) {
    *out = reinterpret_cast<IDirect3DTexture9*>(0x10);  // what a failed call may leave
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  const HRESULT result =
      reinterpret_cast<TextureFn>(gTexture.Previous(device))(device, w, h, levels, usage, format, pool, out, shared);
  if (SUCCEEDED(result)) {
    (*out)->AddRef();
    gKept.push_back(*out);
  }
  return result;
}

HRESULT STDMETHODCALLTYPE WrappedStateBlock(IDirect3DDevice9* device, D3DSTATEBLOCKTYPE type,
                                            IDirect3DStateBlock9** out) {
  if (gWrap.refuseStateBlock) return D3DERR_INVALIDCALL;
  return reinterpret_cast<StateBlockFn>(gStateBlock.Previous(device))(device, type, out);
}

// Filled through the observer seam set in SetUp and cleared there, so each test sees only its own
// lines.
std::vector<std::string> gLines;
void Collect(const char* line) { gLines.push_back(line); }

// AddRef followed by Release returns the count as it stood before the pair.
ULONG References(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// Gives D3DFMT_UNKNOWN for an empty record or a failed description, so a missing target fails the
// format checks.
D3DFORMAT FormatOf(const TargetTexture& target) {
  D3DSURFACE_DESC description{};
  if (target.texture == nullptr || FAILED(target.texture->GetLevelDesc(0, &description))) return D3DFMT_UNKNOWN;
  return description.Format;
}

// Indices 0-3 are the four float targets and 4 is the scene copy; i must be 0 to 4.
TargetTexture* Targets(SssResources& r, int i) {
  TargetTexture* all[] = {&r.diffuse, &r.albedo, &r.specular, &r.blur, &r.sceneCopy};
  return all[i];
}

class SssResourcesOnDevice : public ::testing::Test {
 protected:
  // One device serves the whole suite, with all five wrappers placed on it once.
  static void SetUpTestSuite() {
    host_ = new test::HostDevice;
    ASSERT_TRUE(host_->Create()) << "no Direct3D 9 device on this display";
    IDirect3DDevice9* device = host_->Device();
    ASSERT_EQ(gCaps.Hook(device), DeviceSlotHooks::Outcome::Placed);
    ASSERT_EQ(gTexture.Hook(device), DeviceSlotHooks::Outcome::Placed);
    ASSERT_EQ(gStateBlock.Hook(device), DeviceSlotHooks::Outcome::Placed);
    ASSERT_EQ(gVertexShader.Hook(device), DeviceSlotHooks::Outcome::Placed);
    ASSERT_EQ(gPixelShader.Hook(device), DeviceSlotHooks::Outcome::Placed);
  }
  // The device goes before the process ends (each TearDown handed the module's targets
  // back): Wine's exit would cut its render thread off with its GL context current.
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }
  // UseDevice points the module at the suite's device with default settings. The counters restart
  // here, so counts such as gTexturesMade == 5 hold per test.
  void SetUp() override {
    ASSERT_NE(host_->Device(), nullptr);
    UseDevice(host_->Device(), SkinSettings{});
    TestSeams seams;
    seams.observer = Collect;
    SetTestSeams(seams);
    gWrap = {};
    gLines.clear();
    gTexturesMade = 0;
    gCapsCalls = 0;
  }
  // Leaves no resources and a cleared sssFailed for the next test; the device is deleted only
  // after the last TearDown.
  void TearDown() override { DeviceReset(); }

  // What the reset hook does to the resources and the failed flag.
  static void DeviceReset() {
    // The module releases first, so each kept texture is down to our one reference, which the loop
    // then drops to zero.
    ReleaseSssResources();
    // Clearing this is what lets CreateSssResources try again, as the last call in
    // ThreeTargetsRefuseUntilTheNextReset shows.
    TheVoriZurState().sssFailed = 0;
    for (IDirect3DTexture9* t : gKept) t->Release();
    gKept.clear();
  }

  // Only width, height and format are set; every other field stays zero.
  static D3DSURFACE_DESC Scene(UINT width, UINT height, D3DFORMAT format = D3DFMT_X8R8G8B8) {
    D3DSURFACE_DESC scene{};
    scene.Format = format;
    scene.Width = width;
    scene.Height = height;
    return scene;
  }

  static test::HostDevice* host_;
};
test::HostDevice* SssResourcesOnDevice::host_ = nullptr;

TEST_F(SssResourcesOnDevice, MakesFloatTargetsOnceForAScene) {
  ASSERT_TRUE(CreateSssResources(Scene(64, 32)));
  SssResources& r = TheSssResources();
  // The real device reports independent depths, so the four float targets are A16B16G16R16F (113
  // in the line) while the copy keeps X8R8G8B8 (22).
  for (int i = 0; i < 4; ++i) EXPECT_EQ(FormatOf(*Targets(r, i)), D3DFMT_A16B16G16R16F) << i;
  EXPECT_EQ(FormatOf(r.sceneCopy), D3DFMT_X8R8G8B8);
  for (int i = 0; i < 5; ++i) {
    D3DSURFACE_DESC d{};
    ASSERT_NE(Targets(r, i)->surface, nullptr);
    Targets(r, i)->surface->GetDesc(&d);
    EXPECT_EQ(d.Width, 64u);
    EXPECT_EQ(d.Height, 32u);
    EXPECT_EQ(d.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
    EXPECT_EQ(d.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(Targets(r, i)->texture->GetLevelCount(), 1u);
  }
  EXPECT_NE(r.blurShader, nullptr);
  EXPECT_NE(r.quadShader, nullptr);
  EXPECT_NE(r.stateBlock, nullptr);
  EXPECT_EQ(r.width, 64u);
  EXPECT_EQ(r.height, 32u);
  EXPECT_EQ(r.format, static_cast<uint32_t>(D3DFMT_X8R8G8B8));
  EXPECT_EQ(
      gLines,
      (std::vector<std::string>{"Cibles SSS 64x32 : scene format 22, cibles format 113 (profondeurs independantes)"}));

  // The same scene again: nothing made anew.
  EXPECT_TRUE(CreateSssResources(Scene(64, 32)));
  // Still 5: the stored width, height and format match, so nothing is remade.
  EXPECT_EQ(gTexturesMade, 5);
  // A new size: the targets again, the shaders and the state block kept.
  IDirect3DPixelShader9* blur = r.blurShader;
  EXPECT_TRUE(CreateSssResources(Scene(32, 16)));
  // 64x32 becomes 32x16: five new targets (10 made in all), while blurShader keeps the same
  // pointer.
  EXPECT_EQ(gTexturesMade, 10);
  EXPECT_EQ(r.blurShader, blur);
  // gKept[0..4] are the first scene's targets. A count of 1 shows the module released each one
  // before replacing it.
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(References(gKept[i]), 1u) << "old target " << i << " still held";

  DeviceReset();
  EXPECT_EQ(r.diffuse.texture, nullptr);
  EXPECT_EQ(r.blurShader, nullptr);
  EXPECT_EQ(r.stateBlock, nullptr);
  // The unsigned sum is zero only when width, height and format are all zero.
  EXPECT_EQ(r.width + r.height + r.format, 0u);
}

TEST_F(SssResourcesOnDevice, ThreeTargetsRefuseUntilTheNextReset) {
  gWrap.targets = 3;
  // With 3 reported, the refusal comes before any texture is made, so gTexturesMade stays 0.
  EXPECT_FALSE(CreateSssResources(Scene(64, 32)));
  EXPECT_EQ(gLines, (std::vector<std::string>{"Carte : 3 cibles simultanees (4 requises) ; SSS inactif"}));
  EXPECT_EQ(TheVoriZurState().sssFailed, 1);
  EXPECT_EQ(TheSssResources().diffuse.texture, nullptr);
  gWrap.targets = 4;
  EXPECT_FALSE(CreateSssResources(Scene(64, 32)));
  // Raising the count to 4 changes nothing while sssFailed is 1: the call returns false before
  // GetDeviceCaps.
  EXPECT_EQ(gCapsCalls, 1) << "while failed, nothing is asked of the device";
  EXPECT_EQ(gTexturesMade, 0);
  DeviceReset();
  EXPECT_TRUE(CreateSssResources(Scene(64, 32)));
}

TEST_F(SssResourcesOnDevice, WithoutIndependentDepthsEveryTargetTakesTheSceneFormat) {
  gWrap.independentDepths = false;
  // A8R8G8B8 is format 21, so the line gives 21 for both the scene and the targets.
  ASSERT_TRUE(CreateSssResources(Scene(64, 32, D3DFMT_A8R8G8B8)));
  SssResources& r = TheSssResources();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(FormatOf(*Targets(r, i)), D3DFMT_A8R8G8B8) << i;
  EXPECT_EQ(
      gLines,
      (std::vector<std::string>{"Cibles SSS 64x32 : scene format 21, cibles format 21 (meme format que la scene)"}));
}

TEST_F(SssResourcesOnDevice, AFourthTargetRefusedReleasesAllFive) {
  // The fourth of five target textures fails. Only the three made reach gKept, and each must come
  // back with count 1. The shaders, made later, are never reached, and width stays 0.
  gWrap.failTexture = 4;
  EXPECT_FALSE(CreateSssResources(Scene(64, 32)));
  EXPECT_EQ(gLines, (std::vector<std::string>{"Creation des cibles 64x32 format 113 impossible ; SSS inactif"}));
  EXPECT_EQ(TheVoriZurState().sssFailed, 1);
  ASSERT_EQ(gKept.size(), 3u);
  for (IDirect3DTexture9* t : gKept) EXPECT_EQ(References(t), 1u) << "a target still held";
  SssResources& r = TheSssResources();
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(Targets(r, i)->texture, nullptr) << i;
    EXPECT_EQ(Targets(r, i)->surface, nullptr) << i;
  }
  EXPECT_EQ(r.blurShader, nullptr);
  EXPECT_EQ(r.width, 0u);
}

TEST_F(SssResourcesOnDevice, ARefusedStateBlockKeepsTheTargetsMade) {
  gWrap.refuseStateBlock = true;
  // The targets and both shaders come before the state block, so they survive its refusal. Width
  // stays 0, so the same-scene match that skips remaking cannot hit.
  EXPECT_FALSE(CreateSssResources(Scene(64, 32)));
  EXPECT_EQ(gLines, (std::vector<std::string>{"Bloc d'etat impossible"}));
  EXPECT_EQ(TheVoriZurState().sssFailed, 1);
  SssResources& r = TheSssResources();
  for (int i = 0; i < 5; ++i) EXPECT_NE(Targets(r, i)->surface, nullptr) << i;
  EXPECT_NE(r.blurShader, nullptr);
  EXPECT_NE(r.quadShader, nullptr);
  EXPECT_EQ(r.stateBlock, nullptr);
  EXPECT_EQ(r.width, 0u) << "the scene is not taken as served";
}

TEST_F(SssResourcesOnDevice, ARefusedShaderKeepsTheTargetsMade) {
  const struct {
    bool pixel, vertex;
    const char* line;
    bool blurMade;
  } rows[] = {{true, false, "Shader de flou refuse", false}, {false, true, "Shader de quad refuse", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    gWrap.refusePixelShader = row.pixel;
    gWrap.refuseVertexShader = row.vertex;
    // SetUp runs once for both rows, so the lines are cleared here.
    gLines.clear();
    EXPECT_FALSE(CreateSssResources(Scene(64, 32)));
    EXPECT_EQ(gLines, (std::vector<std::string>{row.line}));
    EXPECT_EQ(TheVoriZurState().sssFailed, 1);
    SssResources& r = TheSssResources();
    for (int i = 0; i < 5; ++i) EXPECT_NE(Targets(r, i)->surface, nullptr) << i;
    EXPECT_EQ(r.blurShader != nullptr, row.blurMade);
    EXPECT_EQ(r.quadShader, nullptr);
    EXPECT_EQ(r.stateBlock, nullptr);
    DeviceReset();
  }
}

// A texture the device refuses, whatever its out-parameter holds then, leaves the record
// empty.
TEST_F(SssResourcesOnDevice, ATargetTextureThatFailsLeavesItsRecordEmpty) {
  TargetTexture target;
  // The first CreateTexture since SetUp fails. The retry is attempt 2 and goes through to the
  // device.
  gWrap.failTexture = 1;
  EXPECT_FALSE(CreateTargetTexture(target, 16, 16, D3DFMT_A8R8G8B8));
  EXPECT_EQ(target.texture, nullptr);
  EXPECT_EQ(target.surface, nullptr);
  EXPECT_TRUE(CreateTargetTexture(target, 16, 16, D3DFMT_A8R8G8B8));
  EXPECT_NE(target.surface, nullptr);
  // This record is not in TheSssResources, so the test releases it itself; the texture also stays
  // in gKept for TearDown.
  target.surface->Release();
  target.texture->Release();
}

}  // namespace
}  // namespace vesk::extra::VoriZUR
