/*
 * Tests the frame's start plan, its log and two memory helpers. Plan feeds PlanDesDemarreurs a
 * lookup over a map of switches and prints each step it returns. The Log fixture points the log at
 * a file named after the process before each test, and afterwards points it at NUL and deletes the
 * file. Slot and the three-page reservation in PageLisible build committed, guard, no-access and
 * reserved-only pages, which exercise Crochet_Pointeur and Page_Lisible.
 */
#include "core/frame/frame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include "testsupport/text_match.h"
#include <sstream>
#include <string>

namespace {

using Switches = std::map<std::string, int>;

std::vector<std::string> Plan(const Switches& switches) {
  std::vector<std::string> names;
  // A key missing from the map returns the fallback PlanDesDemarreurs passes in, so an empty map
  // gives every module its own default.
  for (const auto& step : PlanDesDemarreurs([&](const char* key, int fallback) {
         auto found = switches.find(key);
         return found == switches.end() ? fallback : found->second;
       })) {
    // A step with an argument prints as name(argument), for example Fiche_Correctifs with 1 gives
    // "Fiche_Correctifs(1)"; other steps print the bare name.
    names.push_back(step.avecArgument ? std::string(step.demarreur) + "(" + std::to_string(step.argument) + ")"
                                      : step.demarreur);
  }
  return names;
}

struct PlanCase {
  Switches switches;
  std::vector<std::string> expected;
};

class StartPlan : public testing::TestWithParam<PlanCase> {};

TEST_P(StartPlan, StartsTheSwitchedOnModulesInTableOrder) { EXPECT_EQ(Plan(GetParam().switches), GetParam().expected); }

// The plan with no switch set: 20 steps in table order. HighFps and ModOptions are absent, so
// their fallback leaves them unstarted.
const std::vector<std::string> kDefaults = {
    "Skip_Demarrer",       "Ultrawide_Demarrer",     "Borderless_Demarrer",     "Lobby_Demarrer",
    "JoinFix_Demarrer",    "Rematch_Demarrer",       "WiFiWired_Demarrer",      "ReplayMenu_Demarrer",
    "LobbyChat_Demarrer",  "StageSlots_Demarrer",    "IntroOutroSkip_Demarrer", "LobbyName_Demarrer",
    "AoTFix_Demarrer",     "ConsoleRestart_Demarrer", "Fiche_Correctifs(1)",    "ArcadeConsole_Demarrer",
    "ConnFilter_Demarrer", "Gamepad_Demarrer",       "ZirizadOredo_Demarrer",   "Fiche_Demarrer"};

// The second case switches everything off but AoTFix, which leaves four steps. In the third,
// HighFps=2 and ModOptions=-1 both start, so any nonzero value counts as on, and HighFps comes
// before ConsoleRestart.
INSTANTIATE_TEST_SUITE_P(
    Switches, StartPlan,
    testing::Values(
        PlanCase{{}, kDefaults},
        PlanCase{{{"AoTFix", 1}, {"ConsoleRestart", 0}, {"Skip", 0}, {"Ultrawide", 0}, {"Borderless", 0},
                  {"Lobby", 0}, {"JoinFix", 0}, {"Rematch", 0}, {"WiFiWired", 0}, {"ReplayMenu", 0},
                  {"LobbyChat", 0}, {"StageSlots", 0}, {"IntroOutroSkip", 0}, {"LobbyName", 0},
                  {"ArcadeConsole", 0}, {"ConnFilter", 0}, {"Gamepad", 0}},
                 {"AoTFix_Demarrer", "Fiche_Correctifs(0)", "ZirizadOredo_Demarrer", "Fiche_Demarrer"}},
        PlanCase{{{"AoTFix", 0}, {"ConsoleRestart", 7}, {"HighFps", 2}, {"ModOptions", -1}, {"Skip", 0},
                  {"Ultrawide", 0}, {"Borderless", 0}, {"Lobby", 0}, {"JoinFix", 0}, {"Rematch", 0},
                  {"WiFiWired", 0}, {"ReplayMenu", 0}, {"LobbyChat", 0}, {"StageSlots", 0},
                  {"IntroOutroSkip", 0}, {"LobbyName", 0}, {"ArcadeConsole", 0}, {"ConnFilter", 0},
                  {"Gamepad", 0}},
                 {"HighFps_Demarrer", "ConsoleRestart_Demarrer", "Fiche_Correctifs(0)", "ModOptions_Demarrer",
                  "ZirizadOredo_Demarrer", "Fiche_Demarrer"}}));

class Log : public testing::Test {
 protected:
  // Frame_Preparer runs once for the suite, before the first Journal_Ouvrir.
  static void SetUpTestSuite() { Frame_Preparer(); }
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time off each other's
    // file.
    path_ = std::filesystem::temp_directory_path() / ("vesktools-log-" + std::to_string(GetCurrentProcessId()));
    ASSERT_TRUE(Journal_Ouvrir(path_.string().c_str()));
  }
  void TearDown() override {
    // Reopening on NUL makes the frame let go of the file, so that the remove below can delete it.
    Journal_Ouvrir("NUL");
    std::filesystem::remove(path_);
  }
  std::vector<std::string> Lines() {
    std::ifstream file(path_, std::ios::binary);
    std::vector<std::string> lines;
    // The log is a text-mode file: CR LF on disk, while the budget counts what fprintf reports.
    for (std::string line; std::getline(file, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }
  std::filesystem::path path_;
};

TEST_F(Log, LineCarriesMillisecondsModuleEventAndThreeNumbers) {
  // The extremes show the three numbers are printed as signed 32-bit values. INT_MIN is spelled
  // -2147483647 - 1 because 2147483648 does not fit an int literal.
  Journal("VeskTools", "debut 1.6.2", 0, 0, 0);
  Journal("Lobby", "essai a/b/c", -1, 2147483647, -2147483647 - 1);
  auto lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(vesk::test::RegexMatch(lines[0], R"(t=\d+ VeskTools debut 1\.6\.2 0 0 0)")) << lines[0];
  EXPECT_TRUE(vesk::test::RegexMatch(lines[1], R"(t=\d+ Lobby essai a/b/c -1 2147483647 -2147483648)"))
      << lines[1];
}

TEST_F(Log, StopsAfterTheLineThatCrossesTheBudget) {
  // Each line is about 110 bytes: "t=", the milliseconds, "Budget", 90 letters and the three
  // numbers. 2000 of them are far more than the budget holds.
  const std::string event(90, 'e');
  for (int i = 0; i < 2000; ++i) Journal("Budget", event.c_str(), i, 0, 0);
  auto lines = Lines();
  size_t total = 0;
  // Every line but the last is summed, at one byte per LF. The test requires that this stays
  // within kBudgetJournal while the last line pushes the total past it. So the line that crosses
  // the budget is written whole, and nothing is written after it.
  for (size_t i = 0; i + 1 < lines.size(); ++i) total += lines[i].size() + 1;
  EXPECT_LE(total, static_cast<size_t>(kBudgetJournal)) << "a line was written after the budget was spent";
  EXPECT_GT(total + lines.back().size() + 1, static_cast<size_t>(kBudgetJournal));
  EXPECT_TRUE(vesk::test::RegexMatch(lines.back(), R"(t=\d+ Budget e+ \d+ 0 0)")) << "last line not whole";
  EXPECT_LT(lines.size(), 2000u);
}

// A 4-byte slot on a page of its own, with the protection a host slot may have.
struct Slot {
  // The value is written while the page is still writable, and only then is the chosen protection
  // applied, so that even a read-only slot starts with `before`.
  explicit Slot(DWORD protection, uint32_t value) {
    page = static_cast<uint32_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    *page = value;
    DWORD old = 0;
    VirtualProtect(page, 4096, protection, &old);
  }
  ~Slot() { VirtualFree(page, 0, MEM_RELEASE); }
  DWORD Protection() const {
    MEMORY_BASIC_INFORMATION info{};
    VirtualQuery(page, &info, sizeof info);
    return info.Protect;
  }
  uint32_t* page;
};

struct SwapCase {
  const char* name;
  DWORD protection;
  uint32_t before;
  uint32_t replacement;
  bool withOld;
  int result;
  uint32_t old;  // what the old-value variable holds afterwards (starts as 0xDEADBEEF)
};

class PointerSwap : public testing::TestWithParam<SwapCase> {};

TEST_P(PointerSwap, ReplacesTheSlotAndRestoresItsProtection) {
  const auto& c = GetParam();
  Slot slot(c.protection, c.before);
  uint32_t old = 0xDEADBEEF;
  // Whatever the protection, Crochet_Pointeur must leave the new value in place and restore the
  // page's protection as it found it.
  EXPECT_EQ(Crochet_Pointeur(slot.page, c.replacement, c.withOld ? &old : nullptr), c.result);
  EXPECT_EQ(*slot.page, c.replacement);
  EXPECT_EQ(old, c.old);
  EXPECT_EQ(slot.Protection(), c.protection);
}

// In already_there the result is 1, yet old keeps 0xDEADBEEF, so the old value is not written back
// when the slot already holds the replacement. read_only_slot shows a PAGE_READONLY slot is still
// swapped. The last lambda names each case after its name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, PointerSwap,
    testing::Values(SwapCase{"swap", PAGE_READWRITE, 0x1111, 0x2222, true, 1, 0x1111},
                    SwapCase{"already_there", PAGE_READWRITE, 0x2222, 0x2222, true, 1, 0xDEADBEEF},
                    SwapCase{"no_old_pointer", PAGE_READWRITE, 0x1111, 0x3333, false, 1, 0xDEADBEEF},
                    SwapCase{"read_only_slot", PAGE_READONLY, 0x1111, 0x4444, true, 1, 0x1111}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PointerSwapFailure, UnmappedSlotFailsAtOnce) {
  // The page is reserved but never committed, so the call must return 0 without touching old.
  auto* reserved = static_cast<uint32_t*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_NOACCESS));
  uint32_t old = 7;
  EXPECT_EQ(Crochet_Pointeur(reserved, 1, &old), 0);
  EXPECT_EQ(old, 7u);
  VirtualFree(reserved, 0, MEM_RELEASE);
}

TEST(PageLisible, AcceptsOnlyCommittedReadableRanges) {
  // Three pages: read-write, read-write with a guard, and no access.
  auto* pages = static_cast<uint8_t*>(VirtualAlloc(nullptr, 3 * 4096, MEM_RESERVE, PAGE_NOACCESS));
  VirtualAlloc(pages, 4096, MEM_COMMIT, PAGE_READWRITE);
  VirtualAlloc(pages + 4096, 4096, MEM_COMMIT, PAGE_READWRITE | PAGE_GUARD);
  VirtualAlloc(pages + 2 * 4096, 4096, MEM_COMMIT, PAGE_NOACCESS);
  auto at = [&](size_t offset) { return reinterpret_cast<uintptr_t>(pages + offset); };
  EXPECT_FALSE(Page_Lisible(0));
  EXPECT_TRUE(Page_Lisible(at(0)));
  // 4092 is the last offset where 4 bytes still fit in the first page; at 4094 they run two bytes
  // into the guard page.
  EXPECT_TRUE(Page_Lisible(at(4092)));
  EXPECT_FALSE(Page_Lisible(at(4094))) << "4 bytes that run into the next region";
  EXPECT_FALSE(Page_Lisible(at(4096))) << "guard page";
  EXPECT_FALSE(Page_Lisible(at(2 * 4096))) << "no access";
  VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace
