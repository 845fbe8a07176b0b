// Stand-ins for the settings file and the keyboard layout in the controls tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/controls/controls_access.h"

namespace vesk::test {

// A US keyboard (scan code set 1), letters given in lower case as some layouts do.
class UsLayout final : public controls::KeyboardLayout {
 public:
  int ScanCodeOf(char character) const override;
  int CharacterOf(int scanCode) const override;
};

// A settings file in memory: sections of "key=value" lines in file order, keys
// compared without regard to case as the profile functions do.
class MemoryProfile final : public controls::Profile {
 public:
  // Lines of a file: "[Section]" headers and "key=value" lines.
  explicit MemoryProfile(const std::vector<std::string>& file = {});

  std::string Read(const char* section, const char* key, size_t capacity) override;
  unsigned ReadInt(const char* section, const char* key, int fallback) override;
  std::vector<std::string> ReadSection(const char* section, size_t capacity) override;
  bool Write(const char* section, const char* key, const char* value) override;

  // The value, or "<missing>".
  std::string Value(const std::string& section, const std::string& key) const;
  bool Has(const std::string& section, const std::string& key) const;
  // Writes that succeed before every later one fails.
  void FailAfter(int writes) { writesLeft_ = writes; }
  int Writes() const { return writes_; }

 private:
  using Entry = std::pair<std::string, std::string>;
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  Section* Find(const std::string& section);
  const Section* Find(const std::string& section) const;

  std::vector<Section> sections_;
  int writesLeft_ = -1;
  int writes_ = 0;
};

}  // namespace vesk::test
