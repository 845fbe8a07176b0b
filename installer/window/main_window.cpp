// Message handling of the main window. While a worker runs (BusyFlag) clicks and drops
// are ignored and the window cannot be closed, so the worker may use the cards, the zip
// reader and the game folder without locks.
#include "installer/window/main_window.h"

#include <shellapi.h>

#include "installer/window/app.h"
#include "installer/controls/controls_window.h"
#include "installer/window/game_folder.h"
#include "installer/flows/user_flows.h"
#include "installer/window/window_layout.h"
#include "installer/window/window_paint.h"
#include "installer/window/zip_cards.h"

namespace {

// There is no resizing frame and no maximize box, so the client size set at creation is kept.
constexpr DWORD MainWindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// Makes the window receive WM_DROPFILES.
constexpr DWORD MainWindowExStyle = WS_EX_ACCEPTFILES;
// Lets files be dropped from a non-elevated Explorer on an elevated installer.
constexpr UINT WmCopyGlobalData = 0x0049;
// The "allow" action of ChangeWindowMessageFilterEx.
constexpr DWORD MessageFilterAllow = 1;
constexpr DWORD DwmImmersiveDarkMode = 20;

using ChangeWindowMessageFilterExFunction = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
using DwmSetWindowAttributeFunction = HRESULT(WINAPI*)(HWND, DWORD, const void*, DWORD);

// The function is looked up by name, so where user32 lacks it the message filter is left as it is.
void AllowDropsFromLowerIntegrity(HWND window) {
  auto allow = reinterpret_cast<ChangeWindowMessageFilterExFunction>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "ChangeWindowMessageFilterEx"));
  if (!allow) return;
  for (UINT message : {UINT(WM_DROPFILES), UINT(WM_COPYDATA), WmCopyGlobalData})
    allow(window, message, MessageFilterAllow, nullptr);
}

// dwmapi is loaded at run time. Where it or the function is missing, the title bar keeps its
// default colours.
void UseDarkTitleBar(HWND window) {
  HMODULE dwm = LoadLibraryW(L"dwmapi.dll");
  if (!dwm) return;
  auto set = reinterpret_cast<DwmSetWindowAttributeFunction>(GetProcAddress(dwm, "DwmSetWindowAttribute"));
  const BOOL dark = TRUE;
  if (set) set(window, DwmImmersiveDarkMode, &dark, sizeof dark);
}

void ClickCard(int card, int x, int y) {
  const POINT point = {x, y};
  // A click on the checkbox only toggles the tick. Anywhere else on the card opens the browse for
  // its zip.
  if (PtInRect(&Cards[card].checkbox, point)) {
    Cards[card].ticked = !Cards[card].ticked;
    Repaint();
    return;
  }
  BrowseCardZip(card);
}

void ChangeGameFolder() {
  if (!ChooseGameFolder()) return;
  // MigrateInstallLogs runs first because it resets WorkFolder for the new GameFolder. The exe
  // check, card state and write test that follow all concern the new folder.
  MigrateInstallLogs();
  CheckGameExe();
  RefreshInstalledState();
  TestGameFolderWritable();
  Repaint();
}

void Click(HWND window, int x, int y) {
  const int hit = HitTest(x, y);
  switch (hit) {
    case ButtonChange: return ChangeGameFolder();
    case ButtonRepair: return CleanInstall();
    case ButtonUninstall: return UninstallTicked();
    case ButtonInstall: return StartInstall();
    case ButtonAddZips: return AddZipsDialog();
    case ButtonControls: return OpenControlsWindow(window, GameFolder, DpiScale);
    case ButtonUpdate: return PlanUpdate();
    default:
      // Card hits are HitCardFirst plus the card index. HitNothing (-1) matches no case and is
      // dropped.
      if (hit >= HitCardFirst && hit < HitCardFirst + CardCount) ClickCard(hit - HitCardFirst, x, y);
  }
}

void TrackLeave(HWND window) {
  // TME_LEAVE asks for one WM_MOUSELEAVE, after which tracking ends, so it is requested again on
  // every move.
  TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, window, 0};
  TrackMouseEvent(&track);
}

void MouseMove(HWND window, int x, int y) {
  const int hit = HitTest(x, y);
  // Repaints only when the hovered button or card changes, not on every move.
  if (hit != HoverIndex) {
    HoverIndex = hit;
    Repaint();
  }
  TrackLeave(window);
}

BOOL SetClientCursor(HWND window) {
  POINT point;
  GetCursorPos(&point);
  ScreenToClient(window, &point);
  // The hand cursor shows only over a button or card, and only while no worker runs.
  const bool live = !BusyFlag && HitTest(point.x, point.y) != HitNothing;
  SetCursor(LoadCursorW(nullptr, live ? IDC_HAND : IDC_ARROW));
  // Returning TRUE keeps DefWindowProc from setting the class arrow again.
  return TRUE;
}

void WorkerDone(WPARAM failed) {
  // The busy flag is cleared before the repaint, so buttons are drawn live and clicks are accepted
  // again.
  BusyFlag.exchange(0);
  RefreshInstalledState();
  if (failed)
    SetStatus(L"Some components were not installed: see the message.");
  else
    SetStatus(L"Done. Start the game.");
  Repaint();
  // The modal report comes after the repaint, so the window behind it already shows the final
  // state.
  AskUser(ReportText, MB_OK | (failed ? MB_ICONERROR : MB_ICONINFORMATION));
}

void Destroyed() {
  wchar_t zips[InstallerPathCapacity];
  if (WorkFolder[0] && JoinPath(zips, WorkFolder, L"zips")) DeleteFolderTree(zips);
  MainWindow = nullptr;
  PostQuitMessage(0);
}

}  // namespace

int ChooseDpi() {
  HDC screen = GetDC(nullptr);
  const int screenDpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  RECT work = {};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  RECT frame = {};
  // AdjustWindowRectEx on an empty rectangle gives the frame's total width and height, caption
  // included.
  AdjustWindowRectEx(&frame, MainWindowStyle, FALSE, MainWindowExStyle);
  return FitDpi(screenDpi, work.right - work.left, work.bottom - work.top, frame.right - frame.left,
                frame.bottom - frame.top);
}

HWND CreateMainWindow(HINSTANCE instance) {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  windowClass.lpszClassName = MainWindowClass;
  RegisterClassExW(&windowClass);

  // At 120 DPI the client area is 1075 × 993 pixels, which is 860 and 794 times 120/96.
  RECT size = {0, 0, Scaled(ClientDesignWidth, DpiScale), Scaled(ClientDesignHeight, DpiScale)};
  AdjustWindowRectEx(&size, MainWindowStyle, FALSE, MainWindowExStyle);
  const int width = size.right - size.left;
  const int height = size.bottom - size.top;
  RECT work = {};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Centred in the work area, so the taskbar's space is left out.
  const int x = work.left + (work.right - work.left - width) / 2;
  const int y = work.top + (work.bottom - work.top - height) / 2;
  HWND window = CreateWindowExW(MainWindowExStyle, MainWindowClass, MainWindowTitle, MainWindowStyle, x, y, width,
                                height, nullptr, nullptr, instance, nullptr);
  if (!window) return nullptr;
  MainWindow = window;
  AllowDropsFromLowerIntegrity(window);
  UseDarkTitleBar(window);
  return window;
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Mouse coordinates are signed 16-bit values, so the short casts keep points left of or above
  // the client area negative.
  const int x = short(LOWORD(lParam));
  const int y = short(HIWORD(lParam));
  switch (message) {
    case WM_PAINT: PaintMainWindow(window); return 0;
    // PaintMainWindow covers the whole client area, so erasing first would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_MOUSEMOVE: MouseMove(window, x, y); return 0;
    case WM_MOUSELEAVE:
      HoverIndex = HitNothing;
      Repaint();
      return 0;
    case WM_SETCURSOR:
      // Outside the client area, DefWindowProc picks the cursor.
      if (LOWORD(lParam) == HTCLIENT) return SetClientCursor(window);
      break;
    case WM_LBUTTONUP:
      if (!BusyFlag) Click(window, x, y);
      return 0;
    case WM_DROPFILES:
      TakeDroppedFiles(reinterpret_cast<HDROP>(wParam));
      // The drop handle is freed after its files are taken.
      DragFinish(reinterpret_cast<HDROP>(wParam));
      return 0;
    case WmStatusChanged: Repaint(); return 0;
    case WmWorkerDone: WorkerDone(wParam); return 0;
    case WM_CLOSE:
      // Closing is refused while a worker runs.
      if (!BusyFlag) DestroyWindow(window);
      return 0;
    case WM_DESTROY: Destroyed(); return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}
