/*
 * Shared helpers for the parts: module lookup that maps former plug-in file names to this module,
 * settings reads that fall back to a built-in table when the settings file is missing, log path
 * preparation and appending, a filter that masks hex-looking tokens in log text, and guarded reads
 * of host memory. IniInt and IniString ask BuiltInIniValue first and reach the Windows profile API
 * only when it gives null, so an existing file always wins over the table. PartLog::Open runs
 * PrepareLog once and binds the writer to the path it returns; every write then goes through
 * AppendLogText's one process-wide lock.
 */
#include "maps/frame/part_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/memory/guarded.h"
#include "maps/frame/frame.h"

namespace TarnMaps {
namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (AsciiLower(*a) != AsciiLower(*b)) return false;
  }
  // Equal only when both strings end together: "abc" against "abcd" stops at the first NUL and
  // fails here.
  return *a == *b;
}

bool IsAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHexLetter(char c) { return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || IsHexLetter(c); }

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A log in the game folder is adopted once: too big, or a newer one already in
// Tarn-Logs, and it is deleted instead.
void MoveIn(const std::string& from, const std::string& to) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(from.c_str(), GetFileExInfoStandard, &data)) return;
  // The size spans two words: any high word makes it too big; otherwise the low word is compared
  // with kAdoptedLogMax.
  const bool tooBig = data.nFileSizeHigh != 0 || data.nFileSizeLow > kAdoptedLogMax;
  if (tooBig || Exists(to)) {
    DeleteFileA(from.c_str());
    return;
  }
  // MOVEFILE_COPY_ALLOWED lets the move cross volumes by copying and then deleting the source.
  MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED);
}

}  // namespace

HMODULE ModuleHandleFor(const char* name) {
  if (name != nullptr) {
    // Any former name, in any case, returns this module's handle, so a lookup of an old plug-in by
    // name finds the merged one; "tarn-crimson.asi" matches.
    for (const char* former : kFormerPartFiles) {
      if (EqualsNoCase(name, former)) return Plugin().module;
    }
  }
  // Null also reaches here and yields the host executable's handle.
  return GetModuleHandleA(name);
}

// Read only by BuiltInIniValue, which returns the first row whose file, section and key all match,
// so a later duplicate row would never be used.
const IniDefault BuiltInIniDefaults[41] = {
    {"Tarn-Crimson-VFX.ini", "Generic", "AmbientPercent", "75"},
    {"Tarn-Crimson-VFX.ini", "Generic", "SkipRows", "38601,61702,72202,22902,29502"},
    {"Tarn-Crimson-VFX.ini", "Sparks", "SparkTrail", "0"},
    {"Tarn-Crimson-VFX.ini", "Explosion", "BatchAndTrails", "0"},
    {"Tarn-Crimson-VFX.ini", "Wall", "ImpactDZ", "-1"},
    {"Tarn-Crimson-VFX.ini", "Performance", "MappedPixelUploads", "0"},
    {"Tarn-DNZ-Complete.ini", "DangerZoneSound", "Mix", "Original"},
    {"Tarn-DangerZone.ini", "DangerZone", "Profile", "7"},
    {"Tarn-ExtraStages.ini", "Stages", "FIREWORKS", "1"},
    {"Tarn-ExtraStages.ini", "Stages", "AZUCHI1", "1"},
    {"Tarn-ExtraStages.ini", "Stages", "AZUCHI2", "1"},
    {"Tarn-ExtraStages.ini", "Stages", "TITAN", "1"},
    {"Tarn-ExtraStages.ini", "Menu", "Tiles", "0"},
    {"Tarn-ExtraStages.ini", "Log", "Enabled", "0"},
    {"Tarn-ExtraStages.ini", "Gimmicks", "Console_Audio", "1"},
    {"Tarn-ExtraStages.ini", "Gimmicks", "AZUCHI1_Solid", "1"},
    {"Tarn-ExtraStages.ini", "Gimmicks", "AZUCHI1_Lower", "1"},
    {"Tarn-ExtraStages.ini", "Gimmicks", "AZUCHI1_Fall", "1"},
    {"Tarn-ExtraStages.ini", "Gimmicks", "AZUCHI1_TextureEffects", "1"},
    {"Tarn-ExtraStages.ini", "Gimmicks", "AZUCHI1_AdditionalEffects", "1"},
    {"Tarn-ExtraStages.ini", "Gimmicks", "AZUCHI2_Roof", "1"},
    {"Tarn-ExtraStages.ini", "Gimmicks", "AZUCHI2_Blossoms", "1"},
    {"Tarn-ExtraStages.ini", "Gimmicks", "AZUCHI2_Torches", "1"},
    {"Tarn-ExtraStages.ini", "Gimmicks", "AZUCHI2_TorchGeom", "0"},
    {"Tarn-ExtraStages.ini", "Gimmicks", "AZUCHI2_PetalGeometry", "1"},
    {"Tarn-ExtraStages.ini", "Gimmicks", "AZUCHI2_PetalSpots", "3"},
    {"Tarn-ExtraStages.ini", "Gimmicks", "AZUCHI2_PetalPeriod", "6000"},
    {"Tarn-ExtraStages.ini", "Gimmicks", "AZUCHI2_FieldZ", "12.5"},
    {"Tarn-ExtraStages.ini", "Gimmicks", "AZUCHI2_FieldX", "0"},
    {"Tarn-ExtraStages.ini", "Gimmicks", "AZUCHI2_FieldSide", "30"},
    {"Tarn-ExtraStages.ini", "Gimmicks", "AZUCHI2_Tiles", "1"},
    {"Tarn-ExtraStages.ini", "Gimmicks", "AZUCHI2_Fall", "1"},
    {"Tarn-ExtraStages.ini", "Gimmicks", "AZUCHI2_Sounds", "1"},
    {"Tarn-ExtraStages.ini", "Gimmicks", "FIREWORKS_Solid", "1"},
    {"Tarn-ExtraStages.ini", "Gimmicks", "FIREWORKS_Effects", "1"},
    {"Tarn-ExtraStages.ini", "Gimmicks", "FIREWORKS_Anims", "1"},
    {"Tarn-ExtraStages.ini", "Gimmicks", "FIREWORKS_AmbientResearch", "1"},
    {"Tarn-ExtraStages.ini", "Gimmicks", "TITAN_Wagon", "1"},
    {"Tarn-ExtraStages.ini", "Gimmicks", "TITAN_SceneCommands", "1"},
    {"Tarn-ExtraStages.ini", "Gimmicks", "TITAN_TextureEffects", "1"},
    {"Tarn-ExtraStages.ini", "Gimmicks", "TITAN_AdditionalEffects", "1"},
};

const char* BuiltInIniValue(const char* iniPath, const char* section, const char* key) {
  if (iniPath == nullptr || section == nullptr || key == nullptr) return nullptr;
  // Any existing path, even a directory, turns the built-in answers off; a key missing from an
  // existing file then falls to the caller's default.
  if (GetFileAttributesA(iniPath) != INVALID_FILE_ATTRIBUTES) return nullptr;
  const char* fileName = iniPath;
  // Keeps the text after the last backslash or slash, e.g.
  // "C:\g\scripts\Tarn-Stages\Tarn-DangerZone.ini" becomes "Tarn-DangerZone.ini"; a path without a
  // separator is used whole.
  for (const char* c = iniPath; *c != '\0'; ++c) {
    if (*c == '\\' || *c == '/') fileName = c + 1;
  }
  for (const IniDefault& row : BuiltInIniDefaults) {
    if (EqualsNoCase(fileName, row.file) && EqualsNoCase(section, row.section) && EqualsNoCase(key, row.key)) {
      return row.value;
    }
  }
  return nullptr;
}

int IniInt(const char* section, const char* key, int defaultValue, const char* iniPath) {
  if (const char* text = BuiltInIniValue(iniPath, section, key)) {
    // Base 10 up to the first non-digit: "12.5" gives 12, "-1" gives -1.
    return static_cast<int>(std::strtol(text, nullptr, 10));
  }
  return static_cast<int>(GetPrivateProfileIntA(section, key, defaultValue, iniPath));
}

DWORD IniString(const char* section, const char* key, const char* defaultValue, char* buffer, DWORD size,
                const char* iniPath) {
  if (const char* text = BuiltInIniValue(iniPath, section, key)) {
    // A null buffer or zero size copies nothing and returns 0.
    if (buffer == nullptr || size == 0) return 0;
    lstrcpynA(buffer, text, static_cast<int>(size));
    // lstrcpynA keeps at most size-1 characters plus the NUL, so this is the length of a possibly
    // cut copy: size 4 with "6000" returns 3.
    return static_cast<DWORD>(std::strlen(buffer));
  }
  return GetPrivateProfileStringA(section, key, defaultValue, buffer, size, iniPath);
}

// A token starts after a character that is not a letter or digit: an optional "0x"
// then hexadecimal digits. More than 7 digits, or at least 6 with the prefix or a
// letter a-f, and not followed by a letter or digit: the whole token becomes "?".
std::string MaskLogHex(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  size_t i = 0;
  // The output never grows past kMaskLogHexMax characters, a "?" counting as one; input beyond
  // that is dropped.
  while (text[i] != '\0' && out.size() < kMaskLogHexMax) {
    // Only at a token start: after a letter or digit a hex run belongs to a word and is copied as
    // it stands.
    if (i == 0 || !IsAlnum(text[i - 1])) {
      size_t j = i;
      // Reading text[j + 1] stays inside the string because text[j] is '0', not the NUL.
      const bool prefix = text[j] == '0' && (text[j + 1] == 'x' || text[j + 1] == 'X');
      if (prefix) j += 2;
      const size_t digitsStart = j;
      bool hasLetter = false;
      while (IsHexDigit(text[j])) hasLetter |= IsHexLetter(text[j++]);
      const size_t digits = j - digitsStart;
      // E.g. "0x00401000" (8 digits) and "00ab12" (6 with a letter) are masked; "123456" (6 plain
      // digits) and "0x1234" (4) are kept.
      const bool looksHex = digits > 7 || (digits >= 6 && (prefix || hasLetter));
      // A run that goes on into another letter or digit, such as "deadbeefz", is kept whole: its
      // characters are then copied one by one, and none of its inner positions is a token start.
      if (looksHex && !IsAlnum(text[j])) {
        out += '?';
        i = j;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

std::string PrepareLog(const std::string& gameFolder, const char* name) {
  const std::string folder = gameFolder + kLogFolder;
  // The result is ignored: an existing folder makes it fail, so IsDirectory below decides.
  CreateDirectoryA(folder.c_str(), nullptr);
  // Without the folder the log stays in the game folder and nothing is moved.
  if (!IsDirectory(folder)) return gameFolder + name;
  const std::string logPath = folder + "\\" + name;
  const std::string left = gameFolder + name;
  MoveIn(left, logPath);
  // The ".old" companion is adopted or deleted on its own test, whatever happened to the main log.
  MoveIn(left + ".old", logPath + ".old");
  return logPath;
}

std::string PartSettingsPath(const std::string& gameFolder, const char* file) {
  const std::string stages = gameFolder + "scripts\\Tarn-Stages\\" + file;
  const std::string beside = gameFolder + file;
  // The Tarn-Stages path wins unless only the game folder has the file; when neither exists the
  // Tarn-Stages path is returned, and the built-in answers key on its file name.
  if (!Exists(stages) && Exists(beside)) return beside;
  return stages;
}

void AppendLogText(const std::string& path, const std::string& text) {
  // A slim lock has nothing to destroy, so a worker still logging while the process
  // ends finds it whole.
  static SRWLOCK lock = SRWLOCK_INIT;
  AcquireSRWLockExclusive(&lock);
  // Binary append writes the bytes unchanged, without CRLF translation; a failed open drops the
  // text.
  if (std::FILE* file = std::fopen(path.c_str(), "ab")) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  ReleaseSRWLockExclusive(&lock);
}

void PartLog::operator()(const char* text) const {
  // A default-constructed log has an empty path and writes nothing.
  if (path_.empty() || text == nullptr) return;
  AppendLogText(path_, std::string(text) + "\n");
}

// The shared guarded read rather than ReadProcessMemory: wine answers a read of a
// reserved page of the own process with success, the guarded copy faults as Windows does.
bool ReadHostBytes(uintptr_t address, void* buffer, size_t count) {
  if (buffer == nullptr) return false;
  // A zero count succeeds without touching address.
  return count == 0 || vesk::GuardedRead(buffer, address, count);
}

bool HostTextEquals(uintptr_t address, const char* text) {
  if (text == nullptr) return false;
  const size_t length = std::strlen(text) + 1;
  // The length counts the NUL, so the text may hold at most 127 characters; a longer one gives
  // false without any read.
  if (length > kHostTextMax) return false;
  char found[kHostTextMax];
  return ReadHostBytes(address, found, length) && std::memcmp(found, text, length) == 0;
}

}  // namespace TarnMaps
