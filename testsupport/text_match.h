// Regular-expression checks on log and settings text for the tests. std::regex costs
// seconds of compile time in every file that instantiates it; here it is compiled once.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vesk::test {

// True when the pattern matches somewhere in the text.
bool RegexSearch(const std::string& text, const std::string& pattern);

// True when the pattern matches the whole text.
bool RegexMatch(const std::string& text, const std::string& pattern);

// The groups of a whole-text match, the full match first; empty when it does not match.
std::vector<std::string> RegexGroups(const std::string& text, const std::string& pattern);

// How many non-overlapping matches the text holds.
size_t RegexCount(const std::string& text, const std::string& pattern);

}  // namespace vesk::test
