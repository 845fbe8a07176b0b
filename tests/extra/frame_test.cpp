/*
 * Tests pieces of the plug-in's start-up frame in this process without the host: masking of hex
 * tokens in log text, the plug-in folder taken from a module name and its length limit, switch
 * reading from an ini, the start plan built from switches and starter bindings, and the journal's
 * byte budget and failed open. TempFile gives the ini and log tests a file in the temp folder,
 * named per process and removed when it goes out of scope.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "extra/frame/journal.h"
#include "extra/frame/mask_hex_tokens.h"
#include "extra/frame/plugin_paths.h"
#include "extra/frame/starters.h"

namespace vesk::extra {
namespace {

// MaskHexTokens rewrites the buffer in place and can shorten it by writing a terminator, so
// returning c_str() keeps only the text up to that first NUL.
std::string Masked(std::string text) {
  MaskHexTokens(text.data());
  return text.c_str();
}

// The cases mark the thresholds: eight digits are masked and seven are not, six hex characters
// mixing digits and letters are masked and five are not; in feedback the run feedbac becomes ? and
// the k stays, while deadline is kept whole.
TEST(MaskHexTokens, MasksAddressesAndLongRunsOnly) {
  const struct {
    const char* text;
    const char* logged;
  } cases[] = {
      {"0x1A2B", "?"},
      {"0X00ff", "?"},
      {"0x followed", "0x followed"},
      {"12345678", "?"},
      {"1234567", "1234567"},
      {"1234ab", "?"},
      {"12ab5", "12ab5"},
      {"abcdef", "?"},
      {"feedback", "?k"},
      {"deadline", "deadline"},
      {"x0x12", "x?"},
      {"base 0x400000 ok", "base ? ok"},
      {"", ""},
      {"0x", "0x"},
      {"rec=00000000004C450C t=12", "rec=? t=12"},
  };
  for (const auto& c : cases) EXPECT_EQ(Masked(c.text), c.logged) << c.text;
}

TEST(PluginFolder, KeepsTheFolderWithItsBackslash) {
  const std::string name = "C:\\Game\\scripts\\VeskExtra.asi";
  EXPECT_EQ(PluginFolder(name.c_str(), static_cast<DWORD>(name.size())), "C:\\Game\\scripts\\");
}

// A name without a backslash, an empty name and a full MAX_PATH length, as a cut-off module name
// reports, all give no folder.
TEST(PluginFolder, RefusesUnusableNames) {
  const std::string noSlash = "VeskExtra.asi";
  EXPECT_FALSE(PluginFolder(noSlash.c_str(), static_cast<DWORD>(noSlash.size())));
  EXPECT_FALSE(PluginFolder("", 0));
  const std::string cut(MAX_PATH, 'a');
  EXPECT_FALSE(PluginFolder(cut.c_str(), MAX_PATH));
}

TEST(PluginFolder, AFolderOf243CharactersStartsAnd244DoesNot) {
  for (const size_t folderLength : {size_t{243}, size_t{244}}) {
    std::string name = "C:\\" + std::string(folderLength - 4, 'f') + "\\";
    ASSERT_EQ(name.size(), folderLength);
    name += "x.asi";
    const auto folder = PluginFolder(name.c_str(), static_cast<DWORD>(name.size()));
    EXPECT_EQ(folder.has_value(), folderLength == 243) << folderLength;
  }
}

// The process id in the name keeps test processes apart; Write truncates in binary mode, so CR LF
// stays as written.
class TempFile {
 public:
  explicit TempFile(const char* name) {
    char folder[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    path_ = std::string(folder) + name + std::to_string(GetCurrentProcessId());
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const char* Path() const { return path_.c_str(); }
  void Write(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }
  std::string Read() const {
    std::ifstream file(path_, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  std::string path_;
};

// Linear search by key; a key not in kModuleSwitches gives the table's size.
size_t SwitchIndex(const char* key) {
  for (size_t i = 0; i < kModuleSwitches.size(); ++i) {
    if (std::string(kModuleSwitches[i].key) == key) return i;
  }
  return kModuleSwitches.size();
}

// Hitbox=-1 is on, OpenBurst=on is off, 0 is off and 2 is on; BustPress and VoriZUR are absent and
// take their default, on.
TEST(Switches, MinusOneIsOnTextIsOffMissingTakesTheDefault) {
  TempFile ini("vesk-extra-switches.ini");
  ini.Write("[VeskExtra]\r\nHitbox=-1\r\nOpenBurst=on\r\nStatefulCostumes=0\r\nSoftBody=2\r\n");
  const SwitchValues on = ReadSwitches(ini.Path());
  EXPECT_TRUE(on[SwitchIndex("Hitbox")]);
  EXPECT_FALSE(on[SwitchIndex("OpenBurst")]);
  EXPECT_FALSE(on[SwitchIndex("StatefulCostumes")]);
  EXPECT_TRUE(on[SwitchIndex("SoftBody")]);
  EXPECT_TRUE(on[SwitchIndex("BustPress")]);
  EXPECT_TRUE(on[SwitchIndex("VoriZUR")]);
}

TEST(Switches, WithoutTheSectionEveryModuleButSoftBodyIsOn) {
  TempFile ini("vesk-extra-empty.ini");
  ini.Write("[Other]\r\nLog=1\r\n");
  const SwitchValues on = ReadSwitches(ini.Path());
  for (size_t i = 0; i < kModuleSwitches.size(); ++i) {
    EXPECT_EQ(on[i], std::string(kModuleSwitches[i].key) != "SoftBody") << kModuleSwitches[i].key;
  }
}

// Empty starters: the tests compare names and, once, a function address, so the bodies never
// matter.
void StartA() {}
void StartB() {}
void ArchiveOnly() {}
void StartCostumes() {}

std::vector<std::string> Names(const std::vector<PlannedStart>& plan) {
  std::vector<std::string> names;
  for (const PlannedStart& start : plan) names.push_back(start.name);
  return names;
}

// The bindings are listed out of order, yet the plan follows the fixed module order; switching
// PS4Pressure off, with no off starter, just drops it.
TEST(PlanStarts, FollowsTheFixedOrderNotTheBindingOrder) {
  const StarterBinding built[] = {
      {"VoriZUR", "VoriZUR_Demarrer", StartA},
      {"Hitbox", "Hitbox_Demarrer", StartB},
      {"PS4Pressure", "PS4Pressure_Demarrer", StartA},
  };
  SwitchValues on{};
  on.fill(true);
  EXPECT_EQ(Names(PlanStarts(on, built)),
            (std::vector<std::string>{"Hitbox_Demarrer", "PS4Pressure_Demarrer", "VoriZUR_Demarrer"}));
  on[SwitchIndex("PS4Pressure")] = false;
  EXPECT_EQ(Names(PlanStarts(on, built)), (std::vector<std::string>{"Hitbox_Demarrer", "VoriZUR_Demarrer"}));
}

// With its switch off, StatefulCostumes' ArchiveCommune starter takes the Demarrer's place, and
// plan[0].start checks that the off function is the one called.
TEST(PlanStarts, AClearSwitchWithAnOffStarterCallsItInPlaceNeverBoth) {
  const StarterBinding built[] = {
      {"StatefulCostumes", "StatefulCostumes_Demarrer", StartCostumes, "StatefulCostumes_ArchiveCommune", ArchiveOnly},
      {"BustPress", "BustPress_Demarrer", StartA},
  };
  SwitchValues on{};
  on.fill(true);
  EXPECT_EQ(Names(PlanStarts(on, built)),
            (std::vector<std::string>{"StatefulCostumes_Demarrer", "BustPress_Demarrer"}));
  on[SwitchIndex("StatefulCostumes")] = false;
  const auto plan = PlanStarts(on, built);
  ASSERT_EQ(Names(plan), (std::vector<std::string>{"StatefulCostumes_ArchiveCommune", "BustPress_Demarrer"}));
  EXPECT_EQ(plan[0].start, &ArchiveOnly);
}

TEST(PlanStarts, TheBuiltModulesStartInTheirPlaces) {
  SwitchValues on{};
  on.fill(true);
  EXPECT_EQ(Names(PlanStarts(on, BuiltStarters())),
            (std::vector<std::string>{"Hitbox_Demarrer", "OpenBurst_Demarrer", "StatefulCostumes_Demarrer",
                                      "BustPress_Demarrer", "PS4Pressure_Demarrer", "ConsoleMusic_Demarrer",
                                      "SoftBody_Demarrer", "SoftEngineVelo_Demarrer", "VoriZUR_Demarrer"}));
  // Of the three switched off, StatefulCostumes is replaced by its ArchiveCommune starter while
  // OpenBurst and SoftBody drop out.
  on[SwitchIndex("StatefulCostumes")] = false;
  on[SwitchIndex("OpenBurst")] = false;
  on[SwitchIndex("SoftBody")] = false;
  EXPECT_EQ(Names(PlanStarts(on, BuiltStarters())),
            (std::vector<std::string>{"Hitbox_Demarrer", "StatefulCostumes_ArchiveCommune", "BustPress_Demarrer",
                                      "PS4Pressure_Demarrer", "ConsoleMusic_Demarrer", "SoftEngineVelo_Demarrer",
                                      "VoriZUR_Demarrer"}));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  for (size_t end; (end = text.find("\r\n", begin)) != std::string::npos; begin = end + 2) {
    lines.push_back(text.substr(begin, end - begin));
  }
  // A text that does not end in CR LF leaves begin short of its size.
  EXPECT_EQ(begin, text.size()) << "every line ends in CR LF";
  return lines;
}

TEST(Journal, TheLineThatCrossesTheBudgetIsTheLastOne) {
  TempFile file("vesk-extra-budget.log");
  const std::string text(1000, 'z');
  {
    Journal journal;
    ASSERT_TRUE(journal.Open(file.Path(), GetTickCount()));
    int calls = 0;
    // Writes 1000-character lines until the count passes kJournalBudget, capped at 1000 calls; a
    // further write must not change the count.
    while (journal.BytesWritten() <= kJournalBudget && calls < 1000) {
      journal.Write("BustPress", text.c_str());
      ++calls;
    }
    const int32_t atBudget = journal.BytesWritten();
    journal.Write("BustPress", "one more");
    EXPECT_EQ(journal.BytesWritten(), atBudget);
  }
  // The count is of formatted characters, "\n" as one: sum the lines to find the last.
  const std::vector<std::string> lines = Lines(file.Read());
  ASSERT_FALSE(lines.empty());
  int64_t beforeLast = 0;
  for (size_t i = 0; i + 1 < lines.size(); ++i) beforeLast += static_cast<int64_t>(lines[i].size()) + 1;
  EXPECT_LE(beforeLast, kJournalBudget);
  // The lines before the last stay within the budget and the last crosses it, and its trailing
  // 1000 z's show it was written whole.
  EXPECT_GT(beforeLast + static_cast<int64_t>(lines.back().size()) + 1, kJournalBudget);
  EXPECT_EQ(lines.back().substr(lines.back().size() - text.size()), text);
  EXPECT_EQ(file.Read().find("one more"), std::string::npos);
}

TEST(Journal, AFolderThatCannotBeWrittenLeavesTheLogOff) {
  Journal journal;
  // A drive path with no such folder makes Open fail; the Write after it leaves the count at 0.
  EXPECT_FALSE(journal.Open("Z:\\no\\such\\folder\\VeskExtra.log", GetTickCount()));
  journal.Write("VeskExtra", "nothing");
  EXPECT_EQ(journal.BytesWritten(), 0);
}

}  // namespace
}  // namespace vesk::extra
