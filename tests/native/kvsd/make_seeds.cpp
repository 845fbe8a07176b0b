// Writes the fuzz target's seed corpus at build time: a few well-formed files and
// near misses, so the fuzzer starts from the format's shape.
#include <cstdio>
#include <string>

#include "kvsd_builder.h"

using namespace vesk::kvsdtest;

namespace {

void Save(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen((dir + "/" + name).c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  const std::string dir = argv[1];
  Save(dir, "one-block", File({{"velo", 4, Bytes(16, 1)}}));
  Save(dir, "three-blocks", File({{"premier", 0, Bytes(20, 3)}, {"vec", 48, Bytes(96, 7)}, {"premier", 0, {}}}));
  Save(dir, "long-name", File({{std::string(63, 'n'), 1, Bytes(3, 9)}}));
  auto trailing = File({{"a", 2, Bytes(4, 0)}});
  trailing.push_back(0);
  Save(dir, "trailing", trailing);
  Save(dir, "header-only", Header(1));
  // The stage pack's DNZ preview: ten camera tracks of 4-byte elements, two per group.
  std::vector<Block> preview;
  for (int group = 0; group < 5; ++group) {
    for (int track = 0; track < 2; ++track) {
      preview.push_back({"Group" + std::to_string(group) + "Track" + std::to_string(track), 4,
                         Bytes(static_cast<size_t>(8 + 4 * track), static_cast<uint8_t>(16 * group))});
    }
  }
  Save(dir, "dnz-preview", File(preview));
  return 0;
}
