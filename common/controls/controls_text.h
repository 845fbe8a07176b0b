// Text rules shared by the controls sections: ASCII only, no locale.
#pragma once

#include <string_view>
#include <vector>

namespace vesk::controls {

// Small ASCII helpers for the settings parsers: trimming or skipping blanks and tabs, comparing
// without regard to case, and splitting at runs of separators. The results are views into the
// caller's text, so that text must outlive them.
inline constexpr std::string_view kBlanks = " \t";

inline std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  // find_last_not_of cannot fail once first was found; e.g. "  ab \t" gives first 2 and last 3, so
  // the length is 2 and the result is "ab".
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

inline std::string_view SkipBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Only a to z fold, so bytes outside ASCII letters must match exactly.
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

// The non-empty pieces between runs of separator characters.
inline std::vector<std::string_view> SplitAtRuns(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> pieces;
  size_t at = text.find_first_not_of(separators);
  while (at != std::string_view::npos) {
    const size_t end = text.find_first_of(separators, at);
    pieces.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    // A piece always starts at a non-separator, so none is empty; e.g. "a,,b" split at "," gives
    // "a" and "b", and text made only of separators gives no pieces.
    at = end == std::string_view::npos ? end : text.find_first_not_of(separators, end);
  }
  return pieces;
}

}  // namespace vesk::controls
