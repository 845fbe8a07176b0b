// The Windows side of the controls settings: a settings file through the ANSI profile
// functions and the user's keyboard layout through the layout functions.
#pragma once

#include <windows.h>

#include <string>

#include "common/controls/controls_access.h"

namespace vesk::controls {

class AnsiProfile final : public Profile {
 public:
  explicit AnsiProfile(std::string path) : path_(std::move(path)) {}
  std::string Read(const char* section, const char* key, size_t capacity) override;
  unsigned ReadInt(const char* section, const char* key, int fallback) override;
  std::vector<std::string> ReadSection(const char* section, size_t capacity) override;
  bool Write(const char* section, const char* key, const char* value) override;

 private:
  std::string path_;
};

class WindowsKeyboardLayout final : public KeyboardLayout {
 public:
  explicit WindowsKeyboardLayout(HKL layout) : layout_(layout) {}
  int ScanCodeOf(char character) const override;
  int CharacterOf(int scanCode) const override;

 private:
  HKL layout_;
};

}  // namespace vesk::controls
