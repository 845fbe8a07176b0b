// Drives another test program's windows as a person would: waits for a window of that
// process, reads a message box's text and presses one of its buttons, and captures
// what the screen shows.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace vesk::test {

// How long a program may take to show or close a window under wine on a loaded machine.
inline constexpr DWORD kProgramDeadline = 30000;

bool WaitFor(const std::function<bool()>& done, DWORD deadline = kProgramDeadline);

// A visible top-level window of the process with that class name, or null.
HWND FindProcessWindow(DWORD process, const wchar_t* className);

// The texts of a dialog's static controls, joined.
std::wstring DialogText(HWND dialog);

// Waits for the process's message box that says text, presses button on it and waits
// for it to close; *seen holds the last text read.
bool Answer(DWORD process, const std::wstring& text, int button, std::wstring* seen);

// A capture of a screen rectangle, 32-bit BGRA rows from the top.
struct ScreenShot {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB
  COLORREF At(int x, int y) const;
  bool SavePng(const std::wstring& path) const;
};
ScreenShot CaptureScreen(const RECT& area);
// The window's client area as it is on the screen.
RECT ClientOnScreen(HWND window);

// Unix path (as CMake gives it) to the path wine maps it to.
std::wstring WindowsPathOf(const char* unixPath);

}  // namespace vesk::test
