// The AZUCHI2 sky dome and moon drawn with less fog and their own brightness: a hook in
// slot 82 (DrawIndexedPrimitive) of the game's Direct3D 9 device, put there once per
// process and kept, and the seven sky factors it scales the shader constants by. The
// hook runs on the drawing thread; the flags are plain bytes the game thread writes.
#pragma once

#include <d3d9.h>

#include <cstdint>

namespace TarnMaps::ExtraStages {

inline constexpr uint32_t kDrawIndexedPrimitiveSlot = 82;
inline constexpr uint32_t kSkyMaxPrimitives = 600;  // a sky draw has at most this many
inline constexpr UINT kMoonPrimitives = 1237, kMoonVertices = 554;
inline constexpr UINT kSkyTextureWidth = 4096, kSkyTextureHeight = 1024, kMoonTextureSide = 512;
inline constexpr UINT kFogConstant = 16, kMoonFogConstant = 20, kBrightConstant = 25;

// The factors as last read ([Gimmicks], each clamped to 0..max and divided by 100).
struct SkyFactors {
  float skyFogRoof = 0.0f;
  float skyFogYard = 0.0f;
  float skyBrightRoof = 0.5f;
  float moonFogRoof = 0.0f;
  float moonBrightRoof = 1.3f;
  float moonBrightYard = 1.0f;
  float skyBrightYard = 0.85f;
};
const SkyFactors& CurrentSkyFactors();
void ReadSkySettings();

// Puts SkyDomeDrawHook into slot 82 of the device's class table (once per process; later
// calls answer the first result). Never undone: the hook forwards what it leaves alone.
bool InstallSkyFogHook();
HRESULT STDMETHODCALLTYPE SkyDomeDrawHook(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, INT baseVertex,
                                          UINT minVertex, UINT vertices, UINT startIndex, UINT primitives);

// While active the hook changes sky and moon draws; the courtyard flag picks its factors.
void SetSkyFogActive(bool active);
void SetCourtyardSky(bool courtyard);
bool SkyFogActive();
uint32_t SkyDrawCount();

#ifdef VESK_TEST_SEAMS
// Forgets the process's one try, so that a test process can try again.
void ResetSkyFogHookForTest();
#endif

}  // namespace TarnMaps::ExtraStages
