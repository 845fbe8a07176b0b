/*
 * Builds the window tests' inputs: zips of stored entries from name/content pairs, raw file reads
 * and writes, per-process temporary folders, and shell-style file drops. The named zip helpers fix
 * which file names each suite zip holds. FullPack nests whole zips as entries of an outer zip.
 * DropBlock lays out the drop once, and both drop makers use it, so a local drop and a drop placed
 * in another process carry identical bytes.
 */
#include "window_fixture.h"

#include <shlobj.h>

#include <cstring>

#include "installer/window/game_folder.h"
#include "zip_builder.h"

std::string MakeStoredZip(const ZipFiles& files) {
  std::vector<RawEntry> entries;
  for (const auto& [name, content] : files) entries.push_back(StoredEntry(name, content));
  return MakeZip(entries);
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
  // CREATE_ALWAYS truncates any existing file, so a test can rewrite the same name with new bytes,
  // as the game.exe cases do.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

// Returns the marker "<missing>" when the open fails. An existing empty file skips ReadFile and
// returns an empty string, so the two cases stay distinct.
std::string ReadBytes(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes(GetFileSize(file, nullptr), '\0');
  DWORD got = 0;
  if (!bytes.empty()) ReadFile(file, bytes.data(), DWORD(bytes.size()), &got, nullptr);
  CloseHandle(file);
  return bytes;
}

// Only the entry names and folders differ between these zips; the contents are short markers a
// test can read back after an install.
std::string ToolsZip() { return MakeStoredZip({{"VeskTools.asi", "tools build"}, {"dinput8.dll", "loader"}}); }
std::string RollbackZip() { return MakeStoredZip({{"scripts/VeskRollback.asi", "rollback build"}}); }
std::string ExtraZip() { return MakeStoredZip({{"scripts/VeskExtra.asi", "extra build"}}); }
std::string BackerZip() { return MakeStoredZip({{"scripts/VeskExtra-Backer.asi", "backer build"}}); }
std::string JunkZip() { return MakeStoredZip({{"readme.txt", "hello"}}); }
std::string InstallerDownloadZip() { return MakeStoredZip({{"VeskInstaller.exe", "MZ"}}); }
// The pairs here are inner zip names and zip bytes, so the outer zip stores whole zips as entries.
std::string FullPack(const ZipFiles& zips) { return MakeStoredZip(zips); }

TempFolder::TempFolder(const std::wstring& name) {
  // For example, name "program" and process 4120 give "<test dir>\program-4120\". A tree left by
  // an earlier run under the same name is deleted before the folder is made.
  path_ = WindowsPathOf(VESK_WINDOW_TEST_DIR) + L"\\" + name + L"-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  DeleteFolderTree(path_.c_str());
  CreateDirectoryW(path_.c_str(), nullptr);
}

TempFolder::~TempFolder() { DeleteFolderTree(path_.c_str()); }

namespace {

// Lays out a DROPFILES header followed by a wide, double-null-terminated name list. pFiles is the
// offset of that list from the start of the block. For files {L"a", L"b"} the list is "a\0b\0\0",
// 5 wide characters or 10 bytes after the header.
std::string DropBlock(const std::vector<std::wstring>& files, POINT point) {
  std::wstring list;
  // Adding a wchar_t appends a single null after each name. The extra null after the loop ends the
  // list.
  for (const std::wstring& file : files) list += file + L'\0';
  list += L'\0';
  DROPFILES head = {};
  head.pFiles = sizeof(DROPFILES);
  head.pt = point;
  head.fNC = FALSE;
  head.fWide = TRUE;
  std::string block(reinterpret_cast<const char*>(&head), sizeof head);
  block.append(reinterpret_cast<const char*>(list.data()), list.size() * sizeof(wchar_t));
  return block;
}

}  // namespace

HDROP MakeDrop(const std::vector<std::wstring>& files, POINT point) {
  const std::string block = DropBlock(files, point);
  // GHND gives zeroed, movable memory, the form HDROP handles take. The caller frees it with
  // DragFinish.
  HGLOBAL memory = GlobalAlloc(GHND, block.size());
  memcpy(GlobalLock(memory), block.data(), block.size());
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

HDROP MakeRemoteDrop(HANDLE process, const std::vector<std::wstring>& files, POINT point) {
  const std::string block = DropBlock(files, point);
  // The remote block is committed read-write memory in the target, and its address is returned as
  // the HDROP. The result is nullptr when the allocation or the write fails.
  void* remote = VirtualAllocEx(process, nullptr, block.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  SIZE_T written = 0;
  if (!remote || !WriteProcessMemory(process, remote, block.data(), block.size(), &written)) return nullptr;
  return static_cast<HDROP>(remote);
}
