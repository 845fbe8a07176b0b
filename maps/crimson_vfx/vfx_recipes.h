// The generic effect recipes of the stage pack's CrimsonVFX.kvsd, section "GenericParts".
//
// Format notes (on top of the KvSD container's own checks):
//   "GenericParts" (first block of that exact name): element size 84, data size not 0;
//   element = u32 effect id | u32 word 1 | u32 word 2 | u32 head block index
//             | 4 x layer { u32 list key | u32 row | u32 block index | u32 count }
//             | u8 flag | u8 value | 2 bytes padding
//   The head block index names a block of exactly 28 bytes. A used layer's block
//   (index not 0xFFFFFFFF) has element size 4 and exactly 4 x count bytes of data: the
//   layer's particle constructors. A fault anywhere refuses the whole table.
//   Host addresses (constructors, list keys) are written as host offset + 0xAB0000.
//
// The constructors are later called and the list keys read as host code and data, so a
// recipe is kept only when every constructor lies in the host's code and every list key,
// with the word before it, in the host's image; the others are dropped by effect id.
//
// Plain C++ without Windows headers, so that the native fuzz target builds it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/data/kvsd.h"

namespace TarnMaps::CrimsonVfx {

inline constexpr char kRecipeSection[] = "GenericParts";
inline constexpr uint32_t kRecipeBytes = 84;
inline constexpr uint32_t kRecipeHeadBytes = 28;
inline constexpr uint32_t kRecipeLayers = 4;
inline constexpr uint32_t kUnusedLayer = 0xFFFFFFFF;
inline constexpr uint32_t kConstructorBytes = 4;
// What the part's tables and the pack add to a host offset.
inline constexpr uint32_t kHostAddressBias = 0xAB0000;

struct RecipeLayer {
  uint32_t listKey = 0;
  uint32_t row = 0;
  const uint32_t* constructors = nullptr;  // null for a layer that is not used
  uint32_t count = 0;
};

struct GenericRecipe {
  uint32_t effectId = 0;
  uint32_t words[2] = {};
  const uint8_t* head = nullptr;  // kRecipeHeadBytes bytes
  RecipeLayer layers[kRecipeLayers];
  uint8_t flag = 0;  // 0 or 1
  uint8_t value = 0;
};

// The host offsets a recipe's addresses must fall in: code in [codeBegin, codeEnd),
// data anywhere in [0, imageSize).
struct HostImageBounds {
  uint32_t codeBegin;
  uint32_t codeEnd;
  uint32_t imageSize;
};

struct RecipeTable {
  std::vector<GenericRecipe> recipes;  // file order; pointers into the loaded file
  std::vector<uint32_t> dropped;       // effect ids of the recipes left out, file order
};

// True when value (host offset + bias) is 0 or a constructor in the host's code.
bool ConstructorInHostCode(uint32_t value, const HostImageBounds& bounds);
// True when the list key (host offset + bias) and the word before it lie in the image.
bool ListKeyInHostImage(uint32_t value, const HostImageBounds& bounds);

// The recipes of a loaded file; nothing when the section or a recipe breaks a rule
// above. The table points into file, which must outlive it.
std::optional<RecipeTable> DecodeRecipes(const vesk::KvSD& file, const HostImageBounds& bounds);

}  // namespace TarnMaps::CrimsonVfx
