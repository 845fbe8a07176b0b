// The drill's journal as a test reads it: one "event a b c" line per call, in order,
// gathered through the module's journal observer.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vesk::extra::VozoroZudozivu {

inline std::vector<std::string>& JournalLines() {
  static std::vector<std::string> lines;
  return lines;
}

inline void ObserveJournal(const char* event, long a, long b, long c) {
  char text[160];
  std::snprintf(text, sizeof text, "%s %ld %ld %ld", event, a, b, c);
  JournalLines().emplace_back(text);
}

}  // namespace vesk::extra::VozoroZudozivu
