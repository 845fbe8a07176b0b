/*
 * Derives folders from module file names: PluginFolder trims a name already fetched after its last
 * backslash, and GameFolder asks for the executable's own path and trims it the same way.
 */
#include "extra/frame/plugin_paths.h"

#include <cstring>
#include <string_view>

namespace vesk::extra {

std::optional<std::string> PluginFolder(const char* name, DWORD length) {
  if (name == nullptr || length == 0 || length >= kModulePathCapacity) return std::nullopt;
  const std::string_view path(name, length);
  const size_t slash = path.rfind('\\');
  if (slash == std::string_view::npos) return std::nullopt;
  // slash + 1 is the folder's length with its backslash, so a folder of 244 characters is refused.
  if (slash + 1 > kMaxFolderLength) return std::nullopt;
  return std::string(path.substr(0, slash + 1));
}

const char* GameFolder(char (&folder)[MAX_PATH]) {
  const DWORD n = GetModuleFileNameA(nullptr, folder, MAX_PATH);
  // n equal to MAX_PATH means the path was cut, and that case is handled like a failed call.
  char* slash = n != 0 && n < MAX_PATH ? std::strrchr(folder, '\\') : nullptr;
  if (slash == nullptr) {
    folder[0] = '\0';
    return nullptr;
  }
  slash[1] = '\0';
  return folder;
}

}  // namespace vesk::extra
