// The two shaders of the scattering passes, as token streams built by the shader
// writer from the instructions in sss_shaders.cpp.
#pragma once

#include <cstdint>
#include <vector>

namespace vesk::extra::VoriZUR {

// Pixel-shader constants of the blur shader, set by the passes.
inline constexpr uint32_t kParamRegister = 0;   // 0, taps, width, skin marker
inline constexpr uint32_t kDirRegister = 1;     // (1, 0) across, (0, 1) down
inline constexpr uint32_t kRangeRegister = 2;   // view scale, 1, 2
inline constexpr uint32_t kLimitRegister = 3;   // colour ceiling, tolerance, debug
inline constexpr uint32_t kKernelRegister = 4;  // 20 registers
// Its samplers.
inline constexpr uint32_t kDiffuseSampler = 0;
inline constexpr uint32_t kMaskSampler = 1;
inline constexpr uint32_t kAlbedoSampler = 2;
inline constexpr uint32_t kSpecSampler = 3;
inline constexpr uint32_t kSceneSampler = 4;
// Vertex-shader constant of the quad shader: the half-pixel shift.
inline constexpr uint32_t kOffsetRegister = 0;

// ps_3_0: blurs the skin light along Dir with the kernel and, in the pass down,
// composites the blurred skin where the scene still shows it.
const std::vector<uint32_t>& SssBlurShaderTokens();
// vs_3_0: the position shifted by Offset, texture coordinate 0 as it is.
const std::vector<uint32_t>& SssQuadShaderTokens();

}  // namespace vesk::extra::VoriZUR
