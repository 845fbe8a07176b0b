/*
 * Turns the GenericParts section of a loaded KvSD file into a recipe table. DecodeRecipes walks
 * the 84-byte elements, and DecodeRecipe reads the fixed fields and resolves head and layer block
 * indexes through BlockAt; any fault refuses the whole table. PointsIntoHost then checks every
 * list key and constructor of a decoded recipe against the host bounds, which files the recipe
 * under recipes or under dropped.
 */
#include "maps/crimson_vfx/vfx_recipes.h"

#include <cstring>

namespace TarnMaps::CrimsonVfx {
namespace {

constexpr size_t kLayerAt = 16;
constexpr size_t kLayerBytes = 16;
// The flag byte follows the four layers: 16 + 4 x 16 = 80, with value at 81 and padding at 82 and
// 83.
constexpr size_t kFlagAt = kLayerAt + kRecipeLayers * kLayerBytes;
constexpr size_t kListKeyWordBefore = 4;

// memcpy reads the word whatever the alignment of the file's bytes.
uint32_t U32At(const uint8_t* bytes, size_t at) {
  uint32_t value;
  std::memcpy(&value, bytes + at, sizeof value);
  return value;
}

const vesk::KvSDBloc* BlockAt(const vesk::KvSD& file, uint32_t index) {
  return index < file.Count() ? &file.Blocs()[index] : nullptr;
}

bool DecodeLayer(const vesk::KvSD& file, const uint8_t* at, RecipeLayer* layer) {
  layer->listKey = U32At(at, 0);
  layer->row = U32At(at, 4);
  const uint32_t index = U32At(at, 8);
  layer->count = U32At(at, 12);
  // An unused layer keeps its list key, row and count but no constructors, so PointsIntoHost
  // passes it over.
  if (index == kUnusedLayer) return true;
  const vesk::KvSDBloc* block = BlockAt(file, index);
  // 4 x count in 64 bits: a count of 0x40000000 must not wrap to a size of 0.
  if (block == nullptr || block->elementSize != kConstructorBytes ||
      block->dataSize != uint64_t{kConstructorBytes} * layer->count)
    return false;
  layer->constructors = reinterpret_cast<const uint32_t*>(block->data);
  return true;
}

bool DecodeRecipe(const vesk::KvSD& file, const uint8_t* at, GenericRecipe* recipe) {
  recipe->effectId = U32At(at, 0);
  recipe->words[0] = U32At(at, 4);
  recipe->words[1] = U32At(at, 8);
  const vesk::KvSDBloc* head = BlockAt(file, U32At(at, 12));
  if (head == nullptr || head->dataSize != kRecipeHeadBytes) return false;
  recipe->head = head->data;
  for (uint32_t i = 0; i < kRecipeLayers; ++i) {
    if (!DecodeLayer(file, at + kLayerAt + i * kLayerBytes, &recipe->layers[i])) return false;
  }
  recipe->flag = at[kFlagAt] != 0 ? 1 : 0;
  recipe->value = at[kFlagAt + 1];
  return true;
}

bool PointsIntoHost(const GenericRecipe& recipe, const HostImageBounds& bounds) {
  for (const RecipeLayer& layer : recipe.layers) {
    if (layer.constructors == nullptr || layer.count == 0) continue;
    if (!ListKeyInHostImage(layer.listKey, bounds)) return false;
    for (uint32_t i = 0; i < layer.count; ++i) {
      uint32_t constructor;
      std::memcpy(&constructor, layer.constructors + i, sizeof constructor);
      if (!ConstructorInHostCode(constructor, bounds)) return false;
    }
  }
  return true;
}

}  // namespace

bool ConstructorInHostCode(uint32_t value, const HostImageBounds& bounds) {
  if (value == 0) return true;  // an empty place: the builder skips it
  // Worked in 64 bits: with code in [0x1000, 0x20000), 0xAB1000 gives offset 0x1000 and is
  // accepted; a value below the bias is refused by the first test.
  const uint64_t offset = uint64_t{value} - kHostAddressBias;
  return value >= kHostAddressBias && offset >= bounds.codeBegin && offset < bounds.codeEnd;
}

bool ListKeyInHostImage(uint32_t value, const HostImageBounds& bounds) {
  // The floor keeps the word before the key at offset 0 or above: bias + 4 is the lowest value
  // accepted, covering bytes 0 to 7 of the image.
  if (value < kHostAddressBias + kListKeyWordBefore) return false;
  const uint64_t offset = uint64_t{value} - kHostAddressBias;
  return offset + sizeof(uint32_t) <= bounds.imageSize;
}

std::optional<RecipeTable> DecodeRecipes(const vesk::KvSD& file, const HostImageBounds& bounds) {
  const vesk::KvSDBloc* section = file.Find(kRecipeSection);
  if (section == nullptr || section->elementSize != kRecipeBytes || section->dataSize == 0) return std::nullopt;
  RecipeTable table;
  // A trailing part shorter than 84 bytes is not read.
  const uint32_t count = section->dataSize / kRecipeBytes;
  for (uint32_t i = 0; i < count; ++i) {
    GenericRecipe recipe;
    if (!DecodeRecipe(file, section->data + size_t{i} * kRecipeBytes, &recipe)) return std::nullopt;
    if (PointsIntoHost(recipe, bounds)) {
      table.recipes.push_back(recipe);
    } else {
      table.dropped.push_back(recipe.effectId);
    }
  }
  return table;
}

}  // namespace TarnMaps::CrimsonVfx
