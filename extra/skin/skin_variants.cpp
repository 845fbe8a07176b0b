#include "extra/skin/skin_variants.h"

#include <unordered_map>

#include "common/data/hash.h"
#include "extra/skin/vori_zur.h"

namespace vesk::extra::VoriZUR {
namespace {

// The digests of the game's skin shaders and of their variants can only be read from
// the game itself; until then they stay empty and no shader of the game is taken for
// a skin shader.
constexpr std::optional<uint64_t> kStockDigestUnknown;
constexpr std::optional<uint64_t> kVariantDigestUnknown;

constexpr SkinShaderRows kGameSkinShaders = {{
    {5012, kStockDigestUnknown, "ps_d5b400", 3576, kVariantDigestUnknown},
    {5480, kStockDigestUnknown, "ps_d5c850", 3884, kVariantDigestUnknown},
    {5700, kStockDigestUnknown, "ps_d5de70", 4020, kVariantDigestUnknown},
    {6184, kStockDigestUnknown, "ps_d5f570", 4344, kVariantDigestUnknown},
    {6080, kStockDigestUnknown, "ps_d60e50", 4164, kVariantDigestUnknown},
    {6564, kStockDigestUnknown, "ps_d626c0", 4488, kVariantDigestUnknown},
}};

struct VariantRow {
  std::vector<uint8_t> stock;
  std::vector<uint8_t> variant;
  IDirect3DPixelShader9* shader = nullptr;
};

// Render thread only; lives for the process.
struct VariantState {
  const SkinShaderRows* table = &kGameSkinShaders;
  std::array<VariantRow, kSkinShaderRows> rows;
  std::unordered_map<const void*, int> map;
};

VariantState& Variants() {
  static VariantState* const state = new VariantState;
  return *state;
}

int RowOfSize(UINT size) {
  const SkinShaderRows& table = SkinShaderTable();
  for (int row = 0; row < kSkinShaderRows; ++row) {
    if (table[row].stockSize == size) return row;
  }
  return kNotSkinShader;
}

int Examine(IDirect3DPixelShader9* shader) {
  UINT size = 0;
  if (FAILED(shader->GetFunction(nullptr, &size))) return kNotSkinShader;
  const int row = RowOfSize(size);
  if (row == kNotSkinShader) return kNotSkinShader;
  std::vector<uint8_t> bytes(size);
  UINT read = size;
  if (FAILED(shader->GetFunction(bytes.data(), &read)) || read != size) return kNotSkinShader;
  const std::optional<uint64_t>& expected = SkinShaderTable()[row].stockDigest;
  if (!expected || Fnv1a64(bytes.data(), bytes.size()) != *expected) return kNotSkinShader;
  std::vector<uint8_t>& stock = Variants().rows[row].stock;
  if (stock.empty()) stock = std::move(bytes);
  return row;
}

}  // namespace

const SkinShaderRows& SkinShaderTable() { return *Variants().table; }

void SetSkinShaderTableForTest(const SkinShaderRows* rows) {
  VariantState& v = Variants();
  v.table = rows != nullptr ? rows : &kGameSkinShaders;
  v.map.clear();
  for (VariantRow& row : v.rows) {
    if (row.shader != nullptr) row.shader->Release();
    row = VariantRow{};
  }
}

int RecogniseSkinShader(IDirect3DPixelShader9* shader) {
  if (shader == nullptr) return kNotSkinShader;
  VariantState& v = Variants();
  if (const auto found = v.map.find(shader); found != v.map.end()) return found->second;
  const int row = Examine(shader);
  v.map.emplace(shader, row);
  if (row != kNotSkinShader) {
    SkinLog("Shader peau du jeu reconnu : %s (%p)", SkinShaderTable()[row].label, static_cast<void*>(shader));
  }
  return row;
}

void ClearSkinShaderMap() {
  if (!Variants().map.empty()) Variants().map.clear();
}

void ReleaseSkinVariants() {
  for (VariantRow& row : Variants().rows) {
    if (row.shader != nullptr) row.shader->Release();
    row.shader = nullptr;
  }
}

size_t SkinShaderMapSize() { return Variants().map.size(); }

const std::vector<uint8_t>& SkinStockBytecode(int row) { return Variants().rows[row].stock; }

}  // namespace vesk::extra::VoriZUR
