/*
 * Implements Profile on the Windows private-profile functions: section, key and value are widened
 * from the ANSI code page before each call, and results are narrowed back. An empty path makes
 * reads answer as an empty file would and makes every write return false.
 */
#include "installer/controls/settings/wide_profile.h"

#include <windows.h>

#include <cwchar>

#include "installer/controls/settings/wide_text.h"

std::string WideProfile::Read(const char* section, const char* key, size_t capacity) {
  if (path_.empty()) return {};
  std::wstring value(capacity, L'\0');
  const DWORD length = GetPrivateProfileStringW(Widened(section).c_str(), Widened(key).c_str(), L"", value.data(),
                                                DWORD(capacity), path_.c_str());
  // The returned length excludes the terminator, so the buffer is cut to the text; a longer value
  // comes back cut to capacity - 1 characters.
  value.resize(length);
  return Narrowed(value);
}

unsigned WideProfile::ReadInt(const char* section, const char* key, int fallback) {
  // The fallback is returned as unsigned too, so -1 comes back as 0xFFFFFFFF.
  if (path_.empty()) return unsigned(fallback);
  return GetPrivateProfileIntW(Widened(section).c_str(), Widened(key).c_str(), fallback, path_.c_str());
}

// The section comes back as NUL-terminated lines followed by one more NUL.
std::vector<std::string> WideProfile::ReadSection(const char* section, size_t capacity) {
  if (path_.empty()) return {};
  std::wstring buffer(capacity, L'\0');
  const DWORD length =
      GetPrivateProfileSectionW(Widened(section).c_str(), buffer.data(), DWORD(capacity), path_.c_str());
  std::vector<std::string> lines;
  // Each line ends at its own NUL, and the loop stops at the empty line that marks the end or at
  // the returned length.
  for (size_t at = 0; at < length && buffer[at] != L'\0';) {
    const size_t size = wcslen(buffer.c_str() + at);
    lines.push_back(Narrowed(std::wstring_view(buffer).substr(at, size)));
    at += size + 1;
  }
  return lines;
}

bool WideProfile::Write(const char* section, const char* key, const char* value) {
  if (path_.empty()) return false;
  const std::wstring text = value ? Widened(value) : std::wstring();
  // A null value is passed as null, which deletes the key.
  return WritePrivateProfileStringW(Widened(section).c_str(), Widened(key).c_str(), value ? text.c_str() : nullptr,
                                    path_.c_str()) != 0;
}
