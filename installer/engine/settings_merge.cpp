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
// The copy a merge works on: a temporary file, swept with the others when a run stops.
constexpr wchar_t MergeSuffix[] = L".merge.kvp-tmp";
// Where settings files were parked: the component settings live in the game root and
// "scripts\".
const wchar_t* const KeptSettingsFolders[] = {L"", L"scripts\\"};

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

// [VeskTools] ModOptions of the user's file takes the value of the new file (newPath)
// when the new file has the key and the two differ: 1 when a value was written.
int ResetModOptions(const wchar_t* newPath, const wchar_t* userPath) {
  wchar_t shipped[SettingsValueMax + 1];
  wchar_t current[SettingsValueMax + 1];
  GetPrivateProfileStringW(L"VeskTools", L"ModOptions", MissingKey, shipped, SettingsValueMax + 1, newPath);
  if (wcscmp(shipped, MissingKey) == 0) return 0;
  GetPrivateProfileStringW(L"VeskTools", L"ModOptions", MissingKey, current, SettingsValueMax + 1, userPath);
  if (wcscmp(shipped, current) == 0) return 0;
  return WritePrivateProfileStringW(L"VeskTools", L"ModOptions", shipped, userPath) ? 1 : 0;
}

// Writes into the user's file every key of the new file that it lacks, with its new
// value: the number of keys written.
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

// Format rule of a kept file: the target's name is the kept file's name without its
// suffix.
void PutBackKeptIn(const wchar_t* sub) {
  wchar_t folder[InstallerPathCapacity];
  if (!JoinPath(folder, GameFolder, sub)) return;
  for (const std::wstring& name : GameFilesIn(sub, L"*.kvp-keep")) {
    wchar_t kept[InstallerPathCapacity];
    wchar_t target[InstallerPathCapacity];
    if (name.size() <= wcslen(KeepSuffix) || !JoinPath(kept, folder, name.c_str())) continue;
    wcscpy(target, kept);
    target[wcslen(kept) - wcslen(KeepSuffix)] = 0;
    // The stopped run would have put it back over what its undo left there.
    if (MoveFileExW(kept, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
      JournalStep(JournalMoved);
  }
}

}  // namespace

const wchar_t* UndoKeepingSettings(int* removed, UndoPurpose purpose) {
  *removed = 0;
  std::vector<std::wstring> keep;
  if (CardLogPath[0]) {
    // A settings file the install put over one of the user's (B and F) goes back to the
    // user's own; one the install created stays as the user has made it since.
    const std::vector<std::wstring> backedUp = LoggedRels(CardLogPath, 'B');
    const std::vector<std::wstring> kept = LoggedRels(CardLogPath, 'K');
    for (const std::wstring& rel : LoggedRels(CardLogPath, 'F')) {
      wchar_t target[InstallerPathCapacity];
      if (EndsWithIni(rel.c_str()) && !Listed(backedUp, rel) && !Listed(kept, rel) &&
          JoinPath(target, GameFolder, rel.c_str()) && PathExists(target))
        keep.push_back(rel);
    }
  }
  if (!KeepInLog(keep)) return UndoFailedText;
  return UndoInstallLog(removed, purpose);
}

void PutBackKeptSettings() {
  for (const wchar_t* sub : KeptSettingsFolders) PutBackKeptIn(sub);
}

void UpdateUserSettings(const wchar_t* shippedPath, const wchar_t* userPath, bool resetModOptions, bool addMissing,
                        int* reset, int* added) {
  wchar_t copy[InstallerPathCapacity];
  if (!JoinPath(copy, userPath, MergeSuffix) || !CopyFileW(userPath, copy, FALSE)) return;
  SetFileAttributesW(copy, FILE_ATTRIBUTE_NORMAL);
  JournalStep(JournalSettings);
  const int resetHere = resetModOptions ? ResetModOptions(shippedPath, copy) : 0;
  JournalStep(JournalSettings);
  const int addedHere = addMissing ? MergeMissingSettings(shippedPath, copy) : 0;
  JournalStep(JournalSettings);
  if (resetHere + addedHere == 0 ||
      !MoveFileExW(copy, userPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(copy);
    return;
  }
  JournalStep(JournalSettings);
  *reset += resetHere;
  *added += addedHere;
}
