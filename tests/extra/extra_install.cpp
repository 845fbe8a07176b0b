#include "tests/extra/extra_install.h"

#include <gtest/gtest.h>

#include <regex>

#include "extra/physics/module_pattern.h"

namespace vesk::extra::test {

using vesk::test::WaitUntil;
using vesk::test::WindowsPath;

ExtraInstall::ExtraInstall(const std::string& ini) {
  folder_.Copy(WindowsPath(VESKEXTRA_ASI), "scripts/VeskExtra.asi");
  folder_.Write("scripts/VeskExtra.ini", ini);
}

void ExtraInstall::LoadBeside(const std::string& from, const std::string& name) const {
  const auto path = folder_.Copy(WindowsPath(from), "scripts/" + name);
  ASSERT_NE(vesk::test::LoadPlugin(path), nullptr) << name;
}

HMODULE ExtraInstall::Load() { return vesk::test::LoadPlugin(folder_.Path() / "scripts" / "VeskExtra.asi"); }

std::vector<std::string> ExtraInstall::LogLines() const {
  static const std::regex line(R"(t=\d+ (.*))");
  std::vector<std::string> lines;
  if (!folder_.Exists("scripts/VeskExtra.log")) return lines;
  const std::string text = folder_.Read("scripts/VeskExtra.log");
  size_t begin = 0;
  for (size_t end; (end = text.find("\r\n", begin)) != std::string::npos; begin = end + 2) {
    std::smatch match;
    const std::string raw = text.substr(begin, end - begin);
    EXPECT_TRUE(std::regex_match(raw, match, line)) << raw;
    lines.push_back(match.size() > 1 ? match[1].str() : raw);
  }
  return lines;
}

std::vector<std::string> ExtraInstall::TagLines(const std::string& tag) const {
  std::vector<std::string> lines;
  for (const std::string& line : LogLines()) {
    if (line.rfind(tag + " ", 0) == 0) lines.push_back(line.substr(tag.size() + 1));
  }
  return lines;
}

bool ExtraInstall::WaitForLine(const std::string& wanted, DWORD timeoutMs) const {
  return WaitUntil(
      [&] {
        for (const std::string& line : LogLines()) {
          if (line == wanted) return true;
        }
        return false;
      },
      timeoutMs);
}

bool ExtraInstall::WaitForLines(const std::string& tag, size_t count, DWORD timeoutMs) const {
  return WaitUntil([&] { return TagLines(tag).size() >= count; }, timeoutMs);
}

void ExtraInstall::SetKey(const char* section, const char* key, const char* value) const {
  const std::string ini = (folder_.Path() / "scripts" / "VeskExtra.ini").string();
  WritePrivateProfileStringA(section, key, value, ini.c_str());
}

std::vector<uint8_t> Bytes(const char* hex) {
  uint8_t bytes[16];
  const int n = DecodeHex(hex, bytes);
  return std::vector<uint8_t>(bytes, bytes + (n > 0 ? n : 0));
}

}  // namespace vesk::extra::test
