#include "real_installer.h"

#include <objbase.h>

#include <cstring>

#include "installer/window/app.h"
#include "installer/window/window_layout.h"
#include "installer/window/window_paint.h"
#include "installer/zip/sha256.h"

namespace {

using vesk::test::DialogText;
using vesk::test::FindProcessWindow;
using vesk::test::WaitFor;

// The window class Windows gives to standard dialog boxes, which is how message boxes from the
// program are found.
constexpr wchar_t DialogClass[] = L"#32770";

// The status line drawn by the window's own painter on the window's background, at the
// program's DPI, the size of its client area.
ScreenShot PaintedStatus(const std::wstring& text, int dpi, int width, int height) {
  // Sets the painter's global scale and fonts in the test process, so PaintStatusText draws
  // exactly as the program does at that DPI.
  DpiScale = dpi;
  CreateWindowFonts(dpi);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(dc, bitmap);
  const RECT all = {0, 0, width, height};
  HBRUSH background = CreateSolidBrush(palette::Background);
  FillRect(dc, &all, background);
  DeleteObject(background);
  SetBkMode(dc, TRANSPARENT);
  PaintStatusText(dc, text.c_str());
  ScreenShot shot;
  shot.width = width;
  shot.height = height;
  shot.pixels.resize(size_t(width) * size_t(height));
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height asks for a top-down bitmap, so the rows land in shot.pixels in screen order.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // The bitmap is deselected before GetDIBits, which requires that the bitmap not be selected into
  // a device context.
  SelectObject(dc, old);
  GetDIBits(dc, bitmap, 0, UINT(height), shot.pixels.data(), &info, DIB_RGB_COLORS);
  // Clears the top byte of each pixel so only RGB is compared with the captured screen.
  for (uint32_t& p : shot.pixels) p &= 0xFFFFFF;
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return shot;
}

// A size mismatch fails at once; otherwise only the pixels inside r are compared, and the rest of
// the window may differ freely.
bool SameIn(const ScreenShot& a, const ScreenShot& b, const RECT& r) {
  if (a.width != b.width || a.height != b.height) return false;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if (a.At(x, y) != b.At(x, y)) return false;
  return true;
}

std::string Hex(const std::string& bytes) {
  char digest[Sha256HexCapacity] = "";
  Sha256Buffer(bytes.data(), bytes.size(), digest);
  return digest;
}

}  // namespace

std::wstring Artifact(const std::wstring& name) { return WindowsPathOf(VESK_WINDOW_TEST_DIR) + L"\\" + name; }

std::string StagePackZip(const ZipFiles& files) {
  // Each file's manifest entry carries the SHA-256 of its bytes and its size, so the installer's
  // integrity check passes on the files as given.
  std::string json = "{\"format\":\"veskpack/1\",\"name\":\"Test stages\",\"files\":{";
  for (size_t i = 0; i < files.size(); ++i)
    json += (i ? ",\"" : "\"") + files[i].first + "\":{\"sha256\":\"" + Hex(files[i].second) +
            "\",\"size\":" + std::to_string(files[i].second.size()) + "}";
  ZipFiles all = {{"manifest.json", json + "}}"}};
  all.insert(all.end(), files.begin(), files.end());
  return MakeStoredZip(all);
}

RealInstaller::RealInstaller(const std::wstring& program)
    : program_(program.empty() ? WindowsPathOf(VESK_INSTALLER_EXE) : program) {
  // COM is initialised on the constructing thread because the pictures saved as PNG go through
  // WIC.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

RealInstaller::~RealInstaller() {
  // With no started process there is nothing to close. A program still running is ended with exit
  // code 99, so a failed test cannot leave it behind.
  if (!process_.hProcess) return;
  if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 99);
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
}

bool RealInstaller::Start(const std::wstring& folder, const std::wstring& exeName) {
  const std::wstring exe = folder + exeName;
  // The copy is run from folder itself, since the program works on the folder it sits in; FALSE
  // lets an earlier copy be overwritten.
  if (!CopyFileW(program_.c_str(), exe.c_str(), FALSE)) return false;
  SetCursorPos(0, 0);  // hover would change the colours
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  // The path is quoted so folders with spaces parse as one argument. CreateProcessW may write to
  // the command buffer, hence the non-const data().
  std::wstring command = L"\"" + exe + L"\"";
  return CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &process_) != 0;
}

bool RealInstaller::Launch(const std::wstring& folder, const std::vector<std::pair<std::string, std::string>>& environment) {
  // The variables are set in the test process only for the moment of the start, so the child
  // inherits them and later launches do not.
  for (const auto& [name, value] : environment) SetEnvironmentVariableA(name.c_str(), value.c_str());
  const bool started = Start(folder);
  for (const auto& [name, value] : environment) SetEnvironmentVariableA(name.c_str(), nullptr);
  if (!started) return false;
  // Stops waiting as soon as the process exits, so a program that quits early fails quickly
  // instead of at the deadline.
  const bool shown = WaitFor([&] {
    window_ = FindProcessWindow(process_.dwProcessId, L"VeskInstaller");
    return window_ != nullptr || WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0;
  });
  if (!shown || !window_) return false;
  // Topmost keeps other windows from covering it, since the checks read pixels from the screen.
  SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  MeasureWindow();
  return dpi_ > 0;
}

long RealInstaller::WaitForEnd() {
  if (WaitForSingleObject(process_.hProcess, vesk::test::kProgramDeadline) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(process_.hProcess, &code);
  return long(code);
}

void RealInstaller::MeasureWindow() {
  RECT client;
  GetClientRect(window_, &client);
  // Tries every DPI from 24 to 480 and keeps the last one whose scaled design width equals the
  // client width. If none matches, dpi_ stays 0 and Launch fails.
  for (int dpi = 24; dpi <= 480; ++dpi)
    if (Scaled(ClientDesignWidth, dpi) == client.right) dpi_ = dpi;
}

void RealInstaller::Click(int button) {
  const RECT r = ScaledRect(Buttons[button].rect, dpi_);
  // Only a button-up message is posted, at the centre of the button's scaled rectangle; the check
  // is that this alone triggers the button.
  const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  PostMessageW(window_, WM_LBUTTONUP, 0, at);
}

bool RealInstaller::Answer(const std::wstring& text, int button, const std::wstring& picture) {
  HWND dialog = nullptr;
  // seen is refreshed on every poll, so after a timeout it holds the last dialog text read, which
  // the tests print on failure.
  const bool shown = WaitFor([&] {
    dialog = FindProcessWindow(process_.dwProcessId, DialogClass);
    if (dialog) seen = DialogText(dialog);
    return dialog && seen.find(text) != std::wstring::npos;
  });
  if (!shown) return false;
  RECT box;
  GetWindowRect(dialog, &box);
  CaptureScreen(box).SavePng(Artifact(picture));
  // Sends the dialog the same command a click on that button would, then waits for the box to
  // close.
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), LPARAM(GetDlgItem(dialog, button)));
  return WaitFor([&] { return !IsWindow(dialog); });
}

bool RealInstaller::PillShows(int card, COLORREF colour) {
  const RECT r = ScaledRect(CardDesignRect(card), dpi_);
  // A point 136 design units left of the card's right edge and 27 down, which the header comment
  // places inside the pill's fill, left of its text.
  const POINT at = {r.right - Scaled(144 - 8, dpi_), r.top + Scaled(27, dpi_)};
  return WaitFor([&] {
    InvalidateRect(window_, nullptr, FALSE);
    return CaptureScreen(ClientOnScreen(window_)).At(at.x, at.y) == colour;
  });
}

bool RealInstaller::StatusShows(const std::wstring& text, const std::wstring& picture) {
  const RECT area = ClientOnScreen(window_);
  const ScreenShot expected = PaintedStatus(text, dpi_, area.right - area.left, area.bottom - area.top);
  ScreenShot shot;
  // Repaints and recaptures on each poll, because the program may update the status line after the
  // call begins.
  const bool same = WaitFor([&] {
    InvalidateRect(window_, nullptr, FALSE);
    shot = CaptureScreen(ClientOnScreen(window_));
    return SameIn(shot, expected, StatusRect());
  });
  shot.SavePng(Artifact(picture));
  // The expected image is saved only on failure, beside the captured one, for comparison.
  if (!same) expected.SavePng(Artifact(L"expected-" + picture));
  return same;
}
