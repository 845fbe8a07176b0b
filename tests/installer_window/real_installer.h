// The test build's VeskInstaller.exe started in a folder and driven as a person would:
// buttons clicked, questions read and answered, the cards' pills and the status line
// checked on the screen. Pictures of every box answered and of the status line are
// kept in the test's build folder.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "game_exe_bytes.h"
#include "window_fixture.h"


// A stage pack zip: "manifest.json" of format "veskpack/1" listing the files, then the files.
std::string StagePackZip(const ZipFiles& files);

class RealInstaller {
 public:
  // The test build's program, or the one at program (a Windows path) when it is given.
  // Pictures are written through WIC, which needs COM on the thread.
  explicit RealInstaller(const std::wstring& program = L"");
  ~RealInstaller();
  // Copies the program into folder and starts it there with the given
  // environment variables added; true once its main window shows (false when it ends
  // or shows none).
  bool Launch(const std::wstring& folder, const std::vector<std::pair<std::string, std::string>>& environment = {});
  // Starts it without waiting for its window.
  bool Start(const std::wstring& folder, const std::wstring& exeName = L"VeskInstaller.exe");
  // Waits for the program to end: its exit code, or -1.
  long WaitForEnd();

  void Click(int button);
  // Waits for the box that says text, keeps a picture of it as picture (a file name in
  // the test's build folder), presses button. seen holds the last text read.
  bool Answer(const std::wstring& text, int button, const std::wstring& picture);
  // The pill of a card shows colour (its fill, left of its text).
  bool PillShows(int card, COLORREF colour);
  // The status line shows exactly text, as the window's own painter draws it; a picture
  // of the window is kept as picture.
  bool StatusShows(const std::wstring& text, const std::wstring& picture);

  std::wstring seen;

 private:
  void MeasureWindow();
  std::wstring program_;
  PROCESS_INFORMATION process_ = {};
  HWND window_ = nullptr;
  int dpi_ = 0;
};

// The path of a file kept in the window tests' build folder.
std::wstring Artifact(const std::wstring& name);
