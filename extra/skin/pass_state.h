// The device state the scattering passes change, saved before them and put back after
// them, so the game goes on drawing with its own state.
#pragma once

#include <d3d9.h>

#include <cstddef>
#include <cstdint>

namespace vesk::extra::VoriZUR {

inline constexpr size_t kPassRenderStates = 12;
inline constexpr D3DRENDERSTATETYPE kPassRenderStateTypes[kPassRenderStates] = {
    D3DRS_ZENABLE,        D3DRS_ZWRITEENABLE,         D3DRS_ALPHABLENDENABLE,     D3DRS_ALPHATESTENABLE,
    D3DRS_CULLMODE,       D3DRS_STENCILENABLE,        D3DRS_SCISSORTESTENABLE,    D3DRS_SRGBWRITEENABLE,
    D3DRS_FOGENABLE,      D3DRS_SEPARATEALPHABLENDENABLE, D3DRS_CLIPPLANEENABLE,  D3DRS_COLORWRITEENABLE,
};
inline constexpr DWORD kPassSamplers = 5;  // stages 0 to 4
inline constexpr size_t kPassSamplerStates = 6;
inline constexpr D3DSAMPLERSTATETYPE kPassSamplerStateTypes[kPassSamplerStates] = {
    D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER, D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_SRGBTEXTURE,
};
inline constexpr UINT kPassPixelConstants = 24;  // c0 to c23
inline constexpr UINT kPassVertexConstants = 1;  // c0
inline constexpr size_t kFloatsPerRegister = 4;

// Every pointer starts null and every item unread, so an item whose read failed is
// neither set back nor released.
struct PassState {
  DWORD renderStates[kPassRenderStates] = {};
  DWORD samplerStates[kPassSamplers][kPassSamplerStates] = {};
  IDirect3DBaseTexture9* textures[kPassSamplers] = {};
  IDirect3DVertexShader9* vertexShader = nullptr;
  IDirect3DPixelShader9* pixelShader = nullptr;
  IDirect3DVertexDeclaration9* declaration = nullptr;  // may be none: then the FVF stands
  DWORD fvf = 0;
  IDirect3DVertexBuffer9* stream0 = nullptr;
  UINT streamOffset = 0;
  UINT streamStride = 0;
  float pixelConstants[kPassPixelConstants][kFloatsPerRegister] = {};
  float vertexConstant[kPassVertexConstants][kFloatsPerRegister] = {};
  D3DVIEWPORT9 viewport{};
  RECT scissor{};
  bool constantsSaved = false;  // both constant reads succeeded

  // Which reads succeeded.
  bool renderStateRead[kPassRenderStates] = {};
  bool samplerStateRead[kPassSamplers][kPassSamplerStates] = {};
  bool textureRead[kPassSamplers] = {};
  bool vertexShaderRead = false;
  bool pixelShaderRead = false;
  bool declarationRead = false;
  bool fvfRead = false;
  bool streamRead = false;
  bool viewportRead = false;
  bool scissorRead = false;

  void Save(IDirect3DDevice9* device);
  // Sets back what Save read, the textures, pixel shader and pixel constants through the
  // methods the module's hooks replaced, and gives back every reference Save took.
  void Restore(IDirect3DDevice9* device);
};

}  // namespace vesk::extra::VoriZUR
