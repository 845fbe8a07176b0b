// The settings file on disk: which file and module the window takes, the 64 MiB limit
// of the plain-string search, and Save's replacement of the whole file in one step.
#include <gtest/gtest.h>

#include "controls_fixture.h"
#include "installer/controls/settings/controls_file.h"
#include "installer/controls/settings/wide_profile.h"
#include "installer/engine/install_log.h"
#include "tests/controls/controls_fakes.h"

namespace {

using vesk::test::UsLayout;

// One game folder and what ChooseSettingsFile must answer for it: the files written as relative
// path and bytes, the settings file relative to the folder, the module text, whether ignoring
// devices is supported and whether the not-installed notice is set.
struct ChoiceCase {
  const char* what;
  std::vector<std::pair<std::wstring, std::string>> files;
  std::wstring settings;
  std::wstring module;
  bool ignoreSupported;
  bool notice;
};

TEST(SettingsFile, TheFileAndModuleTheGameUses) {
  // Plug-in bytes that hold both marks. The cases show three things: SplitTriggers alone is enough
  // to name VeskTools as the module, IgnoreDevices alone is not, and ignoreSupported needs both.
  const std::string both = "MZ...SplitTriggers...IgnoreDevices...";
  // In the first case a scripts\Tarn-Gamepad.asi holding neither mark still wins over a
  // VeskTools.asi that holds both. In the last case an empty folder still gets
  // scripts\Tarn-Gamepad.ini as the file to create.
  const ChoiceCase cases[] = {
      {"the older stand-alone plug-in",
       {{L"scripts\\Tarn-Gamepad.asi", "MZ"}, {L"VeskTools.asi", both}},
       L"scripts\\Tarn-Gamepad.ini",
       L"Tarn-Gamepad (scripts folder)",
       false,
       false},
      {"VeskTools with both marks", {{L"VeskTools.asi", both}}, L"VeskTools.ini", L"VeskTools", true, false},
      {"VeskTools before IgnoreDevices",
       {{L"VeskTools.asi", "MZ SplitTriggers"}},
       L"VeskTools.ini",
       L"VeskTools",
       false,
       false},
      {"VeskTools without the Gamepad module",
       {{L"VeskTools.asi", "MZ IgnoreDevices"}, {L"VeskTools.ini", ""}},
       L"VeskTools.ini",
       L"not installed",
       false,
       true},
      {"nothing installed", {}, L"scripts\\Tarn-Gamepad.ini", L"not installed", false, true},
  };
  // A new fixture is made for each case, so each case sees only its own files.
  for (const ChoiceCase& c : cases) {
    GameFolderFixture game(L"choice");
    for (const auto& [name, bytes] : c.files) WriteText(game.File(name), bytes);
    const SettingsFileChoice choice = ChooseSettingsFile(game.Path().c_str());
    // The chosen path is the full path inside the folder, while the module is plain text.
    EXPECT_EQ(choice.path, game.File(c.settings)) << c.what;
    EXPECT_EQ(std::wstring(choice.module), c.module) << c.what;
    EXPECT_EQ(choice.ignoreSupported, c.ignoreSupported) << c.what;
    // The notice is the not-installed text exactly when the case expects it; otherwise it is an
    // empty string, never another text.
    EXPECT_EQ(choice.notice, c.notice ? ModuleNotInstalledNotice : L"") << c.what;
  }
}

// Builds a choice with only path, rel and module set and the rest at their defaults, for tests of
// the status text alone.
SettingsFileChoice Choice(const wchar_t* path, const wchar_t* rel, const wchar_t* module) {
  SettingsFileChoice choice;
  choice.path = path;
  choice.rel = rel;
  choice.module = module;
  return choice;
}

// The status names rel, not the full path. The notice goes on a third line only when it is not
// empty, so an empty notice leaves no trailing line break.
TEST(SettingsFile, StatusNamesTheFileTheModuleAndTheNotice) {
  EXPECT_EQ(SettingsStatusText(Choice(L"C:\\Game\\scripts\\Tarn-Gamepad.ini", L"scripts\\Tarn-Gamepad.ini", L"not installed"),
                               L"Look."),
            L"Settings file: scripts\\Tarn-Gamepad.ini\r\nModule: not installed\r\nLook.");
  EXPECT_EQ(SettingsStatusText(Choice(L"C:\\Game\\VeskTools.ini", L"VeskTools.ini", L"VeskTools"), L""),
            L"Settings file: VeskTools.ini\r\nModule: VeskTools");
}

// A game folder so deep that the settings file's path does not fit: the status names the
// file and says that nothing can be saved, instead of a blank name and a promise to save,
// also once a key change has cleared the notice. One character less and the path fits.
TEST(SettingsFile, APathTooLongIsTheReasonShownInsteadOfAPromiseToSave) {
  // 7 characters of "scripts", one backslash and 16 of "Tarn-Gamepad.ini".
  constexpr size_t rel = 24;  // "scripts\\Tarn-Gamepad.ini"
  // Gives a folder path of exactly length characters: "C:\" is 3, the g's are length - 4 and the
  // closing backslash is 1, so folder(236) is 236 characters long.
  auto folder = [](size_t length) { return L"C:\\" + std::wstring(length - 4, L'g') + L"\\"; };
  // 236 + 24 = 260 characters, one more than the 259 that the second half shows to fit.
  const std::wstring deep = folder(259 - rel + 1);
  const SettingsFileChoice choice = ChooseSettingsFile(deep.c_str());
  // An empty path is what marks the file as unsaveable; rel still names it for the status.
  EXPECT_EQ(choice.path, L"");
  EXPECT_EQ(choice.rel, L"scripts\\Tarn-Gamepad.ini");
  EXPECT_EQ(choice.notice, SettingsPathTooLongNotice);
  const std::wstring shown = L"Settings file: scripts\\Tarn-Gamepad.ini\r\nModule: not installed\r\n" +
                             std::wstring(SettingsPathTooLongNotice);
  EXPECT_EQ(SettingsStatusText(choice, choice.notice), shown);
  // With an empty notice passed, as once a key change has cleared it, the status still carries the
  // too-long text.
  EXPECT_EQ(SettingsStatusText(choice, L""), shown);

  // 235 + 24 = 259 characters, so the full path is kept. The folder holds no module, which gives
  // the not-installed notice instead.
  const std::wstring fits = folder(259 - rel);
  const SettingsFileChoice fitting = ChooseSettingsFile(fits.c_str());
  EXPECT_EQ(fitting.path, fits + L"scripts\\Tarn-Gamepad.ini");
  EXPECT_EQ(fitting.notice, ModuleNotInstalledNotice);
}

// A file of size bytes ending with the mark.
void WriteEndingWith(const std::wstring& path, LONGLONG size, const std::string& mark) {
  // CREATE_ALWAYS creates or empties the file, so every call starts from zero bytes.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  LARGE_INTEGER at;
  // Seeking to size minus the mark's length and writing the mark there makes the file exactly size
  // bytes long. Its last bytes are the mark, and the gap before it reads as zeros.
  at.QuadPart = size - LONGLONG(mark.size());
  SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
  DWORD written = 0;
  WriteFile(file, mark.data(), DWORD(mark.size()), &written, nullptr);
  CloseHandle(file);
}

// The mark sits at the very end, so a search that stopped short of the last byte would miss it.
TEST(SettingsFile, PlainStringsAreLookedForInFilesBelow64MiB) {
  GameFolderFixture game(L"contains");
  // 64 << 20 = 67,108,864 bytes. A file one byte below this is searched and the mark found; a file
  // of exactly this size gives 0 although it holds the mark, like a missing file or one without
  // the mark.
  const LONGLONG limit = 64ll << 20;
  WriteEndingWith(game.File(L"below.asi"), limit - 1, "SplitTriggers");
  WriteEndingWith(game.File(L"at.asi"), limit, "SplitTriggers");
  EXPECT_EQ(FileContainsBytes(game.File(L"below.asi").c_str(), "SplitTriggers"), 1);
  WriteText(game.File(L"small.asi"), "MZ SplitTriggers");
  EXPECT_EQ(FileContainsBytes(game.File(L"small.asi").c_str(), "IgnoreDevices"), 0);
  EXPECT_EQ(FileContainsBytes(game.File(L"at.asi").c_str(), "SplitTriggers"), 0);
  EXPECT_EQ(FileContainsBytes(game.File(L"missing.asi").c_str(), "SplitTriggers"), 0);
}

// Reads a settings file the way the window does, with the US layout, keeping only the values.
ControlsValues LoadFrom(const std::wstring& path) {
  WideProfile profile(path);
  return ReadControlsValues(profile, UsLayout()).values;
}

TEST(SettingsFile, SaveReplacesTheWholeFileAndKeepsWhatItDoesNotWrite) {
  GameFolderFixture game(L"replace");
  const std::wstring ini = game.File(L"VeskTools.ini");
  // The file holds a note before any section, a VeskTools section that Save does not write, and a
  // Guard line in the #number form. It also has a bare "36=40" line, an XboxLayout that Save must
  // keep, and a layout list with a comment of its own.
  WriteText(ini,
            "; the user's notes\r\n[VeskTools]\r\nModOptions=1\r\n[Keyboard]\r\nGuard=#40\r\n36=40\r\n"
            "[Gamepad]\r\nXboxLayout=0F0D:00C1\r\n[GamepadLayouts]\r\n; mine\r\n1234:5678=Cross\r\n");
  // A read-only temp file left by a crash must not stop the save, and it is gone afterwards.
  WriteText(ini + TempSuffix, "left by a crash");
  SetFileAttributesW((ini + TempSuffix).c_str(), FILE_ATTRIBUTE_READONLY);
  ControlsValues values = LoadFrom(ini);
  // With Guard back on its game key, Save writes "Guard=" with an empty value.
  values.keys[4] = 36;    // Guard back on its game key
  values.keys[5] = 0x3F;  // Punch on F5
  values.switches.steamInputNotice = false;
  values.ignoreDevices = "045E:0B12";
  // The layouts are replaced: the old 1234:5678 entry goes, while the "; mine" comment stays.
  values.layouts = {{"ABCD:0001", "Square,Cross"}};

  ASSERT_TRUE(ReplaceSettingsFile(ini, values, UsLayout()));
  const IniLines lines = ReadIni(ini);
  // The note before the first section stays at the very start of the file.
  EXPECT_EQ(ReadText(ini).rfind("; the user's notes", 0), 0u);
  EXPECT_EQ(lines.at("VeskTools"), std::vector<std::string>{"ModOptions=1"});
  const std::vector<std::string> keyboard = lines.at("Keyboard");
  EXPECT_NE(std::find(keyboard.begin(), keyboard.end(), "Guard="), keyboard.end());
  EXPECT_NE(std::find(keyboard.begin(), keyboard.end(), "Punch=F5"), keyboard.end());
  // No line keyed by a number survives, so the "36=40" line is dropped.
  EXPECT_EQ(std::find_if(keyboard.begin(), keyboard.end(), [](const std::string& l) { return l.rfind("36=", 0) == 0; }),
            keyboard.end());
  EXPECT_EQ(lines.at("GamepadLayouts"), (std::vector<std::string>{"; mine", "ABCD:0001=Square,Cross"}));
  EXPECT_FALSE(FileExists(ini + TempSuffix));

  // Reading the file back gives what was saved. XboxLayout, never set in values, is still read
  // from the kept Gamepad line.
  const ControlsValues again = LoadFrom(ini);
  EXPECT_EQ(again.keys, values.keys);
  EXPECT_FALSE(again.switches.steamInputNotice);
  EXPECT_EQ(again.ignoreDevices, "045E:0B12");
  EXPECT_EQ(again.xboxLayout, "0F0D:00C1");
}

// A read-only settings file makes Save fail; its bytes stay as they were and no temp file is left
// beside it.
TEST(SettingsFile, AReadOnlyFileIsLeftAsItWas) {
  GameFolderFixture game(L"read-only");
  const std::wstring ini = game.File(L"VeskTools.ini");
  const std::string before = "[Keyboard]\r\nGuard=#40\r\n";
  WriteText(ini, before);
  SetFileAttributesW(ini.c_str(), FILE_ATTRIBUTE_READONLY);
  ControlsValues values = LoadFrom(ini);
  values.keys[4] = 0x3F;
  EXPECT_FALSE(ReplaceSettingsFile(ini, values, UsLayout()));
  EXPECT_EQ(ReadText(ini), before);
  EXPECT_FALSE(FileExists(ini + TempSuffix));
}

TEST(SettingsFile, ANewFileGetsItsFolder) {
  GameFolderFixture game(L"new");
  // RemoveDirectoryW removes only an empty folder. Once scripts is gone, Save must create it.
  RemoveDirectoryW(game.File(L"scripts").c_str());
  const std::wstring ini = game.File(L"scripts\\Tarn-Gamepad.ini");
  // Loading from a file that does not exist yields the defaults that are then written.
  ControlsValues values = LoadFrom(ini);
  ASSERT_TRUE(ReplaceSettingsFile(ini, values, UsLayout()));
  const IniLines lines = ReadIni(ini);
  // A new file gets these four Gamepad lines in this order, and 17 Keyboard lines.
  EXPECT_EQ(lines.at("Gamepad"),
            (std::vector<std::string>{"SonyLikeAuto=1", "SplitTriggers=1", "SteamInputNotice=1", "IgnoreDevices="}));
  EXPECT_EQ(lines.at("Keyboard").size(), 17u);
  // An empty path, as a choice gets when its path is too long, makes Save fail.
  EXPECT_FALSE(ReplaceSettingsFile(L"", values, UsLayout()));
}

// Accented and CJK characters in the folder name: the file is found, saved and read back, and the
// VeskTools section is kept.
TEST(SettingsFile, AGameFolderOfAnyCharacters) {
  GameFolderFixture game(L"Spiele \u00c9t\u00e9 \u65e5\u672c");
  const std::wstring ini = game.File(L"VeskTools.ini");
  WriteText(ini, "[VeskTools]\r\nModOptions=1\r\n");
  ControlsValues values = LoadFrom(ini);
  values.keys[5] = 0x3F;  // Punch on F5
  values.ignoreDevices = "045E:0B12";
  ASSERT_TRUE(ReplaceSettingsFile(ini, values, UsLayout()));
  const ControlsValues again = LoadFrom(ini);
  EXPECT_EQ(again.keys, values.keys);
  EXPECT_EQ(again.ignoreDevices, "045E:0B12");
  EXPECT_EQ(ReadIni(ini).at("VeskTools"), std::vector<std::string>{"ModOptions=1"});
}

}  // namespace
