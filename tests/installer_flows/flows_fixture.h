// The flows over a temporary game folder: cards loaded with zips made by the test, the
// main window in the test's process so that a worker's end reaches it, and message
// boxes answered from a script and recorded.
#pragma once

#include <windows.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "engine_fixture.h"
#include "installer/window/app.h"

using ZipContent = std::vector<std::pair<std::string, std::string>>;  // name, bytes

// A zip of deflated entries written to path.
void WriteZip(const std::wstring& path, const ZipContent& files);

struct Box {
  std::wstring text;
  UINT kind;
};

struct FlowFixture {
  TempGame g;
  HWND window = nullptr;
  static std::vector<Box> boxes;
  static std::deque<int> answers;  // taken in order; IDCANCEL when none is left

  FlowFixture();
  ~FlowFixture();
  // Puts a zip with these files on the card (ticked, official unless said).
  void Load(int card, const ZipContent& files, bool official = true, const wchar_t* label = L"Official release 9.9");
  // Runs a flow, then pumps the window until the worker it started has ended.
  void RunFlow(void (*flow)(), std::deque<int> replies = {});
  std::wstring Status() const;
  std::wstring LastBox() const { return boxes.empty() ? L"" : boxes.back().text; }
  std::string Log(const wchar_t* id) const;  // installed-<id>.txt, "<missing>" when absent
};

// The shipped files of the three components used by the tests.
ZipContent ToolsFiles();
ZipContent RollbackFiles();
ZipContent ExtraFiles();
