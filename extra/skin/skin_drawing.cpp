/*
 * Drives the subsurface scattering of skin from two device hooks. SkinSetPixelShader recognises a
 * skin shader and, when substitution is allowed and resources exist for render target 0, sets its
 * variant and binds the three extra targets and the skin marker under it. SkinSetRenderTarget
 * watches target changes: target 0 moving after skin was drawn runs EndSkinScene, which plays the
 * two blur passes into the scene target or clears the extra targets, and resets the per-target
 * check. The hooks share TheVoriZurState, and the module's own target, texture and pixel shader
 * calls go through the saved methods so they do not re-enter these hooks.
 */
#include "extra/skin/skin_drawing.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/host/host_address.h"
#include "common/memory/memory_region.h"
#include "extra/skin/pass_state.h"
#include "extra/skin/skin_device_calls.h"
#include "extra/skin/skin_resources.h"
#include "extra/skin/skin_variants.h"
#include "extra/skin/vori_zur.h"

namespace vesk::extra::VoriZUR {
namespace {

// The blur shader's registers.
constexpr UINT kParam = 0;
constexpr UINT kDir = 1;
constexpr UINT kRange = 2;
constexpr UINT kLimit = 3;
constexpr UINT kKernel = 4;
// The variants read the skin marker from c222.x.
constexpr UINT kMarkerRegister = 222;

constexpr float kFadeStart = 1.0f;  // Range.y: the blur starts to fade at this depth
constexpr float kFadeEnd = 2.0f;    // Range.z: and is gone here
constexpr float kLowRangeCeiling = 1.0f;
// 65504 is the largest finite 16-bit float, the ceiling for any scene format not listed as low
// range.
constexpr float kHalfFloatCeiling = 65504.0f;

constexpr DWORD kAllColours = D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE |
                              D3DCOLORWRITEENABLE_ALPHA;
// The second pass leaves the scene's alpha as the game wrote it.
constexpr DWORD kColoursOnly = D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE;
// c1 for the second pass: vertical, where the first pass uses (1, 0, 0, 0).
constexpr float kSecondDir[4] = {0.0f, 1.0f, 0.0f, 0.0f};

// The render states of the passes (colour writes are set per pass).
struct StateValue {
  D3DRENDERSTATETYPE state;
  DWORD value;
};
// The same render states PassState saves, bar colour writes, so every one changed here is put
// back.
constexpr StateValue kPassRenderStates[] = {
    {D3DRS_ZENABLE, FALSE},         {D3DRS_ZWRITEENABLE, FALSE},     {D3DRS_ALPHABLENDENABLE, FALSE},
    {D3DRS_ALPHATESTENABLE, FALSE}, {D3DRS_CULLMODE, D3DCULL_NONE},  {D3DRS_STENCILENABLE, FALSE},
    {D3DRS_SCISSORTESTENABLE, FALSE}, {D3DRS_SRGBWRITEENABLE, FALSE}, {D3DRS_FOGENABLE, FALSE},
    {D3DRS_SEPARATEALPHABLENDENABLE, FALSE}, {D3DRS_CLIPPLANEENABLE, 0},
};
struct SamplerValue {
  D3DSAMPLERSTATETYPE state;
  DWORD value;
};
constexpr SamplerValue kPassSamplerStates[] = {
    {D3DSAMP_MINFILTER, D3DTEXF_LINEAR}, {D3DSAMP_MAGFILTER, D3DTEXF_LINEAR}, {D3DSAMP_MIPFILTER, D3DTEXF_NONE},
    {D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP}, {D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP}, {D3DSAMP_SRGBTEXTURE, FALSE},
};
// The stages the blur shader samples.
constexpr DWORD kStageDiffuse = 0, kStageMask = 1, kStageAlbedo = 2, kStageSpecular = 3, kStageScene = 4;

void SetSamplers(IDirect3DDevice9* device) {
  // Same filtering and clamping on stages 0 to 4, the sampler states PassState saves for those
  // stages.
  for (DWORD stage = 0; stage < kPassSamplers; ++stage) {
    for (const SamplerValue& s : kPassSamplerStates) device->SetSamplerState(stage, s.state, s.value);
  }
}

// A float of the host read only where its bytes are readable; 0 otherwise.
float ReadViewValue() {
  const uintptr_t cell = HostAt(GameViewObjectPtr);
  if (!RangeReadable(cell, sizeof(uint32_t))) return 0.0f;
  const uint32_t object = LoadHostU32(cell);
  // The value's four bytes past the object would wrap past the top of the host's space.
  constexpr uint32_t kHighestObject = UINT32_MAX - kViewValue - sizeof(float) + 1;
  // A null object or one above kHighestObject is rejected before kViewValue is added: at
  // kHighestObject the float's last byte lands exactly on UINT32_MAX, one higher would wrap.
  if (object == 0 || object > kHighestObject) return 0.0f;
  const uintptr_t at = HostPointer(object) + kViewValue;
  // Checked again at the value itself, since the cell being readable says nothing of the memory it
  // points to.
  if (!RangeReadable(at, sizeof(float))) return 0.0f;
  float value = 0.0f;
  std::memcpy(&value, reinterpret_cast<const void*>(at), sizeof value);
  return value;
}

void LogOffTarget(VoriZurState& s, const D3DSURFACE_DESC& target) {
  // The counter rises before the test, so at most kMaxOffTargetLines lines are logged and later
  // calls return at once.
  if (++s.offTargetLines > kMaxOffTargetLines) return;
  SkinLog("Peau dessinee hors cible de scene : RT0 %ux%u format %d msaa %d (scene %s %ux%u format %d)", target.Width,
          target.Height, static_cast<int>(target.Format), static_cast<int>(target.MultiSampleType),
          s.sceneTargetKnown ? "connue" : "pas encore vue", s.sceneTarget.Width, s.sceneTarget.Height,
          static_cast<int>(s.sceneTarget.Format));
}

// Once per change of render target 0: is it the scene target, and are the resources made
// for it. The answer stands until render target 0 changes.
bool ResourcesForRenderTarget(IDirect3DDevice9* device) {
  VoriZurState& s = TheVoriZurState();
  // SkinSetRenderTarget clears targetsChecked on each change of target 0, so the body below runs
  // once per target.
  if (s.targetsChecked) return s.resourcesReady;
  s.targetsChecked = 1;
  s.resourcesReady = 0;
  IDirect3DSurface9* target = nullptr;
  // Any failure leaves the check done and resources not ready, so substitution stays off until
  // target 0 changes.
  if (FAILED(device->GetRenderTarget(0, &target)) || target == nullptr) return false;
  D3DSURFACE_DESC description{};
  const bool described = SUCCEEDED(target->GetDesc(&description));
  // GetRenderTarget added a reference; it is dropped as soon as the description is read.
  target->Release();
  if (!described) return false;
  if (OnSceneTarget(s, description)) {
    s.resourcesReady = CreateSssResources(description) ? 1 : 0;
  } else {
    LogOffTarget(s, description);
  }
  return s.resourcesReady;
}

// The variant to set in place of the game's shader, or null to set the game's own.
IDirect3DPixelShader9* VariantToSet(IDirect3DDevice9* device, int row) {
  VoriZurState& s = TheVoriZurState();
  // Short-circuit: the render target is examined only when substitution is allowed at all.
  if (!MaySubstitute(CurrentSettings(), s, row) || !ResourcesForRenderTarget(device)) return nullptr;
  IDirect3DPixelShader9* variant = SkinVariantFor(device, row);
  if (variant == nullptr) {
    SkinLog("Variante %s refusee ; SSS inactif", SkinShaderTable()[row].label);
    // Setting sssFailed makes MaySubstitute refuse every later row and EndSkinScene skip the
    // passes, so one refused variant turns the effect off rather than retrying.
    s.sssFailed = 1;
  }
  return variant;
}

// After the variant is set: the extra targets under it, the marker it writes, the count.
void DrawSkinWithTargets(IDirect3DDevice9* device, int row) {
  VoriZurState& s = TheVoriZurState();
  const SssResources& r = TheSssResources();
  // Binding happens only while extraTargetsBound is clear, so further skin shaders in the same
  // scene do not rebind.
  if (!s.extraTargetsBound) {
    SavedSetRenderTarget(device, kFirstExtraTarget, r.diffuse.surface);
    SavedSetRenderTarget(device, kFirstExtraTarget + 1, r.albedo.surface);
    SavedSetRenderTarget(device, kLastExtraTarget, r.specular.surface);
    s.extraTargetsBound = 1;
  }
  const float marker[4] = {kSkinMarker, 0.0f, 0.0f, 0.0f};
  device->SetPixelShaderConstantF(kMarkerRegister, marker, 1);
  const char* label = SkinShaderTable()[row].label;
  SkinTrace("peau %s", label);
  s.skinDrawn = 1;
  // Post-increment: only the first skin draw is logged.
  if (s.skinDraws++ == 0) SkinLog("Premier dessin de peau avec cibles SSS (%s)", label);
}

// Render target 0 as the passes need it: the size and format the resources were made
// for, without multisampling.
bool MatchesResources(IDirect3DSurface9* target) {
  D3DSURFACE_DESC description{};
  if (FAILED(target->GetDesc(&description))) return false;
  const SssResources& r = TheSssResources();
  // A target of the right size but another format, or multisampled, fails here; EndSkinScene then
  // clears the extra targets instead of playing.
  return description.Width == r.width && description.Height == r.height &&
         static_cast<uint32_t>(description.Format) == r.format && description.MultiSampleType == D3DMULTISAMPLE_NONE;
}

// The two passes into the scene target (render target 0, whose reference the caller
// hands over), the device state put back after them.
void PlayPasses(IDirect3DDevice9* device, IDirect3DSurface9* scene) {
  const SkinSettings& settings = CurrentSettings();
  const SssResources& r = TheSssResources();
  const auto width = static_cast<float>(r.width);
  const auto height = static_cast<float>(r.height);
  IDirect3DSurface9* depth = nullptr;
  // With no depth surface, depth stays null and null is set back afterwards.
  if (FAILED(device->GetDepthStencilSurface(&depth))) depth = nullptr;
  PassState saved;
  saved.Save(device);
  // In kModeStateBlock the state block is captured and applied on top of the PassState save;
  // Restore still runs at the end.
  if (settings.mode == kModeStateBlock && r.stateBlock != nullptr) {
    r.stateBlock->Capture();
    r.stateBlock->Apply();
  }
  // The scene is copied before anything draws, because the second pass writes into the scene while
  // stage 4 samples the copy.
  device->StretchRect(scene, nullptr, r.sceneCopy.surface, nullptr, D3DTEXF_NONE);
  device->ColorFill(r.blur.surface, nullptr, 0);
  // kModeDepthKept leaves the game's depth surface bound, and that mode also skips the second pass
  // below.
  if (settings.mode != kModeDepthKept) device->SetDepthStencilSurface(nullptr);
  device->SetVertexShader(r.quadShader);
  SavedSetPixelShader(device, r.blurShader);
  device->SetFVF(kQuadFvf);
  for (const StateValue& s : kPassRenderStates) device->SetRenderState(s.state, s.value);
  SetSamplers(device);
  // The view scale is read from the host only with closeUpFade on; otherwise 0 is passed and
  // MakePassConstants writes 0 as well.
  const PassConstants constants =
      MakePassConstants(settings, settings.closeUpFade ? SkinViewScale() : 0.0f, static_cast<D3DFORMAT>(r.format),
                        SssKernel);
  // Stages 1 to 4 stay fixed for both passes; only stage 0 and c1 change between them.
  SavedSetTexture(device, kStageMask, r.diffuse.texture);
  SavedSetTexture(device, kStageAlbedo, r.albedo.texture);
  SavedSetTexture(device, kStageSpecular, r.specular.texture);
  SavedSetTexture(device, kStageScene, r.sceneCopy.texture);
  SavedSetPixelShaderConstantF(device, kParam, &constants.c[0][0], kPassConstantRegisters);

  // Pass one: c1 is still (1, 0, 0, 0) from MakePassConstants; the diffuse target is read at stage
  // 0 and all four channels of the blur target are written.
  SavedSetRenderTarget(device, 0, r.blur.surface);
  device->SetRenderState(D3DRS_COLORWRITEENABLE, kAllColours);
  SavedSetTexture(device, kStageDiffuse, r.diffuse.texture);
  DrawSssQuad(width, height);

  // Pass two: c1 becomes (0, 1, 0, 0) and the blur result is read at stage 0 while drawing into
  // the scene.
  SavedSetPixelShaderConstantF(device, kDir, kSecondDir, 1);
  SavedSetRenderTarget(device, 0, scene);
  device->SetRenderState(D3DRS_COLORWRITEENABLE, kColoursOnly);
  SavedSetTexture(device, kStageDiffuse, r.blur.texture);
  // kModeNoComposite and kModeDepthKept stop after pass one, so the scene keeps what the game
  // drew.
  if (settings.mode != kModeNoComposite && settings.mode != kModeDepthKept) DrawSssQuad(width, height);

  // Every stage is emptied before Restore, so a stage whose texture read failed keeps none of the
  // module's textures.
  for (DWORD stage = 0; stage < kPassSamplers; ++stage) SavedSetTexture(device, stage, nullptr);
  SavedSetRenderTarget(device, 0, scene);
  device->SetDepthStencilSurface(depth);
  saved.Restore(device);
  if (depth != nullptr) depth->Release();
  // PlayPasses owns the reference EndSkinScene took with GetRenderTarget and releases it here.
  scene->Release();
  ClearSssTargets();
  VoriZurState& s = TheVoriZurState();
  // Logs only the first play, with c2.x: the view scale, or 0 without closeUpFade.
  if (s.passesPlayed++ == 0) {
    SkinLog("Premieres passes SSS jouees (%ux%u, echelle de vue %g)", r.width, r.height,
            static_cast<double>(constants.c[kRange][0]));
  }
}

// The game moves render target 0 after skin was drawn: the passes, or the extra targets
// cleared when they cannot or must not be played.
void EndSkinScene(IDirect3DDevice9* device) {
  VoriZurState& s = TheVoriZurState();
  const SkinSettings& settings = CurrentSettings();
  SkinTrace("passes SSS");
  // kModeClearOnly never plays the passes: the extra targets are only unbound and cleared.
  if (settings.mode == kModeClearOnly) {
    UnbindExtraTargets(device);
    ClearSssTargets();
    return;
  }
  // insidePasses keeps SkinSetRenderTarget from starting EndSkinScene again while this runs; it is
  // cleared on every path below.
  s.insidePasses = 1;
  if (Device() != nullptr && !s.sssFailed && settings.enabled && s.sceneTargetKnown) {
    UnbindExtraTargets(device);
    IDirect3DSurface9* scene = nullptr;
    if (FAILED(device->GetRenderTarget(0, &scene))) scene = nullptr;
    // The effect may have been deactivated since the skin draw, or target 0 may not match the
    // resources; then the targets are cleared and the scene reference dropped.
    if (s.active.load() == 0 || scene == nullptr || !MatchesResources(scene)) {
      if (scene != nullptr) scene->Release();
      ClearSssTargets();
    } else {
      PlayPasses(device, scene);
    }
  }
  s.insidePasses = 0;
}

}  // namespace

float ViewScaleOf(float value) {
  const float v = std::fabs(value);
  // Uses the magnitude, so a negative host value scales like its positive counterpart; anything
  // outside the open range (kViewLow, kViewHigh) takes kFarViewScale.
  return v > kViewLow && v < kViewHigh ? kViewNumerator / v : kFarViewScale;
}

float SkinViewScale() { return ViewScaleOf(ReadViewValue()); }

bool MaySubstitute(const SkinSettings& settings, const VoriZurState& state, int row) {
  // Each condition can veto: the setting, the active flag, an earlier refused variant, the game
  // binding its own extra targets, kModeNoVariant, or a row below 0, a shader not recognised as
  // skin.
  return settings.enabled == 1 && state.active.load() != 0 && !state.sssFailed && !state.hostExtraTargets &&
         settings.mode != kModeNoVariant && row >= 0;
}

bool OnSceneTarget(const VoriZurState& state, const D3DSURFACE_DESC& target) {
  // The target must equal the recorded scene target in size and format and be single-sampled;
  // before the scene target is known nothing matches.
  return state.sceneTargetKnown && target.Width == state.sceneTarget.Width &&
         target.Height == state.sceneTarget.Height && target.Format == state.sceneTarget.Format &&
         target.MultiSampleType == D3DMULTISAMPLE_NONE;
}

float ColourCeiling(D3DFORMAT scene) {
  // These 8-bit and 10-bit formats are normalised, so colour cannot pass 1; every other format,
  // float ones included, gets the half-float maximum.
  switch (scene) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_A2R10G10B10:
      return kLowRangeCeiling;
    default:
      return kHalfFloatCeiling;
  }
}

PassConstants MakePassConstants(const SkinSettings& settings, float viewScale, D3DFORMAT scene,
                                const KernelTable& kernel) {
  PassConstants out{};
  // c0: x is 0, y the tap count, z the width, w the skin marker.
  const float param[4] = {0.0f, static_cast<float>(settings.taps), settings.width, kSkinMarker};
  const float dir[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  // c2.x carries the view scale only with closeUpFade on, so callers may pass any value otherwise.
  const float range[4] = {settings.closeUpFade ? viewScale : 0.0f, kFadeStart, kFadeEnd, 0.0f};
  // c3: the colour ceiling of the scene format, the tolerance, and debug as 1 or 0.
  const float limit[4] = {ColourCeiling(scene), settings.tolerance, settings.debug ? 1.0f : 0.0f, 0.0f};
  std::memcpy(out.c[kParam], param, sizeof param);
  std::memcpy(out.c[kDir], dir, sizeof dir);
  std::memcpy(out.c[kRange], range, sizeof range);
  std::memcpy(out.c[kLimit], limit, sizeof limit);
  // The kernel fills the registers from c4 on, as many as KernelTable's size gives.
  std::memcpy(out.c[kKernel], kernel, sizeof kernel);
  return out;
}

HRESULT VESK_STDCALL SkinSetPixelShader(IDirect3DDevice9* device, IDirect3DPixelShader9* shader) {
  int row = kNotSkinShader;
  IDirect3DPixelShader9* variant = nullptr;
  {
    // Scoped to this block so the saved SetPixelShader below leaves its own last error for the
    // host.
    const KeepLastError keep;
    row = RecogniseSkinShader(shader);
    TheVoriZurState().currentRow = row;
    variant = VariantToSet(device, row);
    // Without a variant the game's shader must not write into the extra targets, so they are
    // unbound first.
    if (variant == nullptr) UnbindExtraTargets(device);
  }
  if (variant == nullptr) return SavedSetPixelShader(device, shader);
  const HRESULT result = SavedSetPixelShader(device, variant);
  // Created after the call, so the call's last error survives DrawSkinWithTargets.
  const KeepLastError keep;
  DrawSkinWithTargets(device, row);
  return result;
}

HRESULT VESK_STDCALL SkinSetRenderTarget(IDirect3DDevice9* device, DWORD index, IDirect3DSurface9* surface) {
  {
    const KeepLastError keep;
    if (TracingHostCalls()) TraceSurface("SetRenderTarget", index, surface);
    VoriZurState& s = TheVoriZurState();
    // A non-zero index means the game sets multiple targets itself: binding a surface sets
    // hostExtraTargets, which stops substitution, and binding none clears it.
    if (index != 0) {
      UnbindExtraTargets(device);
      s.hostExtraTargets = surface != nullptr ? 1 : 0;
    } else {
      // Target 0 moving ends the scene the skin was drawn into; insidePasses skips this when the
      // change comes from the passes themselves.
      if (s.skinDrawn && !s.insidePasses) EndSkinScene(device);
      UnbindExtraTargets(device);
      // The next skin shader examines the new target 0 again in ResourcesForRenderTarget.
      s.targetsChecked = 0;
    }
  }
  // Outside the KeepLastError block, so the host sees this call's own last error.
  return SavedSetRenderTarget(device, index, surface);
}

}  // namespace vesk::extra::VoriZUR
