// VeskExtra.asi in a fresh game folder, loaded once into this test process.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/fake_host.h"

namespace vesk::extra::test {

class ExtraInstall {
 public:
  // Copies the plug-in into scripts\ and writes VeskExtra.ini beside it. With a
  // folder length, the plug-in goes into a folder under the game folder whose full path,
  // final backslash included, has exactly that many characters.
  explicit ExtraInstall(const std::string& ini, size_t folderLength = 0);

  bool LogExists() const;

  // Loads a plug-in file under the name given, from scripts\ (an older stand-alone one).
  void LoadBeside(const std::string& from, const std::string& name) const;
  HMODULE Load();

  // Log lines without their "t=<ms> " prefix, after checking that every line has one.
  std::vector<std::string> LogLines() const;
  // Lines of one tag, without the tag.
  std::vector<std::string> TagLines(const std::string& tag) const;
  bool WaitForLine(const std::string& line, DWORD timeoutMs = vesk::test::kGenerousWaitMs) const;
  bool WaitForLines(const std::string& tag, size_t count, DWORD timeoutMs = vesk::test::kGenerousWaitMs) const;

  void SetKey(const char* section, const char* key, const char* value) const;

 private:
  std::string Relative(const char* name) const { return folder_ + "/" + name; }

  vesk::test::GameFolder game_;
  std::string folder_;
};

inline constexpr uint8_t kNop6[6] = {0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00};

std::vector<uint8_t> Bytes(const char* hex);

// The four host sites that BustPress and PS4Pressure change, as one test lays them out.
struct PressSites {
  std::vector<uint8_t> costume;
  std::vector<uint8_t> mode;
  std::vector<uint8_t> pre;
  std::vector<uint8_t> post;

  // The supported build's bytes at all four.
  static PressSites Stock();
  void Write() const;
  // Each site still holds the bytes written.
  void ExpectUnchanged() const;
};

}  // namespace vesk::extra::test
