// Where VeskExtra finds its settings and log: beside its own file, under fixed names.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace vesk::extra {

inline constexpr DWORD kModulePathCapacity = MAX_PATH;
// The folder (with its final backslash) must leave room for the fixed file names.
inline constexpr size_t kMaxFolderLength = 243;
inline constexpr char kSettingsFileName[] = "VeskExtra.ini";
inline constexpr char kLogFileName[] = "VeskExtra.log";

// The plug-in's folder including the last backslash, from the GetModuleFileNameA
// result (name, length). None when the name is empty or was cut (length 0 or 260 and
// more), has no backslash, or its folder is longer than kMaxFolderLength.
std::optional<std::string> PluginFolder(const char* name, DWORD length);

// The main executable's folder with its final backslash, in folder; null (and folder
// empty) when it cannot be told.
const char* GameFolder(char (&folder)[MAX_PATH]);

}  // namespace vesk::extra
