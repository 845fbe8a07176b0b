// The controls settings file as the installer reads and writes it: the wide profile
// functions on a wide path (the game folder may hold any character), the texts
// converted through the ANSI code page as the core plug-in sees them. Without a path
// (one too long to build) it reads as an empty file and refuses every write: the
// profile functions would take a bare name from the Windows folder.
#pragma once

#include <string>
#include <vector>

#include "common/controls/controls_access.h"

class WideProfile final : public vesk::controls::Profile {
 public:
  explicit WideProfile(std::wstring path) : path_(std::move(path)) {}
  std::string Read(const char* section, const char* key, size_t capacity) override;
  unsigned ReadInt(const char* section, const char* key, int fallback) override;
  std::vector<std::string> ReadSection(const char* section, size_t capacity) override;
  bool Write(const char* section, const char* key, const char* value) override;

 private:
  std::wstring path_;
};
