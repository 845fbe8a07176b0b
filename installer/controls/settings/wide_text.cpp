/*
 * Converts between ANSI code page text and wide text, and formats wide text into a buffer of fixed
 * size.
 */
#include "installer/controls/settings/wide_text.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

std::wstring Widened(std::string_view text) {
  if (text.empty()) return {};
  // The first call only measures; a failed conversion (n of 0) gives an empty string.
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), wide.data(), n);
  return wide;
}

std::string Narrowed(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, text.data(), int(text.size()), narrow.data(), n, nullptr, nullptr);
  return narrow;
}

std::wstring Formatted(size_t max, const wchar_t* format, ...) {
  // The extra element stays zero, so the text is terminated even when _vsnwprintf fills all max
  // characters without writing a terminator.
  std::vector<wchar_t> text(max + 1, L'\0');
  va_list args;
  va_start(args, format);
  _vsnwprintf(text.data(), max, format, args);
  va_end(args);
  return text.data();
}
