// VoriZUR's skin drawing: the game's skin shaders swapped for their variants that also
// write the three extra targets, and, when the game moves render target 0 off its scene,
// the two scattering passes played into the scene with the device state put back.
#pragma once

#include <d3d9.h>

#include <cstdint>

#include "extra/skin/skin_resources.h"
#include "extra/skin/skin_settings.h"
#include "extra/skin/vori_zur_state.h"

namespace vesk::extra::VoriZUR {

// [VoriZURDiag] Mode: what a diagnosis changes; any other value draws normally.
enum SssDiagMode : int32_t {
  kModeClearOnly = 1,    // the extra targets are cleared at the end of the scene, no passes
  kModeNoComposite = 2,  // the second pass is not drawn
  kModeNoVariant = 3,    // no variant is ever set
  kModeDepthKept = 6,    // the depth-stencil surface stays bound, no second pass
  kModeStateBlock = 7,   // the state block is captured and applied before the passes
};

// The host's view object, whose float at +0x74 scales the close-up fade.
inline constexpr uint32_t GameViewObjectPtr = 0xD98ED8;
inline constexpr uint32_t kViewValue = 0x74;
// The view scale for a value outside (0.2, 20) or unreadable.
inline constexpr float kFarViewScale = 0.72806698f;
inline constexpr float kViewLow = 0.2f;
inline constexpr float kViewHigh = 20.0f;
inline constexpr float kViewNumerator = 2.0f;

// Off-target skin draws logged per process, at most.
inline constexpr uint32_t kMaxOffTargetLines = 12;

// 2 / |v| for 0.2 < |v| < 20, else kFarViewScale.
float ViewScaleOf(float value);
// The view scale of the host's view now (its value read under the readable-range test).
float SkinViewScale();

// The game's shader may give way to its variant: scattering on, not toggled off, not
// failed, the game not using render targets 1 to 3 itself, not Mode 3, a skin row.
bool MaySubstitute(const SkinSettings& settings, const VoriZurState& state, int row);

// Render target 0 is the scene target: the scene is known and the target has its width,
// height and format, without multisampling.
bool OnSceneTarget(const VoriZurState& state, const D3DSURFACE_DESC& target);

// The ceiling of the scene's colours: 1 for the 8- and 10-bit formats, else half-float's
// largest.
float ColourCeiling(D3DFORMAT scene);

// The blur shader's constants c0 to c23 for the first pass: Param, Dir (1, 0), Range,
// Limit and the kernel.
inline constexpr unsigned kPassConstantRegisters = 4 + kKernelEntries;
struct PassConstants {
  float c[kPassConstantRegisters][kKernelFloats];
};
PassConstants MakePassConstants(const SkinSettings& settings, float viewScale, D3DFORMAT scene,
                                const KernelTable& kernel);

}  // namespace vesk::extra::VoriZUR
