// VeskInstaller: the program's start-up, in order, then the message loop.
#include <windows.h>
#include <objbase.h>

#include <cwchar>
#include <vector>

#include "installer/window/app.h"
#include "installer/controls/controls_window.h"
#include "installer/window/game_folder.h"
#include "installer/window/main_window.h"
#include "installer/window/window_layout.h"
#include "installer/window/window_paint.h"
#include "installer/window/zip_cards.h"

namespace {

constexpr wchar_t ModulesFolderName[] = L"VeskInstaller\\modules\\";
// Room for the program's own path however long, so that a path too long can be named.
constexpr size_t LongPathCapacity = 32768;

using SetProcessDpiAwareFunction = BOOL(WINAPI*)();

// SetProcessDPIAware is looked up at run time. When user32 has no such export, aware stays null
// and the process keeps its default DPI behaviour.
void BecomeDpiAware() {
  auto aware = reinterpret_cast<SetProcessDpiAwareFunction>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDPIAware"));
  if (aware) aware();
}

// InstallerFolder from the program's own path: false when it cannot be read or is too
// long for the installer's paths (then said, naming the folder).
bool FindInstallerFolder() {
  std::vector<wchar_t> path(LongPathCapacity);
  // GetModuleFileNameW returns the full capacity when it has to cut the path. So either a zero
  // length or a length that reaches LongPathCapacity is a failure, and the program returns false
  // without naming anything.
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(LongPathCapacity));
  if (length == 0 || length >= LongPathCapacity) return false;
  // Here the whole path is read but is too long for the installer's own buffers.
  // ReportFolderTooLong gets the full path and the limit, InstallerPathCapacity - 1.
  if (length >= InstallerPathCapacity) {
    ReportFolderTooLong(L"the installer", path.data(), InstallerPathCapacity - 1);
    return false;
  }
  wchar_t* slash = wcsrchr(path.data(), L'\\');
  if (!slash) return false;
  // The string is cut just after the last backslash, so the folder keeps its trailing "\". For
  // example, "C:\Games\Vesk.exe" becomes "C:\Games\", which is 9 characters.
  slash[1] = 0;
  // The length counted here includes the trailing backslash.
  if (size_t(slash + 1 - path.data()) > InstallerFolderMaxLength) {
    ReportFolderTooLong(L"the installer's folder", path.data(), InstallerFolderMaxLength);
    return false;
  }
  wcscpy(InstallerFolder, path.data());
  // JoinPath writes nothing when the result does not fit. The explicit clear leaves ModulesFolder
  // empty.
  if (!JoinPath(ModulesFolder, InstallerFolder, ModulesFolderName)) ModulesFolder[0] = 0;
  return true;
}

void TakeZipsFoundBeside() {
  UnusableZips unusable;
  int found = ScanZipsInFolder(InstallerFolder, &unusable);
  // When the installer sits in the game folder itself, the second scan is skipped so each zip is
  // counted once. The comparison ignores case, as Windows paths do.
  if (_wcsicmp(InstallerFolder, GameFolder) != 0) found += ScanZipsInFolder(GameFolder, &unusable);
  if (unusable.count > 0)
    SetStatus(L"%d zip(s) found next to the installer. Not usable: %ls", found, unusable.list);
  else if (found > 0)
    SetStatus(L"%d zip(s) found next to the installer: check the cards, then click Install.", found);
  else
    SetStatus(L"Click Add zips (or drop them here), then Install.");
}

int MessageLoop() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // A message that ControlsPreTranslate handles is neither translated nor dispatched.
    if (ControlsPreTranslate(&message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // The loop ends on WM_QUIT (0) or on an error from GetMessageW (-1).
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  BecomeDpiAware();
  // Setting DPI awareness first matters because the process must be DPI-aware before any window
  // exists.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  InitStatusLock();
  if (!FindInstallerFolder()) return 1;
  // Here no game folder was found and none was chosen. That is an ordinary exit with code 0,
  // unlike the failure to read the installer's own folder.
  if (!FindGameFolder() && !ChooseGameFolder()) return 0;
  MigrateInstallLogs();
  // DpiScale must be set before the fonts and the layout, since both are built from it.
  DpiScale = ChooseDpi();
  CreateWindowFonts(DpiScale);
  LayoutWindow(DpiScale);
  CheckGameExe();
  RefreshInstalledState();
  // The zip scan needs GameFolder, so it runs only after the game folder is known.
  TakeZipsFoundBeside();
  HWND window = CreateMainWindow(instance);
  if (!window) return 1;
  ShowWindow(window, show);
  UpdateWindow(window);
  TestGameFolderWritable();
  return MessageLoop();
}
