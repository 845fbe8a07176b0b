// What the controls settings need of the system: the settings file's profile functions
// and the user's keyboard layout. VeskTools and the installer pass the Windows ones
// (controls_windows.h); tests pass a file in memory and a fixed layout.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vesk::controls {

// One settings file, as the profile functions see it.
class Profile {
 public:
  virtual ~Profile() = default;
  // The key's value, at most capacity - 1 characters; empty when the key is missing.
  virtual std::string Read(const char* section, const char* key, size_t capacity) = 0;
  // The key's value as GetPrivateProfileInt reads it; fallback when the key is missing.
  virtual unsigned ReadInt(const char* section, const char* key, int fallback) = 0;
  // The section's "key=value" lines, within capacity characters in all.
  virtual std::vector<std::string> ReadSection(const char* section, size_t capacity) = 0;
  // Writes the value; a null value deletes the key. False when the write failed.
  virtual bool Write(const char* section, const char* key, const char* value) = 0;
};

// The user's keyboard layout, as the key texts need it.
class KeyboardLayout {
 public:
  virtual ~KeyboardLayout() = default;
  // Scan code of the key that types the character, whatever the shift state; 0 when
  // no key types it.
  virtual int ScanCodeOf(char character) const = 0;
  // The character the key gives without shift, as MapVirtualKeyEx gives it (the key
  // texts take its low 15 bits); 0 when none.
  virtual int CharacterOf(int scanCode) const = 0;
};

}  // namespace vesk::controls
