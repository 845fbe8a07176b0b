// Helpers every Tarn-Maps part uses: module lookup by a former part name, settings with
// built-in answers for absent files, the log filter, log and settings paths, and plain
// reads of host memory.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace TarnMaps {

// The ten part file names that once were separate plug-ins.
inline constexpr const char* kFormerPartFiles[10] = {
    "Tarn-Crimson.asi",      "Tarn-Crimson-Audio.asi", "Tarn-Crimson-VFX.asi", "Tarn-DangerZone.asi",
    "Tarn-DNZ-Complete.asi", "Tarn-DNZ-Name.asi",      "Tarn-DNZ-Preview.asi", "Tarn-DNZ-Thumbnail.asi",
    "Tarn-ExtraStages.asi",  "Tarn-RandomStages.asi"};

// This module's own handle for a former part file name (any case); GetModuleHandleA for
// every other name, and for null (the host executable).
HMODULE ModuleHandleFor(const char* name);

struct IniDefault {
  const char* file;
  const char* section;
  const char* key;
  const char* value;
};

// The built-in answers for a settings file that does not exist.
extern const IniDefault BuiltInIniDefaults[41];

// The built-in text for (file name of iniPath, section, key) when all three are given and
// the file at iniPath does not exist; null otherwise. Names compare without case.
const char* BuiltInIniValue(const char* iniPath, const char* section, const char* key);

// GetPrivateProfileIntA, or the built-in text's decimal value (strtol base 10).
int IniInt(const char* section, const char* key, int defaultValue, const char* iniPath);

// GetPrivateProfileStringA, or the built-in text copied with lstrcpynA.
DWORD IniString(const char* section, const char* key, const char* defaultValue, char* buffer, DWORD size,
                const char* iniPath);

inline constexpr size_t kMaskLogHexMax = 1022;

// A copy of text (at most 1022 characters) with long hexadecimal tokens (addresses,
// pointers) replaced by "?", so that logs of different runs compare equal.
std::string MaskLogHex(const char* text);

inline constexpr char kLogFolder[] = "Tarn-Logs";
// A log left in the game folder larger than this is deleted rather than adopted.
inline constexpr uint64_t kAdoptedLogMax = 0x400000;

// The log move-in: makes the game folder's Tarn-Logs folder, adopts (or deletes) a log
// of that name, and its ".old", left in the game folder by an older release, and returns
// the log path to use.
std::string PrepareLog(const std::string& gameFolder, const char* name);

// "scripts\Tarn-Stages\<file>", unless only the game folder holds a file of that name.
std::string PartSettingsPath(const std::string& gameFolder, const char* file);

// Appends text to the file at path, opened and closed for the one write. Every log of the
// plug-in is written through here under one lock: two workers appending at once would
// each seek to the same end, and one line would overwrite the other.
void AppendLogText(const std::string& path, const std::string& text);

// A part's own log: plain lines appended, the file opened and closed for each.
class PartLog {
 public:
  PartLog() = default;
  explicit PartLog(std::string path) : path_(std::move(path)) {}
  // The move-in of the part log named name, then a writer bound to it.
  static PartLog Open(const std::string& gameFolder, const char* name) { return PartLog(PrepareLog(gameFolder, name)); }

  void operator()(const char* text) const;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// True when all count bytes were read; a fault anywhere in the range gives false.
bool ReadHostBytes(uintptr_t address, void* buffer, size_t count);

// A host address as the 32-bit value the host's tables and code hold.
inline uint32_t HostValue(uintptr_t hostBase, uint32_t offset) { return static_cast<uint32_t>(hostBase + offset); }

// True when the bytes at address could be read and equal these.
template <size_t N>
bool HostBytesAre(uintptr_t address, const uint8_t (&bytes)[N]) {
  uint8_t found[N];
  return ReadHostBytes(address, found, N) && std::memcmp(found, bytes, N) == 0;
}

// True when the word at address could be read and equals value.
inline bool HostU32Is(uintptr_t address, uint32_t value) {
  uint32_t found = 0;
  return ReadHostBytes(address, &found, sizeof found) && found == value;
}

inline constexpr size_t kHostTextMax = 128;

// True when the text and its NUL (at most 128 bytes together) stand at address.
bool HostTextEquals(uintptr_t address, const char* text);

}  // namespace TarnMaps
