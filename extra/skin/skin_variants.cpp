/*
 * Recognises the game's skin pixel shaders and builds, once per row, a variant bytecode from the
 * recognised shader's own bytes. RecogniseSkinShader caches, per shader object, the row that
 * Examine finds. Examine matches first on the size GetFunction reports and then on the FNV-1a-64
 * digest of the bytes, and keeps the first matching bytecode as the row's stock. BuildSkinVariant
 * disassembles that stock through the d3dx9_43 already in the process, rewrites the text with
 * EditSkinShaderText, assembles it, and keeps the result only when its size and digest equal the
 * row's. SkinVariantFor creates the device object from that bytecode on demand; at a reset,
 * ReleaseSkinVariants and ClearSkinShaderMap drop the objects and the map while the bytecode
 * stays.
 */
#include "extra/skin/skin_variants.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "common/data/hash.h"
#include "extra/skin/skin_variant_rules.h"
#include "extra/skin/vori_zur.h"

namespace vesk::extra::VoriZUR {
namespace {

// The digests of the game's skin shaders and of their variants can only be read from
// the game itself; until then they stay empty and no shader of the game is taken for
// a skin shader.
constexpr std::optional<uint64_t> kStockDigestUnknown;
constexpr std::optional<uint64_t> kVariantDigestUnknown;

constexpr char kD3dx[] = "d3dx9_43.dll";
constexpr BOOL kNoColourCode = FALSE;
constexpr DWORD kNoAssembleFlags = 0;

using DisassembleFn = HRESULT(WINAPI*)(const DWORD* shader, BOOL colourCode, const char* comments,
                                        ID3DXBuffer** disassembly);
using AssembleFn = HRESULT(WINAPI*)(const char* source, UINT length, const void* defines, void* include, DWORD flags,
                                     ID3DXBuffer** shader, ID3DXBuffer** errors);

// Columns are stock size, stock digest, label, variant size and variant digest. RowOfSize takes
// the first row whose stock size matches, so a row is only reachable while its size differs from
// every earlier row's.
constexpr SkinShaderRows kGameSkinShaders = {{
    {5012, kStockDigestUnknown, "ps_d5b400", 3576, kVariantDigestUnknown},
    {5480, kStockDigestUnknown, "ps_d5c850", 3884, kVariantDigestUnknown},
    {5700, kStockDigestUnknown, "ps_d5de70", 4020, kVariantDigestUnknown},
    {6184, kStockDigestUnknown, "ps_d5f570", 4344, kVariantDigestUnknown},
    {6080, kStockDigestUnknown, "ps_d60e50", 4164, kVariantDigestUnknown},
    {6564, kStockDigestUnknown, "ps_d626c0", 4488, kVariantDigestUnknown},
}};

// The stock bytes come from Examine and the variant bytes from BuildSkinVariant. The shader holds
// one reference, which only ReleaseSkinVariants or SetSkinShaderTableForTest gives back.
struct VariantRow {
  std::vector<uint8_t> stock;
  std::vector<uint8_t> variant;
  IDirect3DPixelShader9* shader = nullptr;
};

// Render thread only; lives for the process.
struct VariantState {
  // Never null: SetSkinShaderTableForTest falls back to the game's table.
  const SkinShaderRows* table = &kGameSkinShaders;
  std::array<VariantRow, kSkinShaderRows> rows;
  // Keyed by the object's address, with kNotSkinShader results cached too, so each non-skin shader
  // is read once. Since no reference is held, the map must be emptied whenever the game may create
  // its objects again.
  std::unordered_map<const void*, int> map;
};

// Allocated once and never destroyed, so no static destructor runs under a late caller.
VariantState& Variants() {
  static VariantState* const state = new VariantState;
  return *state;
}

// Linear search over the table in use. For example, a size of 5700 returns row 2 and a size of
// 5000 returns -1.
int RowOfSize(UINT size) {
  const SkinShaderRows& table = SkinShaderTable();
  for (int row = 0; row < kSkinShaderRows; ++row) {
    if (table[row].stockSize == size) return row;
  }
  return kNotSkinShader;
}

// The first GetFunction call, with a null buffer, only reports the size, so the bytes of a shader
// are read only when its size names a row. The read must fill exactly that size, and an empty
// digest rejects it.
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
  // Only the first match is stored; a later match has the same digest.
  if (stock.empty()) stock = std::move(bytes);
  return row;
}

bool Refuse(const char* format, const char* label) {
  SkinLog(format, label);
  return false;
}

}  // namespace

// Every non-null buffer is released here, so callers must not release it again. The text stops at
// the first NUL, so a terminating NUL is not copied.
bool ReadD3DXBuffer(ID3DXBuffer* buffer, std::string* text, std::vector<uint8_t>* bytes) {
  if (buffer == nullptr) return false;
  const auto* pointer = static_cast<const uint8_t*>(buffer->GetBufferPointer());
  const DWORD size = buffer->GetBufferSize();
  if (pointer != nullptr) {
    if (text != nullptr) {
      const void* nul = std::memchr(pointer, 0, size);
      const size_t length = nul != nullptr ? static_cast<const uint8_t*>(nul) - pointer : size;
      text->assign(reinterpret_cast<const char*>(pointer), length);
    }
    if (bytes != nullptr) bytes->assign(pointer, pointer + size);
  }
  buffer->Release();
  return pointer != nullptr;
}

bool BuildSkinVariant(int row) {
  const SkinShaderRow& entry = SkinShaderTable()[row];
  VariantRow& state = Variants().rows[row];
  // GetModuleHandleA only finds an already loaded DLL and takes no reference, so nothing is loaded
  // or freed here.
  const HMODULE d3dx = GetModuleHandleA(kD3dx);
  const auto disassemble =
      d3dx != nullptr ? reinterpret_cast<DisassembleFn>(GetProcAddress(d3dx, "D3DXDisassembleShader")) : nullptr;
  const auto assemble =
      d3dx != nullptr ? reinterpret_cast<AssembleFn>(GetProcAddress(d3dx, "D3DXAssembleShader")) : nullptr;
  if (disassemble == nullptr || assemble == nullptr || state.stock.empty()) {
    return Refuse("Variante %s : d3dx9_43 ou shader d'origine absent", entry.label);
  }
  ID3DXBuffer* listing = nullptr;
  std::string text;
  const HRESULT disassembled =
      disassemble(reinterpret_cast<const DWORD*>(state.stock.data()), kNoColourCode, nullptr, &listing);
  if (FAILED(disassembled)) {
    // A buffer handed back with a failure is released here, because ReadD3DXBuffer is not reached
    // on this path.
    if (listing != nullptr) listing->Release();
    return Refuse("Variante %s : desassemblage refuse", entry.label);
  }
  if (!ReadD3DXBuffer(listing, &text, nullptr)) return Refuse("Variante %s : desassemblage refuse", entry.label);
  std::string source, failure;
  if (!EditSkinShaderText(text, entry.label, source, failure)) {
    SkinLog("%s", failure.c_str());
    return false;
  }
  ID3DXBuffer* shader = nullptr;
  ID3DXBuffer* errors = nullptr;
  const HRESULT assembled = assemble(source.c_str(), static_cast<UINT>(source.size()), nullptr, nullptr,
                                     kNoAssembleFlags, &shader, &errors);
  // The assembler's error text is only released, never read.
  ReadD3DXBuffer(errors, nullptr, nullptr);
  std::vector<uint8_t> bytes;
  if (FAILED(assembled)) {
    if (shader != nullptr) shader->Release();
    return Refuse("Variante %s : assemblage refuse", entry.label);
  }
  if (!ReadD3DXBuffer(shader, nullptr, &bytes)) return Refuse("Variante %s : assemblage refuse", entry.label);
  const auto size = static_cast<unsigned>(bytes.size());
  // Both the size and the digest must equal the row's. With an empty variant digest the result is
  // always rejected, the variant stays empty, and each later SkinVariantFor call builds and logs
  // again.
  if (size != entry.variantSize || !entry.variantDigest || Fnv1a64(bytes.data(), bytes.size()) != *entry.variantDigest) {
    SkinLog("Variante %s : resultat different de la reference (%u octets) ; SSS inactif", entry.label, size);
    return false;
  }
  state.variant = std::move(bytes);
  SkinLog("Variante %s fabriquee (%u octets, identique a la reference)", entry.label, size);
  return true;
}

// The row must be 0 to 5, since it is not checked. After a reset only the object is created again,
// because the bytecode is kept. A failed CreatePixelShader leaves the pointer null, so the next
// call tries again.
IDirect3DPixelShader9* SkinVariantFor(IDirect3DDevice9* device, int row) {
  VariantRow& state = Variants().rows[row];
  if (state.variant.empty() && !BuildSkinVariant(row)) return nullptr;
  if (state.shader == nullptr &&
      FAILED(device->CreatePixelShader(reinterpret_cast<const DWORD*>(state.variant.data()), &state.shader))) {
    state.shader = nullptr;
  }
  return state.shader;
}

const SkinShaderRows& SkinShaderTable() { return *Variants().table; }

// Releases each object and empties each row, so bytecode matched under one table is never used
// with another.
void SetSkinShaderTableForTest(const SkinShaderRows* rows) {
  VariantState& v = Variants();
  v.table = rows != nullptr ? rows : &kGameSkinShaders;
  v.map.clear();
  for (VariantRow& row : v.rows) {
    if (row.shader != nullptr) row.shader->Release();
    row = VariantRow{};
  }
}

// Null is never cached. Only a match is logged, and only at its first sight.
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

// Only the objects go; stock and variant bytecode stay for SkinVariantFor to reuse.
void ReleaseSkinVariants() {
  for (VariantRow& row : Variants().rows) {
    if (row.shader != nullptr) row.shader->Release();
    row.shader = nullptr;
  }
}

size_t SkinShaderMapSize() { return Variants().map.size(); }

// The row must be 0 to 5, since it is not checked.
const std::vector<uint8_t>& SkinStockBytecode(int row) { return Variants().rows[row].stock; }

}  // namespace vesk::extra::VoriZUR
