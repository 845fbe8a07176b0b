#include "extra/skin/sss_shaders.h"

#include "extra/skin/shader_tokens.h"
#include "extra/skin/skin_resources.h"

namespace vesk::extra::VoriZUR {
namespace {

using namespace shader;

// Literal registers, after the kernel.
constexpr uint32_t kSigns = 24;       // -1, 1, -0.01, 0
constexpr uint32_t kScales = 25;      // 0.004, 0.0001
constexpr uint32_t kTapNumbers = 26;  // 1 to 19, four a register, in c26 to c30
constexpr uint32_t kTint = 31;        // the debug colour (1, 0, 1) and its share 0.5
constexpr int kTapsPerRegister = 4;
constexpr int kTapRegisters = (kKernelEntries - 1 + kTapsPerRegister - 1) / kTapsPerRegister;
constexpr float kMarkerSlack = 0.01f;   // a marked pixel's alpha is the marker within it
constexpr float kRadiusScale = 0.004f;  // Width 1 blurs over 0.004 of the target
constexpr float kSmallestWeight = 0.0001f;
constexpr float kTintShare = 0.5f;

constexpr Source Minus1 = C(kSigns, Replicate(X));
constexpr Source One = C(kSigns, Replicate(Y));
constexpr Source MinusSlack = C(kSigns, Replicate(Z));
constexpr Source Zero = C(kSigns, Replicate(W));

// Temporaries.
enum : uint32_t {
  rMask,       // Mask(uv)
  rWork,       // scratch, then xy the step between taps
  rAlbedo,     // Albedo(uv), w the depth
  rLight,      // Diffuse(uv)
  rSum,        // weighted light, then the result
  rWeights,    // sum of the weights
  rTap,        // tap coordinate, w the level 0
  rTapMask,    // Mask at the tap, then x its weight
  rTapLight,   // Diffuse at the tap
  rTapWeight,  // the tap's weights
  rSpecular,   // Specular(uv)
  rScene,      // Scene(uv)
  rRebuilt,    // the skin's unblurred colour
  rCopies,     // x taps, y debug: constants compared by the branches
  rSlack,      // how far the scene stands from the rebuilt colour, within the tolerance
};

void Literals(ShaderWriter& w) {
  w.Def(kSigns, -1.0f, 1.0f, -kMarkerSlack, 0.0f);
  w.Def(kScales, kRadiusScale, kSmallestWeight, 0.0f, 0.0f);
  for (int r = 0; r < kTapRegisters; ++r) {
    float n[kTapsPerRegister];
    for (int k = 0; k < kTapsPerRegister; ++k) {
      const int tap = 1 + r * kTapsPerRegister + k;
      n[k] = tap < kKernelEntries ? static_cast<float>(tap) : 0.0f;
    }
    w.Def(kTapNumbers + r, n[0], n[1], n[2], n[3]);
  }
  w.Def(kTint, 1.0f, 0.0f, 1.0f, kTintShare);
}

// Pixels no skin variant marked are dropped: alpha 0 or below, or away from the marker.
void DropUnmarked(ShaderWriter& w) {
  w.Op(Opcode::TexLoad, RD(rMask), {V(0), S(kMaskSampler)});
  w.Op(Opcode::Add, RD(rWork, kX), {R(rMask, Replicate(W)), -C(kParamRegister, Replicate(W))});
  w.Op(Opcode::Add, RD(rWork, kX), {Abs(R(rWork, Replicate(X))), MinusSlack});
  w.Op(Opcode::Cmp, RD(rWork), {R(rWork, Replicate(X)), Minus1, Zero});
  w.Kill(RD(rWork));
  w.Op(Opcode::Cmp, RD(rWork), {-R(rMask, Replicate(W)), Minus1, Zero});
  w.Kill(RD(rWork));
}

// step = fade * Width * 0.004 * Dir, the fade falling from 1 at Range.y to 0 at Range.z
// of the view-scaled depth.
void TapStep(ShaderWriter& w) {
  w.Op(Opcode::Mul, RD(rWork, kX), {R(rAlbedo, Replicate(W)), C(kRangeRegister, Replicate(X))});
  w.Op(Opcode::Add, RD(rWork, kX), {-R(rWork, Replicate(X)), C(kRangeRegister, Replicate(Z))});
  w.Op(Opcode::Add, RD(rWork, kY), {C(kRangeRegister, Replicate(Z)), -C(kRangeRegister, Replicate(Y))});
  w.Op(Opcode::Rcp, RD(rWork, kY), {R(rWork, Replicate(Y))});
  w.Op(Opcode::Mul, Saturated(RD(rWork, kX)), {R(rWork, Replicate(X)), R(rWork, Replicate(Y))});
  w.Op(Opcode::Mul, RD(rWork, kX), {R(rWork, Replicate(X)), C(kParamRegister, Replicate(Z))});
  w.Op(Opcode::Mul, RD(rWork, kX), {R(rWork, Replicate(X)), C(kScales, Replicate(X))});
  w.Op(Opcode::Mul, RD(rWork, kXY), {R(rWork, Replicate(X)), C(kDirRegister)});
}

// Tap i, skipped while i >= taps: its light counts less the further its mask alpha
// stands from the pixel's (another skin, or none).
void Tap(ShaderWriter& w, int i) {
  const uint32_t kernel = kKernelRegister + static_cast<uint32_t>(i);
  const Component slot = static_cast<Component>((i - 1) % kTapsPerRegister);
  w.If(Comparison::Less, C(kTapNumbers + static_cast<uint32_t>((i - 1) / kTapsPerRegister), Replicate(slot)),
       R(rCopies, Replicate(X)));
  w.Op(Opcode::Mov, RD(rTap, kZW), {Zero});
  w.Op(Opcode::Mad, RD(rTap, kXY), {C(kernel, Replicate(W)), R(rWork), V(0)});
  w.Op(Opcode::TexLoadLevel, RD(rTapMask), {R(rTap), S(kMaskSampler)});
  w.Op(Opcode::Add, RD(rTapMask, kX), {R(rMask, Replicate(W)), -R(rTapMask, Replicate(W))});
  w.Op(Opcode::Add, RD(rTapMask, kX), {R(rTapMask, Replicate(X)), R(rTapMask, Replicate(X))});
  w.Op(Opcode::Add, RD(rTapMask, kX), {One, -Abs(R(rTapMask, Replicate(X)))});
  w.Op(Opcode::Max, RD(rTapMask, kX), {R(rTapMask, Replicate(X)), Zero});
  w.Op(Opcode::TexLoadLevel, RD(rTapLight), {R(rTap), S(kDiffuseSampler)});
  w.Op(Opcode::Mul, RD(rTapWeight, kXYZ), {C(kernel), R(rTapMask, Replicate(X))});
  w.Op(Opcode::Mad, RD(rSum, kXYZ), {R(rTapLight), R(rTapWeight), R(rSum)});
  w.Op(Opcode::Add, RD(rWeights, kXYZ), {R(rWeights), R(rTapWeight)});
  w.EndIf();
}

// The pass down keeps a pixel only where the scene still matches the skin's unblurred
// colour within the tolerance, and puts the blurred skin there.
void Composite(ShaderWriter& w) {
  w.Op(Opcode::Mov, RD(rWork, kX), {C(kDirRegister, Replicate(Y))});
  w.Op(Opcode::Add, RD(rWork, kX), {R(rWork, Replicate(X)), -One});
  w.Op(Opcode::Add, RD(rWork, kX), {Abs(R(rWork, Replicate(X))), MinusSlack});
  w.If(Comparison::Less, R(rWork, Replicate(X)), Zero);
  w.Op(Opcode::Mad, RD(rRebuilt, kXYZ), {R(rAlbedo), R(rMask), R(rSpecular)});
  w.Op(Opcode::Min, RD(rRebuilt, kXYZ), {R(rRebuilt), C(kLimitRegister, Replicate(X))});
  w.Op(Opcode::Add, RD(rScene, kXYZ), {R(rScene), -R(rRebuilt)});
  w.Op(Opcode::Add, RD(rSlack, kXYZ), {R(rRebuilt), One});
  w.Op(Opcode::Mul, RD(rSlack, kXYZ), {R(rSlack), C(kLimitRegister, Replicate(Y))});
  w.Op(Opcode::Add, RD(rSlack, kXYZ), {R(rSlack), -Abs(R(rScene))});
  w.Op(Opcode::Mov, RD(rSlack, kW), {Zero});
  w.Kill(RD(rSlack));
  w.Op(Opcode::Mad, RD(rSum, kXYZ), {R(rAlbedo), R(rSum), R(rSpecular)});
  w.Op(Opcode::Mov, RD(rCopies, kY), {C(kLimitRegister, Replicate(Z))});
  w.If(Comparison::Less, Zero, R(rCopies, Replicate(Y)));
  w.Op(Opcode::Mul, RD(rSum, kXYZ), {R(rSum), C(kTint, Replicate(W))});
  w.Op(Opcode::Mad, RD(rSum, kXYZ), {C(kTint), C(kTint, Replicate(W)), R(rSum)});
  w.EndIf();
  w.EndIf();
}

std::vector<uint32_t> BuildBlur() {
  ShaderWriter w(kPixelShader30);
  w.Comment(kConstantTableTag, ConstantTable(kPixelShader30, "ps_3_0",
                                             {{"Param", RegisterSet::Float4, kParamRegister, 1},
                                              {"Dir", RegisterSet::Float4, kDirRegister, 1},
                                              {"Range", RegisterSet::Float4, kRangeRegister, 1},
                                              {"Limit", RegisterSet::Float4, kLimitRegister, 1},
                                              {"Kernel", RegisterSet::Float4, kKernelRegister, kKernelEntries},
                                              {"Diffuse", RegisterSet::Sampler, kDiffuseSampler, 1},
                                              {"Mask", RegisterSet::Sampler, kMaskSampler, 1},
                                              {"Albedo", RegisterSet::Sampler, kAlbedoSampler, 1},
                                              {"Spec", RegisterSet::Sampler, kSpecSampler, 1},
                                              {"Scene", RegisterSet::Sampler, kSceneSampler, 1}}));
  // Declared inputs, literals, samplers: the order the usual assembler writes them in.
  w.Declare(Usage::TexCoord, 0, {RegisterType::Input, 0, kXY});
  Literals(w);
  for (uint32_t s : {kDiffuseSampler, kMaskSampler, kAlbedoSampler, kSpecSampler, kSceneSampler})
    w.DeclareSampler(s, TextureType::Texture2D);
  DropUnmarked(w);
  // The centre reads sample as usual; texture reads stay out of the branches.
  w.Op(Opcode::TexLoad, RD(rAlbedo), {V(0), S(kAlbedoSampler)});
  w.Op(Opcode::TexLoad, RD(rLight), {V(0), S(kDiffuseSampler)});
  w.Op(Opcode::TexLoad, RD(rSpecular), {V(0), S(kSpecSampler)});
  w.Op(Opcode::TexLoad, RD(rScene), {V(0), S(kSceneSampler)});
  TapStep(w);
  w.Op(Opcode::Mul, RD(rSum, kXYZ), {R(rLight), C(kKernelRegister)});
  w.Op(Opcode::Mov, RD(rWeights, kXYZ), {C(kKernelRegister)});
  w.Op(Opcode::Mov, RD(rCopies, kX), {C(kParamRegister, Replicate(Y))});
  for (int i = 1; i < kKernelEntries; ++i) Tap(w, i);
  w.Op(Opcode::Max, RD(rWeights, kXYZ), {R(rWeights), C(kScales, Replicate(Y))});
  for (Component c : {X, Y, Z}) w.Op(Opcode::Rcp, RD(rTap, 1u << c), {R(rWeights, Replicate(c))});
  w.Op(Opcode::Mul, RD(rSum, kXYZ), {R(rSum), R(rTap)});
  Composite(w);
  w.Op(Opcode::Mov, RD(rSum, kW), {One});
  w.Op(Opcode::Mov, {RegisterType::ColorOut, 0}, {R(rSum)});
  return w.Finish();
}

std::vector<uint32_t> BuildQuad() {
  constexpr uint32_t kZeroOne = 1;  // literal (0, 0, 0, 1)
  ShaderWriter w(kVertexShader30);
  w.Comment(kConstantTableTag,
            ConstantTable(kVertexShader30, "vs_3_0", {{"Offset", RegisterSet::Float4, kOffsetRegister, 1}}));
  w.Declare(Usage::Position, 0, {RegisterType::Input, 0});
  w.Declare(Usage::TexCoord, 0, {RegisterType::Input, 1});
  w.Declare(Usage::Position, 0, {RegisterType::Output, 0});
  w.Declare(Usage::TexCoord, 0, {RegisterType::Output, 1, kXY});
  w.Def(kZeroOne, 0.0f, 0.0f, 0.0f, 1.0f);
  w.Op(Opcode::Add, {RegisterType::Output, 0, kXY}, {V(0), C(kOffsetRegister)});
  w.Op(Opcode::Mov, {RegisterType::Output, 0, kZW}, {C(kZeroOne)});
  w.Op(Opcode::Mov, {RegisterType::Output, 1, kXY}, {V(1)});
  return w.Finish();
}

}  // namespace

const std::vector<uint32_t>& SssBlurShaderTokens() {
  static const std::vector<uint32_t>* const tokens = new std::vector<uint32_t>(BuildBlur());
  return *tokens;
}

const std::vector<uint32_t>& SssQuadShaderTokens() {
  static const std::vector<uint32_t>* const tokens = new std::vector<uint32_t>(BuildQuad());
  return *tokens;
}

}  // namespace vesk::extra::VoriZUR
