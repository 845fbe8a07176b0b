/*
 * Picks the settings file the Controls window edits by probing the game folder for the older
 * plug-in and for marker strings inside the core plug-in, reads the gamepad, layout and key values
 * from a Profile into ControlsValues, and writes them back section by section. Save goes through
 * ReplaceSettingsFile: the values are written into a temp copy, which then replaces the file in
 * one move, so a failed write leaves the file untouched. SettingsStatusText turns a
 * SettingsFileChoice into the status line, and GameIsRunning scans the process list for the game's
 * executable.
 */
#include "installer/controls/settings/controls_file.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cwchar>

#include "installer/controls/settings/wide_profile.h"
#include "installer/controls/settings/wide_text.h"
#include "installer/engine/install_log.h"
#include "installer/window/app.h"
#include "installer/window/game_folder.h"

using namespace vesk::controls;

namespace {

constexpr wchar_t OlderPluginFile[] = L"scripts\\Tarn-Gamepad.asi";
constexpr wchar_t OlderSettingsFile[] = L"scripts\\Tarn-Gamepad.ini";
constexpr wchar_t CorePluginFile[] = L"VeskTools.asi";
constexpr wchar_t CoreSettingsFile[] = L"VeskTools.ini";
// Plain strings of the core plug-in: it has the Gamepad module, it honours IgnoreDevices.
constexpr char GamepadModuleMark[] = "SplitTriggers";
constexpr char IgnoreDevicesMark[] = "IgnoreDevices";
constexpr wchar_t GameProcessName[] = L"game.exe";
constexpr wchar_t ScriptsFolderPart[] = L"\\scripts\\";

// 64 << 20 is 67,108,864 bytes. A file of that size or more is never read, so FileContainsBytes
// answers 0 for it, and any smaller size fits the DWORD that ReadFile takes.
constexpr LONGLONG ScannedFileLimit = 64ll << 20;
constexpr size_t UnknownKeyNoticeMax = 199;
constexpr size_t StatusTextMax = 600;

// An empty result means the joined path did not fit. Exists treats it as absent, and
// ChooseSettingsFile turns it into SettingsPathTooLongNotice.
std::wstring InFolder(const wchar_t* folder, const wchar_t* name) {
  wchar_t path[InstallerPathCapacity];
  return JoinPath(path, folder, name) ? path : L"";
}

bool Exists(const std::wstring& path) { return !path.empty() && PathExists(path.c_str()); }

// Only an unknown key or two actions sharing a key give a notice; every other status gives an
// empty one, which the status line then leaves out.
std::wstring ActionNotice(const ActionKeysRead& read) {
  if (read.status == ActionKeysRead::kUnknownKey)
    return Formatted(UnknownKeyNoticeMax, L"Unknown key \"%ls\" for %ls: the game keys are shown.",
                     Widened(read.unknownValue).c_str(), Widened(kKeyboardActions[read.unknownAction].label).c_str());
  if (read.status == ActionKeysRead::kTwoOnOneKey)
    return L"Two actions use the same key in the saved settings: the game keys are shown.";
  return L"";
}

}  // namespace

ControlsRead ReadControlsValues(Profile& profile, const KeyboardLayout& layout) {
  ControlsRead read;
  ControlsValues& values = read.values;
  GamepadText gamepad = ReadGamepadText(profile);
  values.switches = gamepad.switches;
  values.xboxLayout = std::move(gamepad.xboxLayout);
  values.sonyLayout = std::move(gamepad.sonyLayout);
  values.ignoreDevices = std::move(gamepad.ignoreDevices);
  values.layouts = ReadLayoutRows(profile);

  const MenuKeysRead menu = ReadMenuKeys(profile, layout, HashNumber::kDecimalOrHex);
  values.keys[kConfirm] = menu.confirm;
  values.keys[kCancel] = menu.cancel;
  const ActionKeysRead actions = ReadActionKeys(profile, layout, HashNumber::kDecimalOrHex);
  // Every action key is copied whatever the status. When the status is bad, these are the keys
  // ReadActionKeys gave back, and the notice tells why.
  for (int action = 0; action < kActionCount; ++action) values.keys[action] = actions.keys[action];
  read.notice = ActionNotice(actions);
  return read;
}

// && stops at the first failed section: a failed [Gamepad] write leaves [Keyboard] and
// [GamepadLayouts] unwritten.
bool WriteControlsValues(Profile& profile, const ControlsValues& values, const KeyboardLayout& layout) {
  return WriteGamepad(profile, values.switches, values.ignoreDevices) && WriteKeyboard(profile, values.keys, layout) &&
         WriteLayoutRows(profile, values.layouts);
}

namespace {

// The module and the file it reads (rel), before the path is made.
SettingsFileChoice ChooseModule(const wchar_t* gameFolder) {
  // The older stand-alone plug-in wins even when the core plug-in is also there, and the core
  // plug-in counts only when its bytes hold GamepadModuleMark. With neither, an existing
  // VeskTools.ini is still the file, else the older plug-in's file is named.
  SettingsFileChoice choice;
  if (Exists(InFolder(gameFolder, OlderPluginFile))) {
    choice.rel = OlderSettingsFile;
    choice.module = L"Tarn-Gamepad (scripts folder)";
    return choice;
  }
  const std::wstring core = InFolder(gameFolder, CorePluginFile);
  if (!core.empty() && FileContainsBytes(core.c_str(), GamepadModuleMark)) {
    choice.rel = CoreSettingsFile;
    choice.module = L"VeskTools";
    // IgnoreDevices support is probed only for the core plug-in; the other two choices keep false.
    choice.ignoreSupported = FileContainsBytes(core.c_str(), IgnoreDevicesMark) != 0;
    return choice;
  }
  choice.rel = Exists(InFolder(gameFolder, CoreSettingsFile)) ? CoreSettingsFile : OlderSettingsFile;
  choice.module = L"not installed";
  choice.notice = ModuleNotInstalledNotice;
  return choice;
}

}  // namespace

SettingsFileChoice ChooseSettingsFile(const wchar_t* gameFolder) {
  SettingsFileChoice choice = ChooseModule(gameFolder);
  choice.path = InFolder(gameFolder, choice.rel.c_str());
  // A path that does not fit replaces any module notice, since nothing could be saved.
  if (choice.path.empty()) choice.notice = SettingsPathTooLongNotice;
  return choice;
}

int FileContainsBytes(const wchar_t* path, std::string_view bytes) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  LARGE_INTEGER size = {};
  std::string content;
  DWORD read = 0;
  bool whole = GetFileSizeEx(file, &size) && size.QuadPart < ScannedFileLimit;
  if (whole) {
    content.resize(size_t(size.QuadPart));
    whole = ReadFile(file, content.data(), DWORD(content.size()), &read, nullptr) && read == content.size();
  }
  CloseHandle(file);
  return whole && content.find(bytes) != std::string::npos;
}

std::wstring SettingsStatusText(const SettingsFileChoice& file, const std::wstring& notice) {
  const std::wstring& path = file.path;
  // For a path ending in \scripts\Tarn-Gamepad.ini, name is Tarn-Gamepad.ini and folder is
  // scripts\, so the line reads "Settings file: scripts\Tarn-Gamepad.ini".
  const size_t slash = path.rfind(L'\\');
  const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  const wchar_t* folder = path.find(ScriptsFolderPart) != std::wstring::npos ? L"scripts\\" : L"";
  // A file without a path has no other notice that matters: nothing it says is saved.
  if (path.empty())
    return Formatted(StatusTextMax, L"Settings file: %ls\r\nModule: %ls\r\n%ls", file.rel.c_str(), file.module,
                     SettingsPathTooLongNotice);
  // The caller's notice, not file.notice, is appended, on its own line only when it is not empty.
  return Formatted(StatusTextMax, L"Settings file: %ls%ls\r\nModule: %ls%ls%ls", folder, name.c_str(), file.module,
                   notice.empty() ? L"" : L"\r\n", notice.c_str());
}

bool ReplaceSettingsFile(const std::wstring& path, const ControlsValues& values, const KeyboardLayout& layout) {
  const std::wstring temp = path + TempSuffix;
  if (path.empty() || temp.size() >= InstallerPathCapacity) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & FILE_ATTRIBUTE_READONLY)) return false;
  CreateParentFolders(path.c_str());
  // A temp left by an earlier run is made writable and removed first, so the copy below, which
  // refuses to overwrite, does not fail on it.
  SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(temp.c_str());
  // Copying the existing file keeps the sections and keys the window does not write; when there is
  // no file yet, the profile writes create the temp.
  if (exists && !CopyFileW(path.c_str(), temp.c_str(), TRUE)) return false;
  WideProfile profile(temp);
  // The copy replaces the file only after every section is written. On any failure the temp is
  // removed and the file stays as it was.
  const bool replaced = WriteControlsValues(profile, values, layout) &&
                        MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!replaced) DeleteFileW(temp.c_str());
  return replaced;
}

bool GameIsRunning() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // A snapshot that cannot be taken answers false, as if the game were not running.
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  bool found = false;
  // Only the executable name is compared, without case, so any process named game.exe in any
  // folder counts.
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry))
    found = _wcsicmp(entry.szExeFile, GameProcessName) == 0;
  CloseHandle(snapshot);
  return found;
}
