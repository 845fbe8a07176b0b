// Paths and texts of the replay menu formatted into fixed fields.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cwchar>

// A path or text formatted into a fixed field; false when it does not fit (the field is
// then not to be used).
template <size_t N>
bool ReplayMenu_Former(wchar_t (&sortie)[N], const wchar_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int n = _vsnwprintf(sortie, N, format, arguments);
  va_end(arguments);
  sortie[N - 1] = 0;
  return n >= 0 && static_cast<size_t>(n) < N;
}

template <size_t N>
void ReplayMenu_Copier(wchar_t (&sortie)[N], const wchar_t* texte) {
  wcsncpy(sortie, texte, N - 1);
  sortie[N - 1] = 0;
}
