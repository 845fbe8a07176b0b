// Writes "GenericParts" recipes for the tests: the 84-byte element as the pack stores
// it, and a whole KvSD image around a list of recipes.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/native/kvsd/kvsd_builder.h"

namespace vesk::recipetest {

using kvsdtest::Block;
using kvsdtest::PutU32;

inline constexpr uint32_t kNoLayer = 0xFFFFFFFF;
// A constructor and a list key inside the supported game (host offset + 0xAB0000).
inline constexpr uint32_t kGoodConstructor = 0xAF2380;
inline constexpr uint32_t kGoodListKey = 0xAB0000 + 0x9C0000;

struct Layer {
  uint32_t listKey = 0;
  uint32_t row = 0;
  uint32_t block = kNoLayer;
  uint32_t count = 0;
};

struct Recipe {
  uint32_t effectId = 0;
  uint32_t words[2] = {0, 0};
  uint32_t head = 1;
  Layer layers[4];
  uint8_t flag = 0;
  uint8_t value = 0;
};

inline std::vector<uint8_t> Element(const Recipe& r) {
  std::vector<uint8_t> out;
  PutU32(out, r.effectId);
  PutU32(out, r.words[0]);
  PutU32(out, r.words[1]);
  PutU32(out, r.head);
  for (const Layer& layer : r.layers) {
    PutU32(out, layer.listKey);
    PutU32(out, layer.row);
    PutU32(out, layer.block);
    PutU32(out, layer.count);
  }
  out.push_back(r.flag);
  out.push_back(r.value);
  out.push_back(0);
  out.push_back(0);
  return out;
}

inline Block Recipes(const std::vector<Recipe>& recipes, uint32_t elementSize = 84) {
  Block block{"GenericParts", elementSize, {}};
  for (const Recipe& r : recipes) {
    const std::vector<uint8_t> e = Element(r);
    block.data.insert(block.data.end(), e.begin(), e.end());
  }
  return block;
}

inline Block Constructors(const std::vector<uint32_t>& values, uint32_t elementSize = 4) {
  Block block{"Constructors", elementSize, {}};
  for (uint32_t v : values) PutU32(block.data, v);
  return block;
}

inline Block Head(size_t bytes = 28) { return {"Head", 0, kvsdtest::Bytes(bytes, 0x40)}; }

}  // namespace vesk::recipetest
