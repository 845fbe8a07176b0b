/*
 * Hooks slot 82 (DrawIndexedPrimitive) of the game's Direct3D 9 device so that AZUCHI2's sky dome
 * and moon are drawn with scaled fog and brightness. Install runs at most once per process: it
 * finds the device through the renderer, checks that the slot's method lies in executable memory,
 * and swaps in SkyDomeDrawHook with a compare-exchange, saving the method it replaced. The hook
 * forwards every draw unless the active flag is set. It then picks sky or moon draws by primitive
 * count and the stage-0 texture's size, scales the shader constants around the saved call and puts
 * the game's values back afterwards. The game thread writes the flags and factors, and the drawing
 * thread reads them.
 */
#include "maps/extra_stages/azuchi2/sky_fog.h"

#include <windows.h>

#include <algorithm>

#include "common/host/host_address.h"
#include "common/host/host_game.h"
#include "common/memory/guarded.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/core/settings.h"
#include "maps/extra_stages/installer/install_hooks.h"

namespace TarnMaps::ExtraStages {
namespace {

using DrawFn = HRESULT(STDMETHODCALLTYPE*)(IDirect3DDevice9*, D3DPRIMITIVETYPE, INT, UINT, UINT, UINT, UINT);

// Any one of these protection bits is enough for DrawSlot to accept the page that the slot's
// method lies in.
constexpr DWORD kExecutable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE;  // 0x70
constexpr float kPercent = 100.0f;

// tried and installed make the install one-shot; saved is the method every path of the hook
// forwards to; active and courtyard are written by the game thread and read on each hooked draw.
struct SkyState {
  bool tried = false;
  bool installed = false;
  DrawFn saved = nullptr;
  volatile bool active = false;
  volatile bool courtyard = false;
  // Raised only by DrawSky, so moon draws and forwarded draws are not counted.
  volatile uint32_t draws = 0;
};
SkyState g_sky;
SkyFactors g_factors;

// The setting is clamped to [0, max] before the division: with max 200, a setting of 250 gives
// 2.0, and -5 gives 0.0.
float Factor(EsKey key, int32_t max) { return static_cast<float>(std::clamp(EsIniInt(key), 0, max)) / kPercent; }

// The device the renderer object holds, with its class table; null when either is missing.
IDirect3DDevice9* GameDevice() {
  uint32_t renderer = 0, device = 0, table = 0;
  // Three guarded reads in a chain: the renderer pointer at the host base, the device inside the
  // renderer, then the device's first word (its class table). A failed read or a zero at any step
  // gives null.
  if (!vesk::GuardedReadU32(HostBase() + vesk::game::GameRendererPtrB, &renderer) || renderer == 0) return nullptr;
  if (!vesk::GuardedReadU32(vesk::HostPointer(renderer) + vesk::game::kRendererDevice, &device) || device == 0) {
    return nullptr;
  }
  if (!vesk::GuardedReadU32(vesk::HostPointer(device), &table) || table == 0) return nullptr;
  return reinterpret_cast<IDirect3DDevice9*>(vesk::HostPointer(device));
}

// The device's slot 82, when its method lies in executable memory.
void** DrawSlot(IDirect3DDevice9* device) {
  // The device's first word is its class table, which GameDevice has already checked is nonzero;
  // the slot is entry 82 of it.
  void** table = *reinterpret_cast<void***>(device);
  void** slot = table + kDrawIndexedPrimitiveSlot;
  uintptr_t method = 0;
  if (!vesk::GuardedRead(&method, reinterpret_cast<uintptr_t>(slot), sizeof method) || method == 0) return nullptr;
  MEMORY_BASIC_INFORMATION region = {};
  if (VirtualQuery(reinterpret_cast<const void*>(method), &region, sizeof region) == 0) return nullptr;
  // A slot whose method is zero, whose region VirtualQuery cannot describe, or whose page has no
  // execute bit, is refused with null.
  return (region.Protect & kExecutable) != 0 ? slot : nullptr;
}

// The order matters: the setting, then the device and slot, then a writable page. Each refusal
// logs, returns false and leaves the table as it was.
bool Install() {
  if (EsIniInt(EsKey::Gimmicks_AZUCHI2_SkyNoFog) == 0) {
    EsLog("AZUCHI2 ciel : brouillard garde (AZUCHI2_SkyNoFog=0).");
    return false;
  }
  IDirect3DDevice9* device = GameDevice();
  void** slot = device != nullptr ? DrawSlot(device) : nullptr;
  if (slot == nullptr) {
    EsLog("AZUCHI2 ciel : peripherique D3D introuvable, brouillard garde.");
    return false;
  }
  DWORD old = 0;
  // Only the one pointer-sized entry is unprotected, and its old protection is put back once the
  // swap is done.
  if (!VirtualProtect(slot, sizeof(void*), PAGE_EXECUTE_READWRITE, &old)) {
    EsLog("AZUCHI2 ciel : vtable protegee, brouillard garde.");
    return false;
  }
  // The saved method is in place before the hook can run: the slot changes only while
  // it still holds the method saved.
  for (;;) {
    void* current = *static_cast<void* volatile*>(slot);
    g_sky.saved = reinterpret_cast<DrawFn>(current);
    // If anything changes the slot between the read and the exchange, the exchange fails and the
    // loop reads again. saved therefore always equals the pointer actually replaced.
    if (InterlockedCompareExchangePointer(slot, reinterpret_cast<void*>(&SkyDomeDrawHook), current) == current) break;
  }
  VirtualProtect(slot, sizeof(void*), old, &old);
  EsLogf("AZUCHI2 ciel : voute du ciel avec brouillard reduit (toit et cour) (peripherique %08lX).",
         static_cast<unsigned long>(reinterpret_cast<uintptr_t>(device)));
  return true;
}

// A texture's first level, when it is a 2D texture.
bool LevelOf(IDirect3DBaseTexture9* texture, D3DSURFACE_DESC* level) {
  // Only plain 2D textures have a level description here; cube or volume textures give false, so
  // DrawChanged forwards them.
  if (texture->GetType() != D3DRTYPE_TEXTURE) return false;
  return SUCCEEDED(static_cast<IDirect3DTexture9*>(texture)->GetLevelDesc(0, level));
}

// x, y and z are scaled and w is kept: (2, 4, 6, 1) with f = 0.5 gives (1, 2, 3, 1).
void Scale3(float (&v)[4], const float (&from)[4], float f) { v[0] = f * from[0], v[1] = f * from[1], v[2] = f * from[2], v[3] = from[3]; }

HRESULT DrawSky(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, INT base, UINT minVertex, UINT vertices, UINT start,
                UINT primitives) {
  // The flag is read once, so a single draw never mixes roof and courtyard factors.
  const bool yard = g_sky.courtyard;
  float fog[4], bright[4], scaled[4];
  if (FAILED(device->GetPixelShaderConstantF(kFogConstant, fog, 1))) {
    // Without a readable fog constant nothing is changed, and the draw goes through as the game
    // set it.
    return g_sky.saved(device, type, base, minVertex, vertices, start, primitives);
  }
  Scale3(scaled, fog, yard ? g_factors.skyFogYard : g_factors.skyFogRoof);
  device->SetPixelShaderConstantF(kFogConstant, scaled, 1);
  const bool brightRead = SUCCEEDED(device->GetVertexShaderConstantF(kBrightConstant, bright, 1));
  if (brightRead) {
    Scale3(scaled, bright, yard ? g_factors.skyBrightYard : g_factors.skyBrightRoof);
    device->SetVertexShaderConstantF(kBrightConstant, scaled, 1);
  }
  const HRESULT result = g_sky.saved(device, type, base, minVertex, vertices, start, primitives);
  // The game's own constants are restored after the draw, so later draws in the frame see them
  // unchanged.
  device->SetPixelShaderConstantF(kFogConstant, fog, 1);
  if (brightRead) device->SetVertexShaderConstantF(kBrightConstant, bright, 1);
  g_sky.draws = g_sky.draws + 1;
  return result;
}

HRESULT DrawMoon(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, INT base, UINT minVertex, UINT vertices, UINT start,
                 UINT primitives) {
  const bool yard = g_sky.courtyard;
  // In the courtyard the moon's fog uses the sky's skyFogYard factor; on the roof it uses its own
  // moonFogRoof.
  const float m = yard ? g_factors.skyFogYard : g_factors.moonFogRoof;
  const float b = yard ? g_factors.moonBrightYard : g_factors.moonBrightRoof;
  float fog[4], moonFog[4], bright[4], scaled[4];
  const bool fogRead = SUCCEEDED(device->GetPixelShaderConstantF(kFogConstant, fog, 1));
  const bool moonRead = SUCCEEDED(device->GetPixelShaderConstantF(kMoonFogConstant, moonFog, 1));
  const bool brightRead = SUCCEEDED(device->GetVertexShaderConstantF(kBrightConstant, bright, 1));
  if (moonRead) {
    // Unlike Scale3, all four components of the moon fog constant are scaled, w included.
    for (int i = 0; i < 4; ++i) scaled[i] = m * moonFog[i];
    device->SetPixelShaderConstantF(kMoonFogConstant, scaled, 1);
  }
  if (fogRead) {
    Scale3(scaled, fog, m);
    device->SetPixelShaderConstantF(kFogConstant, scaled, 1);
  }
  if (brightRead) {
    Scale3(scaled, bright, b);
    device->SetVertexShaderConstantF(kBrightConstant, scaled, 1);
  }
  const HRESULT result = g_sky.saved(device, type, base, minVertex, vertices, start, primitives);
  // Each constant is restored only if it was read, which matches the condition under which it was
  // changed.
  if (fogRead) device->SetPixelShaderConstantF(kFogConstant, fog, 1);
  if (moonRead) device->SetPixelShaderConstantF(kMoonFogConstant, moonFog, 1);
  if (brightRead) device->SetVertexShaderConstantF(kBrightConstant, bright, 1);
  return result;
}

// Routes a candidate draw by its stage-0 texture. A 4096x1024 texture is the sky, at any count the
// hook let through. The moon needs 1237 primitives, 554 vertices and a 512x512 texture. Everything
// else is forwarded. The reference GetTexture adds is released exactly once on every path.
HRESULT DrawChanged(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, INT base, UINT minVertex, UINT vertices,
                    UINT start, UINT primitives) {
  IDirect3DBaseTexture9* texture = nullptr;
  // With no texture bound GetTexture succeeds with null: that draw is not ours.
  if (FAILED(device->GetTexture(0, &texture)) || texture == nullptr) {
    return g_sky.saved(device, type, base, minVertex, vertices, start, primitives);
  }
  D3DSURFACE_DESC level = {};
  const bool known = LevelOf(texture, &level);
  if (known && level.Width == kSkyTextureWidth && level.Height == kSkyTextureHeight) {
    // The texture is released before the sky draw, since DrawSky uses only the device.
    texture->Release();
    return DrawSky(device, type, base, minVertex, vertices, start, primitives);
  }
  if (known && primitives == kMoonPrimitives && vertices == kMoonVertices && level.Width == kMoonTextureSide &&
      level.Height == kMoonTextureSide) {
    const HRESULT result = DrawMoon(device, type, base, minVertex, vertices, start, primitives);
    texture->Release();
    return result;
  }
  texture->Release();
  return g_sky.saved(device, type, base, minVertex, vertices, start, primitives);
}

}  // namespace

const SkyFactors& CurrentSkyFactors() { return g_factors; }

// The factors are built in a local and assigned whole, so g_factors is replaced in one assignment.
// The caps allow at most 1.0 for fog, 2.0 for sky brightness and 3.0 for moon brightness.
void ReadSkySettings() {
  SkyFactors read;
  read.skyFogRoof = Factor(EsKey::Gimmicks_AZUCHI2_SkyFogRoof, 100);
  read.skyFogYard = Factor(EsKey::Gimmicks_AZUCHI2_SkyFogYard, 100);
  read.skyBrightRoof = Factor(EsKey::Gimmicks_AZUCHI2_SkyBrightRoof, 200);
  read.moonFogRoof = Factor(EsKey::Gimmicks_AZUCHI2_MoonFogRoof, 100);
  read.moonBrightRoof = Factor(EsKey::Gimmicks_AZUCHI2_MoonBrightRoof, 300);
  read.moonBrightYard = Factor(EsKey::Gimmicks_AZUCHI2_MoonBrightYard, 300);
  read.skyBrightYard = Factor(EsKey::Gimmicks_AZUCHI2_SkyBrightYard, 200);
  g_factors = read;
}

// Only the first call runs Install; every later call returns that first answer, a failure
// included. Only the test reset allows another try.
bool InstallSkyFogHook() {
  if (!g_sky.tried) {
    g_sky.tried = true;
    g_sky.installed = Install();
  }
  return g_sky.installed;
}

HRESULT STDMETHODCALLTYPE SkyDomeDrawHook(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, INT baseVertex,
                                          UINT minVertex, UINT vertices, UINT startIndex, UINT primitives) {
  // Cheap filter before any texture query. With the flag set, 500 primitives go on to DrawChanged,
  // 1237 (the moon) also does, and 601 or 1238 are forwarded untouched.
  if (!g_sky.active || (primitives > kSkyMaxPrimitives && primitives != kMoonPrimitives)) {
    return g_sky.saved(device, type, baseVertex, minVertex, vertices, startIndex, primitives);
  }
  return DrawChanged(device, type, baseVertex, minVertex, vertices, startIndex, primitives);
}

// Plain volatile stores: the hook sees a new value on one of its next draws, with no other
// synchronisation.
void SetSkyFogActive(bool active) { g_sky.active = active; }
void SetCourtyardSky(bool courtyard) { g_sky.courtyard = courtyard; }
bool SkyFogActive() { return g_sky.active; }
uint32_t SkyDrawCount() { return g_sky.draws; }

#ifdef VESK_TEST_SEAMS
void ResetSkyFogHookForTest() {
  // Only the one-shot state and the flags are cleared; the draw count and whatever the device slot
  // holds are left as they are.
  g_sky.tried = false, g_sky.installed = false, g_sky.saved = nullptr;
  g_sky.active = false, g_sky.courtyard = false;
}
#endif

}  // namespace TarnMaps::ExtraStages
