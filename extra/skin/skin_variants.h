// The game's six skin pixel shaders: their recognition by size and digest, and the
// variants that write four colour outputs, built once from the game's own bytecode
// through the game's own d3dx9_43.
#pragma once

#include <d3d9.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::extra::VoriZUR {

inline constexpr int kSkinShaderRows = 6;
inline constexpr int kNotSkinShader = -1;

struct SkinShaderRow {
  uint32_t stockSize;
  std::optional<uint64_t> stockDigest;  // FNV-1a-64; empty never matches
  const char* label;
  uint32_t variantSize;
  std::optional<uint64_t> variantDigest;  // FNV-1a-64; empty never matches
};
using SkinShaderRows = std::array<SkinShaderRow, kSkinShaderRows>;

// The rows in use: the game's table, or the one a test put in.
const SkinShaderRows& SkinShaderTable();
// Tests' own rows (null: the game's table again). Clears the map and every row's
// bytecode and variant object.
void SetSkinShaderTableForTest(const SkinShaderRows* rows);

// The shader's row (0 to 5) or -1. Each object is examined once until the map is
// emptied; the map holds no reference on it.
int RecogniseSkinShader(IDirect3DPixelShader9* shader);
// At every device reset: objects the game creates again are examined again.
void ClearSkinShaderMap();
size_t SkinShaderMapSize();

// Releases the variant shader objects; the bytecode they were made from stays.
void ReleaseSkinVariants();

// The buffer D3DX hands its results in.
struct ID3DXBuffer : IUnknown {
  virtual void* STDMETHODCALLTYPE GetBufferPointer() = 0;
  virtual DWORD STDMETHODCALLTYPE GetBufferSize() = 0;
};

// False at once for a null buffer. Otherwise copies what the buffer holds into the
// outputs given (the text up to the first NUL within the size, the bytes whole),
// releases the buffer and tells whether it held a pointer.
bool ReadD3DXBuffer(ID3DXBuffer* buffer, std::string* text, std::vector<uint8_t>* bytes);

// Builds the row's variant bytecode with the game's own d3dx9_43 (never loaded by us)
// and keeps it when it is the expected one; each failure logs its line.
bool BuildSkinVariant(int row);

// The row's variant shader on the device, built and created when missing (the object
// again after every reset); null on failure, its reason logged.
IDirect3DPixelShader9* SkinVariantFor(IDirect3DDevice9* device, int row);

// The first matching bytecode seen for the row; empty until then.
const std::vector<uint8_t>& SkinStockBytecode(int row);

}  // namespace vesk::extra::VoriZUR
