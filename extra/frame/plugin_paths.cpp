#include "extra/frame/plugin_paths.h"

#include <string_view>

namespace vesk::extra {

std::optional<std::string> PluginFolder(const char* name, DWORD length) {
  if (name == nullptr || length == 0 || length >= kModulePathCapacity) return std::nullopt;
  const std::string_view path(name, length);
  const size_t slash = path.rfind('\\');
  if (slash == std::string_view::npos) return std::nullopt;
  if (slash + 1 > kMaxFolderLength) return std::nullopt;
  return std::string(path.substr(0, slash + 1));
}

}  // namespace vesk::extra
