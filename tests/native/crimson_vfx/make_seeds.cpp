// Writes the seed corpus of the recipe fuzz target: small KvSD images around
// "GenericParts", well formed and with each rule broken once.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/native/crimson_vfx/recipe_builder.h"

using namespace vesk::recipetest;

namespace {

// Opens in binary mode and returns false if the open, the full write or the close fails; the close
// runs even after a short write, so no handle is left open.
bool Save(const std::string& folder, const char* name, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen((folder + "/" + name).c_str(), "wb");
  if (file == nullptr) return false;
  const bool done = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && done;
}

}  // namespace

// Exits with 2 on a wrong argument count and 1 if any seed failed; each Save is joined as
// "Save(...) && ok" so later seeds are still written after a failure.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  Recipe a;
  a.effectId = 617;
  // Block index 2 is the third block of each File list below, the two-word constructor block, so a
  // count of 2 gives the 8 bytes a layer needs.
  a.layers[0] = {kGoodListKey, 1, 2, 2};
  a.flag = 1;
  Recipe b = a;
  b.effectId = 501;
  b.layers[0].block = 3;
  b.layers[2] = {kGoodListKey + 8, 3, 2, 2};
  Recipe far = a;
  // The key is one short of 0xAB0004, the least key the reader's image check accepts, so this
  // recipe is dropped rather than the file refused.
  far.layers[1] = {0x00AB0003, 0, 2, 2};
  const Block good = Constructors({kGoodConstructor, 0});
  const Block outside = Constructors({0x00401000});
  bool ok = Save(folder, "two-recipes", vesk::kvsdtest::File({Recipes({a, b}), Head(), good, outside}));
  ok = Save(folder, "one-recipe", vesk::kvsdtest::File({Recipes({a}), Head(), good})) && ok;
  ok = Save(folder, "key-outside", vesk::kvsdtest::File({Recipes({far, a}), Head(), good})) && ok;
  // An element size of 80 instead of 84 refuses the whole table.
  ok = Save(folder, "size-80", vesk::kvsdtest::File({Recipes({a}, 80), Head(), good})) && ok;
  // A 27-byte head block refuses the table because each recipe's head must name a block of exactly
  // 28 bytes.
  ok = Save(folder, "head-27", vesk::kvsdtest::File({Recipes({a}), Head(27), good})) && ok;
  ok = Save(folder, "layer-short", vesk::kvsdtest::File({Recipes({a}), Head(), Constructors({1})})) && ok;
  return ok ? 0 : 1;
}
