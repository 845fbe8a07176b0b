#include "common/controls/controls_windows.h"

#include <cstring>

namespace vesk::controls {

std::string AnsiProfile::Read(const char* section, const char* key, size_t capacity) {
  std::string value(capacity, '\0');
  const DWORD length = GetPrivateProfileStringA(section, key, "", value.data(), static_cast<DWORD>(capacity),
                                                path_.c_str());
  value.resize(length);
  return value;
}

unsigned AnsiProfile::ReadInt(const char* section, const char* key, int fallback) {
  return GetPrivateProfileIntA(section, key, fallback, path_.c_str());
}

// The section comes back as NUL-terminated lines followed by one more NUL.
std::vector<std::string> AnsiProfile::ReadSection(const char* section, size_t capacity) {
  std::string buffer(capacity, '\0');
  const DWORD length = GetPrivateProfileSectionA(section, buffer.data(), static_cast<DWORD>(capacity), path_.c_str());
  std::vector<std::string> lines;
  for (size_t at = 0; at < length && buffer[at] != '\0';) {
    const size_t size = std::strlen(buffer.c_str() + at);
    lines.emplace_back(buffer, at, size);
    at += size + 1;
  }
  return lines;
}

bool AnsiProfile::Write(const char* section, const char* key, const char* value) {
  return WritePrivateProfileStringA(section, key, value, path_.c_str()) != 0;
}

// VkKeyScanEx gives the virtual key in its low byte and the shift state, which the
// key text ignores, in its high byte.
int WindowsKeyboardLayout::ScanCodeOf(char character) const {
  const SHORT key = VkKeyScanExA(character, layout_);
  if (key == -1) return 0;
  return static_cast<int>(MapVirtualKeyExA(static_cast<UINT>(key) & 0xFF, MAPVK_VK_TO_VSC, layout_));
}

int WindowsKeyboardLayout::CharacterOf(int scanCode) const {
  const UINT key = MapVirtualKeyExA(static_cast<UINT>(scanCode), MAPVK_VSC_TO_VK, layout_);
  return static_cast<int>(MapVirtualKeyExA(key, MAPVK_VK_TO_CHAR, layout_));
}

}  // namespace vesk::controls
