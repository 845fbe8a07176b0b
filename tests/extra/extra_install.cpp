/*
 * Sets up a test install of the plug-in in a game folder, loads it, reads back its log and edits
 * its ini. The constructor picks the plug-in folder (scripts, or a padded name of a given full
 * length) and writes the ini with the hitbox viewer off unless asked for. Log reads split
 * VeskExtra.log on CR LF, strip the time prefix and can filter by tag, and the waits poll those
 * reads. PressSites writes and checks the four host byte sites.
 */
#include "tests/extra/extra_install.h"

#include <gtest/gtest.h>

#include "testsupport/text_match.h"

#include "extra/physics/bust_press.h"
#include "extra/physics/module_pattern.h"
#include "extra/physics/ps4_pressure.h"

namespace vesk::extra::test {

using vesk::test::WaitUntil;
using vesk::test::WindowsPath;

namespace {

// Zero keeps scripts. Otherwise the name is 'p' repeated so that game path, backslash, name and
// final backslash add up to length: a 20-character game path gives base 21, and length 30 gives 8
// letters, since 20 + 1 + 8 + 1 = 30.
std::string FolderOfLength(const std::filesystem::path& game, size_t length) {
  if (length == 0) return "scripts";
  const size_t base = game.string().size() + 1;  // the game folder and a backslash
  EXPECT_GT(length, base + 1);
  return std::string(length - base - 1, 'p');
}

// The hitbox viewer is on by default and polls the keyboard for the whole process; these
// tests are about the other modules, so it stays off unless a test names its switch.
std::string WithoutViewer(const std::string& ini) {
  // An ini that sets Hitbox itself keeps its value; otherwise Hitbox=0 goes right after the
  // section header, or with a new section in front when there is none.
  if (ini.find("Hitbox=") != std::string::npos) return ini;
  const std::string section = "[VeskExtra]\r\n";
  const size_t at = ini.find(section);
  if (at == std::string::npos) return section + "Hitbox=0\r\n" + ini;
  std::string out = ini;
  out.insert(at + section.size(), "Hitbox=0\r\n");
  return out;
}

}  // namespace

// game_ is declared before folder_, so it is built first and its Path() can be used here.
ExtraInstall::ExtraInstall(const std::string& ini, size_t folderLength)
    : folder_(FolderOfLength(game_.Path(), folderLength)) {
  game_.Copy(WindowsPath(VESKEXTRA_ASI), Relative("VeskExtra.asi"));
  game_.Write(Relative("VeskExtra.ini"), WithoutViewer(ini));
}

bool ExtraInstall::LogExists() const { return game_.Exists(Relative("VeskExtra.log")); }

void ExtraInstall::LoadBeside(const std::string& from, const std::string& name) const {
  const auto path = game_.Copy(WindowsPath(from), Relative(name.c_str()));
  ASSERT_NE(vesk::test::LoadPlugin(path), nullptr) << name;
}

HMODULE ExtraInstall::Load() { return vesk::test::LoadPlugin(game_.Path() / folder_ / "VeskExtra.asi"); }

std::vector<std::string> ExtraInstall::LogLines() const {
  std::vector<std::string> lines;
  if (!LogExists()) return lines;
  const std::string text = game_.Read(Relative("VeskExtra.log"));
  size_t begin = 0;
  // Only text ended by CR LF becomes a line; a trailing piece without it is left out.
  for (size_t end; (end = text.find("\r\n", begin)) != std::string::npos; begin = end + 2) {
    const std::string raw = text.substr(begin, end - begin);
    const auto groups = vesk::test::RegexGroups(raw, R"(t=\d+ (.*))");
    // A line without the prefix fails the test but is kept whole; with a match, groups[1] is the
    // text after the prefix.
    EXPECT_FALSE(groups.empty()) << raw;
    lines.push_back(groups.size() > 1 ? groups[1] : raw);
  }
  return lines;
}

std::vector<std::string> ExtraInstall::TagLines(const std::string& tag) const {
  std::vector<std::string> lines;
  for (const std::string& line : LogLines()) {
    // rfind at position 0 is a starts-with test, and the added space keeps a longer tag that
    // begins with this one from matching.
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

// Edits the ini in place while the plug-in runs; a null value deletes the key.
void ExtraInstall::SetKey(const char* section, const char* key, const char* value) const {
  const std::string ini = (game_.Path() / folder_ / "VeskExtra.ini").string();
  WritePrivateProfileStringA(section, key, value, ini.c_str());
}

// DecodeHex fills at most 16 bytes here, and a non-positive count gives an empty vector.
std::vector<uint8_t> Bytes(const char* hex) {
  uint8_t bytes[16];
  const int n = DecodeHex(hex, bytes);
  return std::vector<uint8_t>(bytes, bytes + (n > 0 ? n : 0));
}

PressSites PressSites::Stock() {
  return {Bytes(BustPress::kCostumeJumpStock), Bytes(BustPress::kModeJumpStock), Bytes(PS4Pressure::kPreSiteStock),
          Bytes(PS4Pressure::kPostSiteStock)};
}

void PressSites::Write() const {
  vesk::test::WriteHost(BustPress::GamePressCostumeJump, costume);
  vesk::test::WriteHost(BustPress::GamePressModeJump, mode);
  vesk::test::WriteHost(PS4Pressure::kPreSite, pre);
  vesk::test::WriteHost(PS4Pressure::kPostSite, post);
}

void PressSites::ExpectUnchanged() const {
  EXPECT_EQ(vesk::test::ReadHost(BustPress::GamePressCostumeJump, costume.size()), costume);
  EXPECT_EQ(vesk::test::ReadHost(BustPress::GamePressModeJump, mode.size()), mode);
  EXPECT_EQ(vesk::test::ReadHost(PS4Pressure::kPreSite, pre.size()), pre);
  EXPECT_EQ(vesk::test::ReadHost(PS4Pressure::kPostSite, post.size()), post);
}

}  // namespace vesk::extra::test
