// Program state shared by the window, the workers and the install engine.
#include <windows.h>

#include <cstdarg>
#include <cwchar>

#include "installer/program_state.h"

wchar_t InstallerFolder[PathCapacity];
wchar_t ModulesFolder[PathCapacity];
wchar_t GameFolder[PathCapacity];
wchar_t WorkFolder[PathCapacity];
wchar_t CardLogPath[PathCapacity];
wchar_t CardBackupFolder[PathCapacity];
wchar_t ReportText[ReportCapacity];
std::atomic<int> ProgressPermille{0};
StatusSinkFunction StatusSink = nullptr;

const wchar_t* const CardIds[CardCount] = {L"tools", L"rollback", L"extra", L"content", L"costumes", L"particles"};

namespace {
constexpr size_t CardNameCapacity = 64;
constexpr size_t StatusCapacity = 512;
}  // namespace

void SetCardPaths(int card) {
  // A path that does not fit stays empty rather than keeping another card's path.
  CardLogPath[0] = 0;
  CardBackupFolder[0] = 0;
  if (card < 0 || card >= CardCount) return;
  wchar_t name[CardNameCapacity];
  // Card 3 gives "installed-content.txt" here and "backup\content\" below.
  swprintf(name, CardNameCapacity, L"installed-%ls.txt", CardIds[card]);
  JoinPath(CardLogPath, WorkFolder, name);
  swprintf(name, CardNameCapacity, L"backup\\%ls\\", CardIds[card]);
  JoinPath(CardBackupFolder, WorkFolder, name);
}

int JoinPath(wchar_t* out, const wchar_t* a, const wchar_t* b) {
  const size_t la = wcslen(a);
  const size_t lb = wcslen(b);
  // The sum must leave room for the terminator. For example, 200 + 59 characters fits, with the 0
  // at index 259, while 200 + 60 is refused.
  if (la + lb > PathCapacity - 1) return 0;
  wmemmove(out, a, la);
  wmemmove(out + la, b, lb);
  out[la + lb] = 0;
  return 1;
}

void CreateParentFolders(const wchar_t* path) {
  wchar_t prefix[PathCapacity];
  const size_t n = wcslen(path);
  // A path of 260 or more characters creates nothing at all.
  if (n >= PathCapacity) return;
  // For "C:\A\B\f.txt", this creates "C:\A" and then "C:\A\B". Starting at index 3 skips "C:\",
  // and folders that already exist simply fail to be created.
  for (size_t i = 3; i < n; ++i) {
    if (path[i] != L'\\') continue;
    wmemcpy(prefix, path, i);
    prefix[i] = 0;
    CreateDirectoryW(prefix, nullptr);
  }
}

void EngineSetStatus(const wchar_t* format, ...) {
  wchar_t text[StatusCapacity];
  va_list args;
  va_start(args, format);
  vswprintf(text, StatusCapacity, format, args);
  va_end(args);
  // The text is forced to end even when vswprintf cut it at 511 characters.
  text[StatusCapacity - 1] = 0;
  if (StatusSink) StatusSink(text);
}

void SetProgress(unsigned long long done, unsigned long long total) {
  if (total == 0) {
    ProgressPermille = 0;
    return;
  }
  // Clamping keeps the bar from passing 1000.
  if (done > total) done = total;
  // done x 1000 cannot overflow below 2^54 bytes, far beyond any zip of 16 GiB.
  ProgressPermille = int(done * 1000 / total);
}
