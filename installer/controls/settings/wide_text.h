// Texts of the Controls window: the settings rules work on narrow text, the window on
// wide text. Narrow text crosses as the ANSI code page, the one the core plug-in reads
// the settings file with.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

std::wstring Widened(std::string_view text);
std::string Narrowed(std::wstring_view text);

// printf-style formatting cut to at most max characters.
std::wstring Formatted(size_t max, const wchar_t* format, ...);
