/*
 * Sets the program's global card table and switches back to known values before each test, swaps
 * the message box for a scripted one that records every box, and creates the main window in the
 * test's process. Load writes a zip into the temporary game folder and ticks its card. RunFlow
 * queues the replies, refreshes the installed state, starts a flow and pumps messages until
 * BusyFlag clears or 60 seconds pass. The destructor closes the log, the zip and the pack files,
 * and restores MessageBoxW.
 */
#include "flows_fixture.h"

#include "installer/window/game_folder.h"
#include "installer/engine/install_log.h"
#include "installer/window/main_window.h"
#include "installer/recognize/manifest.h"
#include "installer/window/window_layout.h"
#include "installer/window/window_paint.h"
#include "installer/zip/zip_reader.h"
#include "zip_builder.h"

std::vector<Box> FlowFixture::boxes;
std::deque<int> FlowFixture::answers;

namespace {

// Replies are taken front first. Once the queue is empty, every further box returns IDCANCEL, so a
// question the test did not script cancels.
int WINAPI ScriptedBox(HWND, const wchar_t* text, const wchar_t*, UINT kind) {
  FlowFixture::boxes.push_back({text, kind});
  if (FlowFixture::answers.empty()) return IDCANCEL;
  const int answer = FlowFixture::answers.front();
  FlowFixture::answers.pop_front();
  return answer;
}

// The card descriptions the program starts with, taken as the test program starts,
// before any test puts a zip on a card.
const std::vector<const wchar_t*> StartDescriptions = [] {
  std::vector<const wchar_t*> descriptions;
  for (const InstallerCard& card : Cards) descriptions.push_back(card.description);
  return descriptions;
}();

void Pump() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

}  // namespace

void WriteZip(const std::wstring& path, const ZipContent& files) {
  std::vector<RawEntry> entries;
  for (const auto& [name, bytes] : files) entries.push_back(DeflatedEntry(name, bytes));
  WriteBytes(path, MakeZip(entries));
}

FlowFixture::FlowFixture() {
  for (int index = 0; index < CardCount; ++index) {
    InstallerCard& card = Cards[index];
    // Descriptions are restored from the copy taken at static initialisation, since a test can
    // change a card's description by putting a zip on it.
    card.description = StartDescriptions[size_t(index)];
    card.zipPath[0] = 0;
    card.label[0] = 0;
    card.official = card.installed = card.ticked = 0;
  }
  KnownExe = 1;
  CleanMode = 0;
  boxes.clear();
  answers.clear();
  ShowMessageBox = ScriptedBox;
  DpiScale = DesignDpi;
  LayoutWindow(DpiScale);
  // The function-local static runs CreateWindowFonts once per process; later fixtures reuse those
  // fonts.
  static const bool fontsReady = (CreateWindowFonts(DpiScale), true);
  (void)fontsReady;
  window = CreateMainWindow(GetModuleHandleW(nullptr));
}

FlowFixture::~FlowFixture() {
  CloseInstallLog();
  ZipClose();
  FreePackFiles();
  if (window) DestroyWindow(window);
  MSG quit;
  // Removes a WM_QUIT left in the queue, so the next test's pumping does not start with it.
  PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  ShowMessageBox = MessageBoxW;
}

void FlowFixture::Load(int card, const ZipContent& files, bool official, const wchar_t* label) {
  const std::wstring path = g.root + Cards[card].id + L".zip";
  WriteZip(path, files);
  wcscpy(Cards[card].zipPath, path.c_str());
  // An unofficial card always gets this fixed label, and the label argument is ignored.
  wcscpy(Cards[card].label, official ? label : L"Unofficial build (12345678)");
  Cards[card].official = official;
  Cards[card].ticked = 1;
}

void FlowFixture::RunFlow(void (*flow)(), std::deque<int> replies) {
  answers = std::move(replies);
  RefreshInstalledState();
  flow();
  const DWORD start = GetTickCount();
  // Unsigned subtraction keeps the 60000 ms limit correct across a GetTickCount wrap. The Pump
  // after the loop delivers messages posted as the worker ended.
  while (BusyFlag && GetTickCount() - start < 60000) {
    Pump();
    Sleep(2);
  }
  Pump();
}

std::wstring FlowFixture::Status() const {
  wchar_t text[StatusCapacity];
  CopyStatus(text);
  return text;
}

std::string FlowFixture::Log(const wchar_t* id) const {
  return ReadBytes(std::wstring(WorkFolder) + L"installed-" + id + L".txt");
}

ZipContent ToolsFiles() {
  return {{"VeskTools/VeskTools.asi", "tools build 1"},
          {"VeskTools/dinput8.dll", "suite loader"},
          {"VeskTools/VeskTools.ini", "[VeskTools]\r\nModOptions=1\r\nLog=0\r\n[Keyboard]\r\nUp=\r\n"},
          {"VeskTools/LICENSES.txt", "licences"},
          {"VeskTools/readme.txt", "not part of the component"}};
}

ZipContent RollbackFiles() {
  return {{"scripts/VeskRollback.asi", "rollback build 1"}, {"scripts/VeskRollback.ini", "[Rollback]\r\nEnabled=1\r\nDelay=-1\r\n"}};
}

ZipContent ExtraFiles() {
  return {{"scripts/VeskExtra.asi", "extra build 1"},
          {"scripts/VeskExtra.ini", "[VeskExtra]\r\nHitbox=1\r\n"},
          {"Tarn-Maps.asi", "stages plug-in in the wrong zip"},
          {"VeskTools.asi", "tools in the wrong zip"},
          {"notes.txt", "not a licence"},
          {"LICENSE", "extra licence"}};
}
