/*
 * Thin wrappers over std::regex that compile the pattern anew on each call, so a malformed pattern
 * throws std::regex_error.
 */
#include "testsupport/text_match.h"

#include <iterator>
#include <regex>

namespace vesk::test {

bool RegexSearch(const std::string& text, const std::string& pattern) {
  return std::regex_search(text, std::regex(pattern));
}

bool RegexMatch(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}

std::vector<std::string> RegexGroups(const std::string& text, const std::string& pattern) {
  std::smatch match;
  // A group that took no part in the match comes back as an empty string.
  if (!std::regex_match(text, match, std::regex(pattern))) return {};
  return std::vector<std::string>(match.begin(), match.end());
}

size_t RegexCount(const std::string& text, const std::string& pattern) {
  const std::regex expression(pattern);
  // Counts by walking every successive match; an empty match still advances past the next
  // character, so the loop ends.
  return static_cast<size_t>(
      std::distance(std::sregex_iterator(text.begin(), text.end(), expression), std::sregex_iterator()));
}

}  // namespace vesk::test
