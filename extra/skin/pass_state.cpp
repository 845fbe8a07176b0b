/*
 * Records the device state the scattering passes overwrite and puts it back afterwards. Save reads
 * each listed render state, sampler state, texture, shader, vertex format, stream 0 source,
 * constant range, viewport and scissor, and marks per item whether the read succeeded. Restore
 * sets back only the marked items, then releases the interface references the device's Get calls
 * added. Calls go in pairs on one object, Save first, since Restore also drops those references.
 */
#include "extra/skin/pass_state.h"

#include "extra/skin/skin_device_calls.h"

namespace vesk::extra::VoriZUR {
namespace {

// Releases a reference the device handed out and nulls the pointer, so a second call does nothing
// and a null pointer never gets Release.
template <typename T>
void ReleaseHeld(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

}  // namespace

void PassState::Save(IDirect3DDevice9* device) {
  for (size_t i = 0; i < kPassRenderStates; ++i) {
    renderStateRead[i] = SUCCEEDED(device->GetRenderState(kPassRenderStateTypes[i], &renderStates[i]));
  }
  for (DWORD stage = 0; stage < kPassSamplers; ++stage) {
    for (size_t i = 0; i < kPassSamplerStates; ++i) {
      samplerStateRead[stage][i] =
          SUCCEEDED(device->GetSamplerState(stage, kPassSamplerStateTypes[i], &samplerStates[stage][i]));
    }
    textureRead[stage] = SUCCEEDED(device->GetTexture(stage, &textures[stage]));
    // A failed read may leave the output untouched, so the pointer is nulled to keep Restore from
    // releasing whatever it held.
    if (!textureRead[stage]) textures[stage] = nullptr;
  }
  vertexShaderRead = SUCCEEDED(device->GetVertexShader(&vertexShader));
  if (!vertexShaderRead) vertexShader = nullptr;
  pixelShaderRead = SUCCEEDED(device->GetPixelShader(&pixelShader));
  if (!pixelShaderRead) pixelShader = nullptr;
  declarationRead = SUCCEEDED(device->GetVertexDeclaration(&declaration));
  if (!declarationRead) declaration = nullptr;
  fvfRead = SUCCEEDED(device->GetFVF(&fvf));
  streamRead = SUCCEEDED(device->GetStreamSource(0, &stream0, &streamOffset, &streamStride));
  if (!streamRead) stream0 = nullptr;
  // The && means the vertex constant is read only when the pixel read succeeded; either failure
  // leaves both ranges unrestored.
  constantsSaved = SUCCEEDED(device->GetPixelShaderConstantF(0, &pixelConstants[0][0], kPassPixelConstants)) &&
                   SUCCEEDED(device->GetVertexShaderConstantF(0, &vertexConstant[0][0], kPassVertexConstants));
  viewportRead = SUCCEEDED(device->GetViewport(&viewport));
  scissorRead = SUCCEEDED(device->GetScissorRect(&scissor));
}

void PassState::Restore(IDirect3DDevice9* device) {
  for (size_t i = 0; i < kPassRenderStates; ++i) {
    if (renderStateRead[i]) device->SetRenderState(kPassRenderStateTypes[i], renderStates[i]);
  }
  for (DWORD stage = 0; stage < kPassSamplers; ++stage) {
    for (size_t i = 0; i < kPassSamplerStates; ++i) {
      if (samplerStateRead[stage][i]) device->SetSamplerState(stage, kPassSamplerStateTypes[i], samplerStates[stage][i]);
    }
    if (textureRead[stage]) SavedSetTexture(device, stage, textures[stage]);
    // Runs even when the read failed, which does nothing then because Save left that pointer null.
    ReleaseHeld(textures[stage]);
  }
  if (vertexShaderRead) device->SetVertexShader(vertexShader);
  if (pixelShaderRead) SavedSetPixelShader(device, pixelShader);
  // A declaration wins; the FVF is set only when no declaration was read or the device had none
  // bound.
  if (declarationRead && declaration != nullptr) {
    device->SetVertexDeclaration(declaration);
  } else if (fvfRead) {
    device->SetFVF(fvf);
  }
  if (streamRead) device->SetStreamSource(0, stream0, streamOffset, streamStride);
  if (constantsSaved) {
    SavedSetPixelShaderConstantF(device, 0, &pixelConstants[0][0], kPassPixelConstants);
    device->SetVertexShaderConstantF(0, &vertexConstant[0][0], kPassVertexConstants);
  }
  if (viewportRead) device->SetViewport(&viewport);
  if (scissorRead) device->SetScissorRect(&scissor);
  ReleaseHeld(vertexShader);
  ReleaseHeld(pixelShader);
  ReleaseHeld(declaration);
  ReleaseHeld(stream0);
}

}  // namespace vesk::extra::VoriZUR
