// libFuzzer target: any byte string read as a KvSD file and, when the container is
// accepted, decoded as "GenericParts" recipes. A reference reader written apart from
// the decoder, straight from the format, must agree on refusal, on every kept recipe's
// fields and pointers, and on the effect ids of the recipes left out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "common/data/kvsd.h"
#include "maps/crimson_vfx/vfx_recipes.h"

namespace {

using TarnMaps::CrimsonVfx::DecodeRecipes;
using TarnMaps::CrimsonVfx::GenericRecipe;
using TarnMaps::CrimsonVfx::HostImageBounds;
using TarnMaps::CrimsonVfx::RecipeTable;

// Bounds are host offsets and stored words carry this bias; with codeBegin 0x1000, for example,
// code words start at 0xAB1000.
constexpr uint64_t kBias = 0xAB0000;

// The constructors pointer aims into the file's own block bytes, or is null when the layer's block
// index is 0xFFFFFFFF.
struct RefLayer {
  uint32_t key, row, count;
  const uint8_t* constructors;
};
struct RefRecipe {
  uint32_t id, w1, w2;
  const uint8_t* head;
  RefLayer layers[4];
  uint8_t flag, value;
};
// Recipes stay in element order; for a dropped recipe only its effect id is kept.
struct RefTable {
  std::vector<RefRecipe> kept;
  std::vector<uint32_t> dropped;
};

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Zero always passes; any other word must fall in the half-open range, whose end is widened to 64
// bits so a large codeEnd cannot wrap.
bool InCode(uint32_t value, const HostImageBounds& b) {
  return value == 0 || (value >= kBias + b.codeBegin && uint64_t{value} < kBias + b.codeEnd);
}

// The key is read with the word before it: both inside the image.
bool KeyInImage(uint32_t key, const HostImageBounds& b) {
  // With imageSize 0x40, keys from 0xAB0004 to 0xAB003C pass.
  return key >= kBias + 4 && uint64_t{key} + 4 <= kBias + b.imageSize;
}

// Uses only the first "GenericParts" block, and a tail shorter than 84 bytes is ignored. A bad
// head or layer index refuses the whole table, while a key or constructor out of range only drops
// that one recipe.
std::optional<RefTable> Reference(const vesk::KvSD& file, const HostImageBounds& bounds) {
  const auto blocks = file.Blocs();
  const vesk::KvSDBloc* parts = nullptr;
  for (const vesk::KvSDBloc& block : blocks) {
    if (std::strcmp(block.name, "GenericParts") == 0) {
      parts = &block;
      break;
    }
  }
  if (parts == nullptr || parts->elementSize != 84 || parts->dataSize == 0) return std::nullopt;
  RefTable table;
  for (uint32_t at = 0; at + 84 <= parts->dataSize; at += 84) {
    const uint8_t* e = parts->data + at;
    RefRecipe r{};
    r.id = Le32(e);
    r.w1 = Le32(e + 4);
    r.w2 = Le32(e + 8);
    const uint32_t head = Le32(e + 12);
    if (head >= blocks.size() || blocks[head].dataSize != 28) return std::nullopt;
    r.head = blocks[head].data;
    bool inside = true;
    for (int l = 0; l < 4; ++l) {
      const uint8_t* p = e + 16 + 16 * l;
      RefLayer& layer = r.layers[l];
      layer.key = Le32(p);
      layer.row = Le32(p + 4);
      const uint32_t index = Le32(p + 8);
      layer.count = Le32(p + 12);
      layer.constructors = nullptr;
      if (index == 0xFFFFFFFF) continue;
      // The product is taken in 64 bits so a huge count cannot wrap and match a small block.
      if (index >= blocks.size() || blocks[index].elementSize != 4 ||
          uint64_t{blocks[index].dataSize} != uint64_t{layer.count} * 4)
        return std::nullopt;
      layer.constructors = blocks[index].data;
      // A layer with no constructors keeps its pointer but never has its key checked.
      if (layer.count == 0) continue;
      if (!KeyInImage(layer.key, bounds)) inside = false;
      for (uint32_t i = 0; i < layer.count; ++i) {
        if (!InCode(Le32(layer.constructors + 4 * i), bounds)) inside = false;
      }
    }
    // Any nonzero flag byte becomes 1.
    r.flag = e[80] ? 1 : 0;
    r.value = e[81];
    if (inside) {
      table.kept.push_back(r);
    } else {
      table.dropped.push_back(r.id);
    }
  }
  return table;
}

// Head and constructor pointers are compared by address, so the decoder must point into the file's
// bytes rather than into copies.
bool Same(const GenericRecipe& got, const RefRecipe& want) {
  if (got.effectId != want.id || got.words[0] != want.w1 || got.words[1] != want.w2 || got.head != want.head ||
      got.flag != want.flag || got.value != want.value)
    return false;
  for (int l = 0; l < 4; ++l) {
    const auto& g = got.layers[l];
    const auto& w = want.layers[l];
    if (g.listKey != w.key || g.row != w.row || g.count != w.count ||
        reinterpret_cast<const uint8_t*>(g.constructors) != w.constructors)
      return false;
  }
  return true;
}

void Check(const vesk::KvSD& file, const HostImageBounds& bounds) {
  const std::optional<RecipeTable> got = DecodeRecipes(file, bounds);
  const std::optional<RefTable> want = Reference(file, bounds);
  if (got.has_value() != want.has_value()) std::abort();
  if (!got) return;
  // The dropped ids must match in order as well as in content.
  if (got->dropped != want->dropped || got->recipes.size() != want->kept.size()) std::abort();
  for (size_t i = 0; i < want->kept.size(); ++i) {
    if (!Same(got->recipes[i], want->kept[i])) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vesk::KvSD file;
  // Input that is not a valid KvSD container is skipped.
  if (!file.Decoder(data, size)) return 0;
  // The supported game's bounds, and a narrow image whose edges random keys can reach.
  Check(file, {0x1000, 0x966000, 0x21F8000});
  Check(file, {0x10, 0x20, 0x40});
  return 0;
}
