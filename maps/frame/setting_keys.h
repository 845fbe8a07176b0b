// One key of a part's settings file with its one default: the value the part uses whether
// the file is absent or holds no such key.
#pragma once

#include <cstdint>

namespace TarnMaps {

struct IntSettingKey {
  const char* section;
  const char* key;
  int32_t value;
};

struct TextSettingKey {
  const char* section;
  const char* key;
  const char* value;
};

}  // namespace TarnMaps
