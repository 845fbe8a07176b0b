// Settings files across a reinstall or an update.
#include "installer/engine/settings_merge.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "installer/window/app.h"
#include "installer/window/game_folder.h"
#include "installer/engine/install_log.h"

namespace {

// The profile functions answer this default only when the key is missing, so an empty
// value in the user's file still counts as present.
constexpr wchar_t MissingKey[] = L"\x01";
constexpr size_t KeyCapacity = 512;

bool EndsWithIni(const wchar_t* rel) {
  const size_t n = wcslen(rel);
  return n >= 4 && _wcsicmp(rel + n - 4, L".ini") == 0;
}

bool Listed(const std::vector<std::wstring>& rels, const std::wstring& rel) {
  for (const std::wstring& r : rels)
    if (_wcsicmp(r.c_str(), rel.c_str()) == 0) return true;
  return false;
}

bool ReadHead(const wchar_t* path, std::string* text) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  text->assign(SettingsMergeBytes, '\0');
  DWORD read = 0;
  const bool good = ReadFile(file, text->data(), DWORD(SettingsMergeBytes), &read, nullptr) != 0;
  CloseHandle(file);
  text->resize(good ? read : 0);
  return good;
}

bool ToWide(const char* text, size_t n, wchar_t* out, size_t capacity) {
  if (n == 0) {
    out[0] = 0;
    return true;
  }
  const int w = MultiByteToWideChar(CP_ACP, 0, text, int(n), out, int(capacity - 1));
  if (w <= 0) return false;
  out[w] = 0;
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

struct MergeState {
  const wchar_t* userPath;
  wchar_t section[SettingsSectionMax + 1];
  int written;
};

void MergeLine(MergeState& state, const char* line, size_t n) {
  while (n && (IsBlank(line[n - 1]) || line[n - 1] == '\r')) --n;
  while (n && IsBlank(*line)) ++line, --n;
  if (n == 0) return;
  if (line[0] == '[') {
    state.section[0] = 0;
    const char* close = static_cast<const char*>(memchr(line + 1, ']', n - 1));
    if (close) {
      const size_t length = size_t(close - line - 1);
      const size_t kept = length < SettingsSectionMax ? length : SettingsSectionMax;
      if (!ToWide(line + 1, kept, state.section, SettingsSectionMax + 1)) state.section[0] = 0;
    }
    return;
  }
  if (!state.section[0] || line[0] == ';' || line[0] == '#') return;
  const char* equals = static_cast<const char*>(memchr(line, '=', n));
  if (!equals || equals == line) return;
  size_t keyLength = size_t(equals - line);
  while (keyLength && IsBlank(line[keyLength - 1])) --keyLength;
  const char* value = equals + 1;
  size_t valueLength = n - size_t(value - line);
  while (valueLength && IsBlank(*value)) ++value, --valueLength;
  if (valueLength > SettingsValueMax) valueLength = SettingsValueMax;
  wchar_t key[KeyCapacity];
  wchar_t text[SettingsValueMax + 1];
  if (keyLength == 0 || keyLength >= KeyCapacity || !ToWide(line, keyLength, key, KeyCapacity) ||
      !ToWide(value, valueLength, text, SettingsValueMax + 1))
    return;
  wchar_t current[4];
  GetPrivateProfileStringW(state.section, key, MissingKey, current, 4, state.userPath);
  if (wcscmp(current, MissingKey) != 0) return;
  if (WritePrivateProfileStringW(state.section, key, text, state.userPath)) ++state.written;
}

}  // namespace

int ParkSettingsFile(ParkedSettings& parked, const wchar_t* target) {
  wchar_t keep[InstallerPathCapacity];
  if (parked.count >= ParkedSettings::Capacity || !JoinPath(keep, target, KeepSuffix)) return 0;
  if (!PathExists(target)) return 0;
  if (!MoveFileExW(target, keep, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) return 0;
  wcscpy(parked.targets[parked.count++], target);
  return 1;
}

void PutBackSettingsFiles(ParkedSettings& parked) {
  for (int i = 0; i < parked.count; ++i) {
    wchar_t keep[InstallerPathCapacity];
    if (!JoinPath(keep, parked.targets[i], KeepSuffix)) continue;
    MoveFileExW(keep, parked.targets[i], MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
  }
  parked.count = 0;
}

const wchar_t* UndoKeepingSettings(int* removed) {
  ParkedSettings parked;
  if (CardLogPath[0]) {
    // A settings file the install put over one of the user's (B and F) goes back to the
    // user's own; one the install created stays as the user has made it since.
    const std::vector<std::wstring> backedUp = LoggedRels(CardLogPath, 'B');
    for (const std::wstring& rel : LoggedRels(CardLogPath, 'F')) {
      wchar_t target[InstallerPathCapacity];
      if (EndsWithIni(rel.c_str()) && !Listed(backedUp, rel) && JoinPath(target, GameFolder, rel.c_str()))
        ParkSettingsFile(parked, target);
    }
  }
  const wchar_t* error = UndoInstallLog(removed);
  PutBackSettingsFiles(parked);
  return error;
}

int ResetModOptions(const wchar_t* newPath, const wchar_t* userPath) {
  wchar_t shipped[SettingsValueMax + 1];
  wchar_t current[SettingsValueMax + 1];
  GetPrivateProfileStringW(L"VeskTools", L"ModOptions", MissingKey, shipped, SettingsValueMax + 1, newPath);
  if (wcscmp(shipped, MissingKey) == 0) return 0;
  GetPrivateProfileStringW(L"VeskTools", L"ModOptions", MissingKey, current, SettingsValueMax + 1, userPath);
  if (wcscmp(shipped, current) == 0) return 0;
  return WritePrivateProfileStringW(L"VeskTools", L"ModOptions", shipped, userPath) ? 1 : 0;
}

int MergeMissingSettings(const wchar_t* newPath, const wchar_t* userPath) {
  std::string text;
  if (!ReadHead(newPath, &text)) return 0;
  MergeState state = {userPath, {}, 0};
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    MergeLine(state, text.data() + start, end - start);
    start = end + 1;
  }
  return state.written;
}
