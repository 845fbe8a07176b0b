// Small fixtures of the window tests: stored zips written at test time, temporary game
// folders, and a screen capture saved as PNG.
#pragma once

#include "testsupport/program_driver.h"

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <utility>
#include <vector>

using ZipFiles = std::vector<std::pair<std::string, std::string>>;  // name, content

// A zip of stored entries.
std::string MakeStoredZip(const ZipFiles& files);
void WriteBytes(const std::wstring& path, const std::string& bytes);
std::string ReadBytes(const std::wstring& path);  // "<missing>" when absent

// The suite's zips by what they hold.
std::string ToolsZip();
std::string RollbackZip();
std::string ExtraZip();
std::string BackerZip();
std::string JunkZip();
std::string InstallerDownloadZip();
// A full pack: the zip of the given zips.
std::string FullPack(const ZipFiles& zips);

// A fresh folder (with a trailing backslash) under the test's build folder, deleted
// with everything in it at the end.
class TempFolder {
 public:
  explicit TempFolder(const std::wstring& name);
  ~TempFolder();
  const std::wstring& Path() const { return path_; }
  std::wstring File(const std::wstring& name) const { return path_ + name; }

 private:
  std::wstring path_;
};

using vesk::test::WindowsPathOf;

using vesk::test::CaptureScreen;
using vesk::test::ClientOnScreen;
using vesk::test::ScreenShot;

// A drop of files as the shell hands it over: a DROPFILES block in global memory, the
// point in client coordinates.
HDROP MakeDrop(const std::vector<std::wstring>& files, POINT point);
// The same block written into another process's memory (a handle in this process
// means nothing there): a fixed block, which GlobalLock hands back as it is.
HDROP MakeRemoteDrop(HANDLE process, const std::vector<std::wstring>& files, POINT point);
