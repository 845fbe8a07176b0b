/*
 * Supplies the in-memory keyboard layout and settings profile for the controls tests. The layout
 * answers both directions by scanning one table of scan codes. The profile parses "[Section]" and
 * "key=value" lines once into ordered sections; every read goes through Find and Value, and Has,
 * Read and ReadInt build on Value's "<missing>" marker. Write edits the same sections in place,
 * and FailAfter limits how many Write calls succeed.
 */
#include "tests/controls/controls_fakes.h"

#include <cstdlib>

#include "common/controls/controls_text.h"

namespace vesk::test {
namespace {

// Scan code set 1 of a US keyboard: the unshifted and shifted character of each key.
struct UsKey {
  // Set 1 scan code; no entry uses 0, which both lookups return when nothing matches.
  int scan;
  char plain;
  char shifted;
};
constexpr UsKey kUsKeys[] = {
    {0x02, '1', '!'},  {0x03, '2', '@'},  {0x04, '3', '#'},  {0x05, '4', '$'},  {0x06, '5', '%'},
    {0x07, '6', '^'},  {0x08, '7', '&'},  {0x09, '8', '*'},  {0x0A, '9', '('},  {0x0B, '0', ')'},
    {0x0C, '-', '_'},  {0x0D, '=', '+'},  {0x10, 'q', 'Q'},  {0x11, 'w', 'W'},  {0x12, 'e', 'E'},
    {0x13, 'r', 'R'},  {0x14, 't', 'T'},  {0x15, 'y', 'Y'},  {0x16, 'u', 'U'},  {0x17, 'i', 'I'},
    {0x18, 'o', 'O'},  {0x19, 'p', 'P'},  {0x1A, '[', '{'},  {0x1B, ']', '}'},  {0x1E, 'a', 'A'},
    {0x1F, 's', 'S'},  {0x20, 'd', 'D'},  {0x21, 'f', 'F'},  {0x22, 'g', 'G'},  {0x23, 'h', 'H'},
    {0x24, 'j', 'J'},  {0x25, 'k', 'K'},  {0x26, 'l', 'L'},  {0x27, ';', ':'},  {0x28, '\'', '"'},
    {0x29, '`', '~'},  {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'},  {0x2D, 'x', 'X'},  {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'},  {0x30, 'b', 'B'},  {0x31, 'n', 'N'},  {0x32, 'm', 'M'},  {0x33, ',', '<'},
    {0x34, '.', '>'},  {0x35, '/', '?'},  {0x39, ' ', ' '},
};

}  // namespace

int UsLayout::ScanCodeOf(char character) const {
  for (const UsKey& key : kUsKeys) {
    // Either character of a key gives its code, so ':' and ';' both give 0x27.
    if (key.plain == character || key.shifted == character) return key.scan;
  }
  return 0;
}

int UsLayout::CharacterOf(int scanCode) const {
  for (const UsKey& key : kUsKeys) {
    // Only the unshifted character comes back, so 0x11 yields 'w', never 'W'.
    if (key.scan == scanCode) return key.plain;
  }
  return 0;
}

MemoryProfile::MemoryProfile(const std::vector<std::string>& file) {
  for (const std::string& line : file) {
    if (!line.empty() && line.front() == '[') {
      // The name is the text between '[' and the first ']'; with no ']', find gives npos and the
      // name runs to the end of the line.
      sections_.push_back({line.substr(1, line.find(']') - 1), {}});
      continue;
    }
    const size_t equals = line.find('=');
    // Lines before the first header or without '=' are dropped. Keys keep their blanks, so
    // "045E:028E = A" stores the key "045E:028E ".
    if (sections_.empty() || equals == std::string::npos) continue;
    sections_.back().entries.emplace_back(line.substr(0, equals), line.substr(equals + 1));
  }
}

MemoryProfile::Section* MemoryProfile::Find(const std::string& section) {
  for (Section& found : sections_) {
    if (controls::EqualsNoCase(found.name, section)) return &found;
  }
  return nullptr;
}

const MemoryProfile::Section* MemoryProfile::Find(const std::string& section) const {
  return const_cast<MemoryProfile*>(this)->Find(section);
}

std::string MemoryProfile::Value(const std::string& section, const std::string& key) const {
  if (const Section* found = Find(section)) {
    for (const Entry& entry : found->entries) {
      if (controls::EqualsNoCase(entry.first, key)) return entry.second;
    }
  }
  return "<missing>";
}

bool MemoryProfile::Has(const std::string& section, const std::string& key) const {
  return Value(section, key) != "<missing>";
}

std::string MemoryProfile::Read(const char* section, const char* key, size_t capacity) {
  if (!Has(section, key)) return {};
  // Keeps at most capacity - 1 characters, as a buffer that needs room for a terminator would:
  // capacity 256 keeps 255.
  return Value(section, key).substr(0, capacity - 1);
}

// Digits after an optional sign, as far as they go; text that is no number reads as 0.
unsigned MemoryProfile::ReadInt(const char* section, const char* key, int fallback) {
  if (!Has(section, key)) return static_cast<unsigned>(fallback);
  // The cast turns a negative number into a large unsigned one, so with 32-bit unsigned "-5" reads
  // as 4294967291.
  return static_cast<unsigned>(std::strtol(Value(section, key).c_str(), nullptr, 10));
}

std::vector<std::string> MemoryProfile::ReadSection(const char* section, size_t capacity) {
  std::vector<std::string> lines;
  const Section* found = Find(section);
  if (found == nullptr) return lines;
  size_t used = 0;
  for (const Entry& entry : found->entries) {
    const std::string line = entry.first + "=" + entry.second;
    // Each line costs its length plus one, and one more is kept free for the closing terminator.
    // With capacity 10, "a=1" checks 0+3+2=5 and is kept (used 4); "bb=22" then checks 4+5+2=11
    // and ends the list.
    if (used + line.size() + 2 > capacity) break;
    lines.push_back(line);
    used += line.size() + 1;
  }
  return lines;
}

bool MemoryProfile::Write(const char* section, const char* key, const char* value) {
  // writesLeft_ of -1 means no limit; once FailAfter's count reaches 0, every call fails without
  // changing sections_ or writes_.
  if (writesLeft_ == 0) return false;
  if (writesLeft_ > 0) --writesLeft_;
  ++writes_;
  Section* found = Find(section);
  if (found == nullptr) {
    // Deleting from a missing section succeeds and creates no section.
    if (value == nullptr) return true;
    sections_.push_back({section, {}});
    found = &sections_.back();
  }
  auto& entries = found->entries;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (!controls::EqualsNoCase(it->first, key)) continue;
    if (value == nullptr) {
      // A null value deletes the first case-insensitive match; otherwise that entry's value is
      // replaced where it stands.
      entries.erase(it);
    } else {
      it->second = value;
    }
    return true;
  }
  if (value != nullptr) entries.emplace_back(key, value);
  return true;
}

}  // namespace vesk::test
