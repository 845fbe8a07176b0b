#include "immovable_file.h"

#include <windows.h>

#include <atomic>

#include "testsupport/program_driver.h"

namespace {

std::atomic<int> MarkerCounter{0};

// The unix path wine maps a Windows path to, or empty outside wine.
std::wstring UnixPathOf(const std::wstring& path) {
  using UnixFileName = char*(CDECL*)(const wchar_t*);
  const auto unixFileName =
      reinterpret_cast<UnixFileName>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
  std::wstring unixPath;
  char* name = unixFileName ? unixFileName(path.c_str()) : nullptr;
  if (!name) return unixPath;
  const int size = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
  if (size > 1) {
    unixPath.resize(size_t(size));
    MultiByteToWideChar(CP_UTF8, 0, name, -1, unixPath.data(), size);
    unixPath.resize(size_t(size - 1));
  }
  HeapFree(GetProcessHeap(), 0, name);
  return unixPath;
}

std::string ReadMarker(const std::wstring& marker) {
  HANDLE f = CreateFileW(marker.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return "";
  char text[16] = "";
  DWORD read = 0;
  ReadFile(f, text, sizeof text - 1, &read, nullptr);
  CloseHandle(f);
  return std::string(text, read);
}

// Runs the native chattr with flag ("+i" or "-i") on the file: true when it succeeded.
// Wine starts a unix program without a process to wait for, so the shell around it
// writes a marker file once chattr is done (whole, through a rename), which is waited
// for.
bool Chattr(const std::wstring& path, const wchar_t* flag) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring marker = std::wstring(temp) + L"vesk-chattr-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++MarkerCounter) + L".txt";
  const std::wstring unixFile = UnixPathOf(path);
  const std::wstring unixMarker = UnixPathOf(marker);
  if (unixFile.empty() || unixMarker.empty()) return false;
  std::wstring command = L"/bin/sh -c \"if chattr $0 \\\"$1\\\"; then r=done; else r=failed; fi; "
                         L"printf $r > \\\"$2.part\\\"; mv \\\"$2.part\\\" \\\"$2\\\"\" " +
                         std::wstring(flag) + L" \"" + unixFile + L"\" \"" + unixMarker + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::string result;
  vesk::test::WaitFor([&] { return !(result = ReadMarker(marker)).empty(); });
  DeleteFileW(marker.c_str());
  return result == "done";
}

}  // namespace

ImmovableFile::ImmovableFile(const std::wstring& path) : path_(path), made_(Chattr(path, L"+i")) {}

ImmovableFile::~ImmovableFile() {
  if (made_) Chattr(path_, L"-i");
}
