#include "testsupport/program_driver.h"

namespace vesk::test {
namespace {

constexpr DWORD kPollMs = 20;
constexpr wchar_t kDialogClass[] = L"#32770";

struct Search {
  DWORD process;
  const wchar_t* className;
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (owner != search->process || wcscmp(name, search->className) != 0 || !IsWindowVisible(window)) return TRUE;
  search->found = window;
  return FALSE;
}

BOOL CALLBACK CollectText(HWND child, LPARAM context) {
  wchar_t name[32] = {};
  GetClassNameW(child, name, 32);
  if (_wcsicmp(name, L"Static") != 0) return TRUE;
  wchar_t text[1024] = {};
  GetWindowTextW(child, text, 1024);
  *reinterpret_cast<std::wstring*>(context) += text;
  return TRUE;
}

}  // namespace

bool WaitFor(const std::function<bool()>& done, DWORD deadline) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > deadline) return false;
    Sleep(kPollMs);
  }
  return true;
}

HWND FindProcessWindow(DWORD process, const wchar_t* className) {
  Search search = {process, className, nullptr};
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring DialogText(HWND dialog) {
  std::wstring text;
  EnumChildWindows(dialog, CollectText, reinterpret_cast<LPARAM>(&text));
  return text;
}

bool Answer(DWORD process, const std::wstring& text, int button, std::wstring* seen) {
  HWND dialog = nullptr;
  const bool shown = WaitFor([&] {
    dialog = FindProcessWindow(process, kDialogClass);
    if (dialog) *seen = DialogText(dialog);
    return dialog && seen->find(text) != std::wstring::npos;
  });
  if (!shown) return false;
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), LPARAM(GetDlgItem(dialog, button)));
  return WaitFor([&] { return !IsWindow(dialog); });
}

std::wstring WindowsPathOf(const char* unixPath) {
  std::wstring path = L"Z:";
  for (const char* p = unixPath; *p; ++p) path += *p == '/' ? L'\\' : wchar_t(static_cast<unsigned char>(*p));
  return path;
}

}  // namespace vesk::test
