// Fuzz target: the input as "manifest.json" text, and as one JSON value to skip.
#include <cstdint>
#include <cstring>
#include <string>

#include "installer/recognize/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
  ParseManifest(text.c_str());
  for (int i = 0; i < PackFileCount; ++i)
    if (std::strlen(PackFiles[i].sha256) != 64 || PackFiles[i].size < 0) __builtin_trap();
  FreePackFiles();
  const char* cursor = text.c_str();
  JsonSkipValue(&cursor, 1);
  if (cursor < text.c_str() || cursor > text.c_str() + text.size()) __builtin_trap();
  return 0;
}
