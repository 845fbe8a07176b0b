// The player's throws: the notation classes, throw table entries read from synthetic
// move data and command lists in the fake host, their rotation, what connected throws
// teach, and the best throw's skip rules as a table.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "extra/training/vozoro_zudozivu/judging/judging_machine.h"
#include "extra/training/vozoro_zudozivu/judging/throw_knowledge.h"
#include "extra/training/vozoro_zudozivu/judging/throw_tables.h"
#include "extra/training/vozoro_zudozivu/vozoro_zudozivu.h"
#include "tests/extra_vozoro_judging/move_data.h"

namespace vesk::extra::VozoroZudozivu {
namespace {

// Journal lines captured by Observe during a test. The fixtures and the learning test clear it
// before use, so Count sees only the current test's lines.
std::vector<std::string> lines;
// Formats each journal event as its name followed by three signed numbers, such as "liste_choppes
// 0 3 4". Text longer than 159 characters is cut off by snprintf.
void Observe(const char* event, long a, long b, long c) {
  char text[160];
  std::snprintf(text, sizeof text, "%s %ld %ld %ld", event, a, b, c);
  lines.emplace_back(text);
}
// Counts exact matches rather than testing for presence, so a test can require that a line was
// logged once and not repeated, or logged twice after a rebuild.
int Count(const std::string& text) {
  int n = 0;
  for (const std::string& line : lines) n += line == text ? 1 : 0;
  return n;
}

TEST(ThrowNotations, ClassesOfCompactedNotations) {
  struct Case {
    const char* notation;
    ThrowNotation kind;
  };
  // Each class has one plain example. The None rows cover an extra button, a trailing dot, a
  // doubled N, a prefix before the direction, no N at all, and the empty string.
  const Case cases[] = {
      {"N", ThrowNotation::Standing},      {"6N", ThrowNotation::Forward},    {"1N", ThrowNotation::LowDirection},
      {"2N", ThrowNotation::LowDirection}, {"3N", ThrowNotation::LowDirection}, {"66N", ThrowNotation::Command},
      {"4N", ThrowNotation::Command},      {"41236N", ThrowNotation::Command}, {"P+N", ThrowNotation::None},
      {"4N.", ThrowNotation::None},        {"NN", ThrowNotation::None},       {"6K+N", ThrowNotation::None},
      {"F6N", ThrowNotation::None},        {"6P", ThrowNotation::None},       {"", ThrowNotation::None},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyThrowNotation(c.notation), c.kind) << c.notation;
}

// kArea goes to the synthetic slot data. kCharacter is the character passed to ReadThrowEntry.
// kLow is the command word that lets a throw entry out of stance 0 count as low.
constexpr uint32_t kArea = 0x2100000;
constexpr uint8_t kCharacter = 3;
constexpr uint32_t kLow = 0x1C000C;

class ThrowTables : public ::testing::Test {
 protected:
  // Order matters: the observer is installed before the knowledge is reset, and the synthetic data
  // is reset last. Entries built, reaches and failed throws from an earlier test therefore cannot
  // leak into this one.
  void SetUp() override {
    lines.clear();
    SetJournalObserverForTests(Observe);
    ResetThrowKnowledgeForTests();
    data_.Reset();
  }
  // Removing the observer stops later tests without this fixture from writing into lines.
  void TearDown() override {
    SetJournalObserverForTests(nullptr);
    ResetThrowKnowledgeForTests();
  }

  // The notation field is an 8-byte buffer that may have no terminator, so strnlen caps the read
  // at 8.
  static std::string Notation(const AnyThrow& any) { return std::string(any.notation, strnlen(any.notation, 8)); }

  testdata::SlotData data_{kArea};
};

TEST_F(ThrowTables, CommandListThrowsByNotationCommandWordAndStance) {
  // Each move id from 44 to 56 gets impact id - 40, so move 44 has impact 4 and move 56 has impact
  // 16. This lets the expected impacts below be checked against their ids.
  for (uint32_t id = 44; id <= 56; ++id) data_.Move(id, kThrowKind, static_cast<int16_t>(id - 40));
  data_.Move(54, 2, 14);  // not a throw
  data_.Property(52, kOffensiveHoldProperty, 1);
  data_.ThrowEntry("N", 0, 0, {44});
  data_.ThrowEntry("6N", 0, 0, {45});
  data_.ThrowEntry("2 N", 7, kLow, {46});   // a low throw, out of stance 0
  data_.ThrowEntry("66N", 0, 0, {47});
  data_.ThrowEntry("P+N", 0, 0, {48});      // not a throw notation
  data_.ThrowEntry("4N.", 0, 0, {49});      // not a throw notation
  data_.ThrowEntry("2N", 5, 0, {50});       // out of stance 0 without the low word
  data_.ThrowEntry("N", 0, kLow, {51});     // a standing notation with a command word
  data_.ThrowEntry("3N", 0, 0, {52, 53});   // a hold, then a throw
  data_.ThrowEntry("236N", 0, 0, {54});     // not a throw move
  data_.ThrowEntry("1 2 3 6N", 0, 0, {55});  // only "1 2 3 6" is read
  data_.ThrowEntry("6N", 0, 0, {56});       // a second forward throw
  // The read keeps only entries whose notation classifies as a throw and whose moves are throws.
  // Stance 0 is required unless the low word is set, and the hold move 52 is passed over in favour
  // of 53.
  const ThrowTableEntry entry = ReadThrowEntry(kCharacter, 0, 0);
  EXPECT_EQ(entry.standingMove, 44u);
  EXPECT_EQ(entry.P, 4);
  EXPECT_EQ(entry.forwardMove, 45u) << "the first one";
  EXPECT_EQ(entry.F, 5);
  ASSERT_EQ(entry.lowCount, 2);
  EXPECT_EQ(entry.lowMoves[0], 46u);
  EXPECT_EQ(entry.lowMoves[1], 51u);
  // The low moves are 46 (impact 6) and 51 (impact 11), so L = min(6, 11) = 6.
  EXPECT_EQ(entry.L, 6) << "the smaller impact of the two";
  struct Expected {
    uint32_t move;
    int32_t impact;
    const char* notation;
    bool commandWord;
  };
  // Move 46's "2 N" is stored compacted as "2N". The two rows with kLow carry commandWord. Moves
  // 48, 49, 50, 52, 54 and 55 are absent for the reasons noted on their entries.
  const Expected all[] = {{44, 4, "N", false},  {45, 5, "6N", false}, {46, 6, "2N", true},
                          {47, 7, "66N", false}, {51, 11, "N", true}, {53, 13, "3N", false},
                          {56, 16, "6N", false}};
  ASSERT_EQ(entry.allCount, 7);
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(entry.all[k].move, all[k].move) << k;
    EXPECT_EQ(entry.all[k].impact, all[k].impact) << k;
    EXPECT_EQ(Notation(entry.all[k]), all[k].notation) << k;
    EXPECT_EQ(entry.all[k].commandWord, all[k].commandWord) << k;
  }
  // Only entries without a command word are counted: 44, 45, 47, 53 and 56 give 5.
  EXPECT_EQ(entry.zeroWordCount, 5);
  EXPECT_EQ(entry.commonCount, 0);
  // In this test and the next, the three numbers match the common count, the character and P (0 3
  // 4 here, 2 3 6 there).
  EXPECT_EQ(Count("liste_choppes 0 3 4"), 1);
}

TEST_F(ThrowTables, CommonThrowsFromTheirSectionAndAtMostSixteenOfAll) {
  // Common records at 0x800 up to the next section above them (0x830: four records).
  data_.Sections({0, 0x800, 0x900, 0x830, 0, 0x400});
  // Records lie 12 bytes apart from 0x800. Kept records are numbered 8000 plus their record index,
  // so 0x800 gives 8000 and 0x80C gives 8001. The 0x818 and 0x824 records are rejected and the
  // 0x830 record lies outside the section.
  data_.Record(0x800, kThrowKind, 60, 7);
  data_.Record(0x80C, kThrowKind, kStandingThrowType, 6);
  data_.Record(0x818, 2, 61, 5);           // not a throw
  data_.Record(0x824, kThrowKind, 62, 0);  // no script
  data_.Record(0x830, kThrowKind, 63, 9);  // past the section
  const ThrowTableEntry common = ReadThrowEntry(kCharacter, 0, 0);
  ASSERT_EQ(common.commonCount, 2);
  EXPECT_EQ(common.common[0].move, 8000u);
  EXPECT_EQ(common.common[0].type, 60u);
  EXPECT_EQ(common.common[0].impact, 7);
  EXPECT_EQ(common.common[1].move, 8001u);
  EXPECT_EQ(common.P, 6) << "the first one of the standing type";
  EXPECT_EQ(Count("liste_choppes 2 3 6"), 1);

  // Three entries of 6, 6 and 5 moves: the 17th is dropped.
  for (uint32_t id = 10; id <= 26; ++id) data_.Move(id, kThrowKind, 5);
  data_.ThrowEntry("66N", 0, 0, {10, 11, 12, 13, 14, 15, 9});  // six ids at most
  data_.ThrowEntry("236N", 0, 0, {16, 17, 18, 19, 20, 21});
  data_.ThrowEntry("214N", 0, 0, {22, 23, 24, 25, 26});
  const ThrowTableEntry full = ReadThrowEntry(kCharacter, 0, 0);
  ASSERT_EQ(full.allCount, kMaxAllThrows);
  // Six from 66N, six from 236N, then 22 to 25 fill the sixteenth slot with 25, and move 26 has no
  // room.
  EXPECT_EQ(full.all[15].move, 25u);
  EXPECT_EQ(full.zeroWordCount, 16);
}

TEST_F(ThrowTables, AFifthCharacterIsRebuiltInRotationAndTheOthersStay) {
  // Each character is new, so each selection builds an entry and logs one liste_choppes line,
  // which gives four lines.
  for (uint32_t character = 1; character <= 4; ++character) SelectThrowEntry(character, 0, 0);
  EXPECT_EQ(static_cast<int>(lines.size()), 4);
  SelectThrowEntry(2, 0, 0);
  ASSERT_NE(SelectedThrowEntry(), nullptr);
  EXPECT_EQ(SelectedThrowEntry()->character, 2u);
  // A breakable throw of impact 9 becomes the selected character 2's P. The entry had no data, so
  // its P was 0.
  LearnThrowImpact(2, 0, 9, true);  // character 2's P is now 9
  EXPECT_EQ(static_cast<int>(lines.size()), 4) << "found, not rebuilt";
  SelectThrowEntry(5, 0, 0);
  EXPECT_EQ(SelectedThrowEntry()->character, 5u);
  EXPECT_EQ(Count("liste_choppes 0 5 0"), 1);
  SelectThrowEntry(2, 0, 0);
  EXPECT_EQ(SelectedThrowEntry()->P, 9) << "kept through the rebuild of another entry";
  SelectThrowEntry(3, 0, 0);
  SelectThrowEntry(4, 0, 0);
  SelectThrowEntry(2, 1, 0);  // another move slot is another entry
  // Four builds, plus character 5, plus (2, 1, 0) as a separate key, make six lines. Characters 3
  // and 4 were still held and caused no rebuild.
  EXPECT_EQ(static_cast<int>(lines.size()), 6);
  SelectThrowEntry(1, 0, 0);
  EXPECT_EQ(Count("liste_choppes 0 1 0"), 2) << "the first one went to the fifth";
}

TEST(ThrowLearning, ImpactsAreCorrectedByMoreThanOneFrameOrUpwards) {
  lines.clear();
  SetJournalObserverForTests(Observe);
  // A hand-made entry is selected by pointer. It lives on the stack, so the knowledge is reset
  // before the test returns.
  ThrowTableEntry entry;
  entry.character = kCharacter;
  entry.common[0] = {8000, 60, 6};
  entry.commonCount = 1;
  entry.standingMove = 44;
  entry.forwardMove = 45;
  entry.F = 5;
  entry.lowMoves[0] = 46;
  entry.lowMoves[1] = 47;
  entry.lowCount = 2;
  entry.L = 9;
  entry.all[0] = {8000, 6};
  entry.all[1] = {45, 5};
  entry.all[2] = {46, 9};
  entry.all[3] = {47, 12};
  entry.allCount = 4;
  SetSelectedThrowEntryForTests(&entry);
  const ThrowTableEntry& e = *SelectedThrowEntry();
  // Move 8000 appears in both common[0] and all[0], and the test expects both copies to move
  // together. A rise of one frame (6 to 7) is accepted.
  LearnThrowImpact(kCharacter, 8000, 7, false);
  EXPECT_EQ(e.common[0].impact, 7);
  EXPECT_EQ(e.all[0].impact, 7);
  LearnThrowImpact(kCharacter, 8000, 6, false);
  EXPECT_EQ(e.common[0].impact, 7) << "one frame lower is kept";
  // A drop of 3 frames (7 to 4) is accepted, while the earlier drop of one (7 to 6) was not.
  LearnThrowImpact(kCharacter, 8000, 4, false);
  EXPECT_EQ(e.common[0].impact, 4);
  EXPECT_EQ(Count("delai_appris 8000 6 7"), 1);
  EXPECT_EQ(Count("delai_appris 8000 7 4"), 1);
  // Each accepted change logs one "delai_appris move old new" line. The ignored one-frame drop
  // logged nothing.
  EXPECT_EQ(static_cast<int>(lines.size()), 2);
  LearnThrowImpact(kCharacter, 45, 6, false);
  EXPECT_EQ(e.F, 6);
  EXPECT_EQ(e.all[1].impact, 6);
  LearnThrowImpact(kCharacter, 46, 7, false);
  // Move 46 drops to 7 while 47 stays at 12, and L follows the smaller of the low throws, min(7,
  // 12) = 7.
  EXPECT_EQ(e.L, 7) << "the smallest low throw";
  // Move 44 is the standing move but is not in all, and it still sets P.
  LearnThrowImpact(kCharacter, 44, 5, false);
  EXPECT_EQ(e.P, 5) << "the standing throw's impact";
  LearnThrowImpact(kCharacter + 1, 170, 3, true);
  EXPECT_EQ(e.P, 5) << "another character's breakable throw";
  LearnThrowImpact(kCharacter, 170, 3, true);
  EXPECT_EQ(e.P, 3) << "a faster breakable throw";
  LearnThrowImpact(kCharacter, 170, 4, true);
  EXPECT_EQ(e.P, 3) << "a slower one leaves it";
  SetJournalObserverForTests(nullptr);
  ResetThrowKnowledgeForTests();
}

TEST(ThrowLearning, ReachesAndFailedThrowsDropNewKeysWhenFull) {
  ResetThrowKnowledgeForTests();
  // A smaller reach (1.0 after 1.2) is ignored, and a larger one (1.4) replaces it.
  LearnReach(3, 40, 1.2f);
  LearnReach(3, 40, 1.0f);
  EXPECT_FLOAT_EQ(LearnedReach(3, 40), 1.2f) << "the largest";
  LearnReach(3, 40, 1.4f);
  EXPECT_FLOAT_EQ(LearnedReach(3, 40), 1.4f);
  EXPECT_FLOAT_EQ(LearnedReach(4, 40), 0.0f);
  // Key (3, 40) plus moves 101 up to 100 + kReachEntries - 1 fill the table exactly. The test's
  // comments count these as 32, so move 999 is the 33rd new key.
  for (uint32_t move = 1; move < kReachEntries; ++move) LearnReach(3, 100 + move, 1.0f);
  LearnReach(3, 999, 1.0f);
  EXPECT_FLOAT_EQ(LearnedReach(3, 100 + kReachEntries - 1), 1.0f) << "the 32nd";
  EXPECT_FLOAT_EQ(LearnedReach(3, 999), 0.0f) << "the 33rd is dropped";
  LearnReach(3, 40, 1.5f);
  EXPECT_FLOAT_EQ(LearnedReach(3, 40), 1.5f) << "a known key still learns";

  // The failed-throw table is filled with moves 0 to kFailedThrowEntries - 1. Adding move 5 again
  // is a duplicate, and 999 is a new key with no room.
  for (uint32_t move = 0; move < kFailedThrowEntries; ++move) AddFailedThrow(12, 30, move);
  AddFailedThrow(12, 30, 5);
  AddFailedThrow(12, 30, 999);
  EXPECT_TRUE(IsFailedThrow(12, 30, kFailedThrowEntries - 1));
  EXPECT_FALSE(IsFailedThrow(12, 30, 999));
  // The second number is part of the key: (12, 31, 5) was never added.
  EXPECT_FALSE(IsFailedThrow(12, 31, 5));
  ResetThrowKnowledgeForTests();
}

// --- the best throw ---

// Two throws that fit a window of 10 on a standing dummy: A (impact 3) and B (impact 6).
// Each row changes one thing.
TEST(BestThrow, EachSkipRule) {
  // Each change edits the default entry, context, stance or D before the call. best is the
  // returned impact, and index is the chosen position in all, or -1 when nothing is chosen.
  struct Case {
    const char* what;
    void (*change)(ThrowTableEntry&, BestThrowContext&, DummyStance&, int32_t& d);
    int32_t best;
    int32_t index;
  };
  constexpr uint32_t kA = 50, kB = 51;
  // With the defaults, B wins by being slower (6 over 3) within D = 10. Each row then checks one
  // rule. A command throw is skipped while plain throws exist, unless the dummy is low and it is a
  // low throw. Impacts above D or below 1 are skipped. A failed throw is skipped only for the
  // context's own pair. A learned reach below the kept distance drops the throw, unless the kept
  // distance is 0.
  const Case cases[] = {
      {"both fit: the slowest", [](ThrowTableEntry&, BestThrowContext&, DummyStance&, int32_t&) {}, 6, 1},
      {"a command throw beside plain ones",
       [](ThrowTableEntry& e, BestThrowContext&, DummyStance&, int32_t&) { e.all[1].commandWord = true; }, 3, 0},
      {"a low command throw beside plain ones",
       [](ThrowTableEntry& e, BestThrowContext&, DummyStance& s, int32_t&) {
         e.all[1].commandWord = true;
         e.lowMoves[0] = kB;
         e.lowCount = 1;
         s.low = true;
       },
       6, 1},
      {"only command throws",
       [](ThrowTableEntry& e, BestThrowContext&, DummyStance&, int32_t&) {
         e.all[0].commandWord = e.all[1].commandWord = true;
         e.zeroWordCount = 0;
       },
       6, 1},
      {"impact above D", [](ThrowTableEntry&, BestThrowContext&, DummyStance&, int32_t& d) { d = 5; }, 3, 0},
      {"impact D", [](ThrowTableEntry&, BestThrowContext&, DummyStance&, int32_t& d) { d = 6; }, 6, 1},
      {"impact below 1", [](ThrowTableEntry& e, BestThrowContext&, DummyStance&, int32_t&) { e.all[1].impact = 0; }, 3,
       0},
      {"D below every impact", [](ThrowTableEntry&, BestThrowContext&, DummyStance&, int32_t& d) { d = 2; }, 0, -1},
      {"failed after this move",
       [](ThrowTableEntry&, BestThrowContext&, DummyStance&, int32_t&) { AddFailedThrow(12, 30, kB); }, 3, 0},
      {"failed after another move",
       [](ThrowTableEntry&, BestThrowContext&, DummyStance&, int32_t&) { AddFailedThrow(12, 31, kB); }, 6, 1},
      {"reach below the kept distance",
       [](ThrowTableEntry&, BestThrowContext&, DummyStance&, int32_t&) { LearnReach(3, kB, 1.4f); }, 3, 0},
      {"reach at the kept distance",
       [](ThrowTableEntry&, BestThrowContext&, DummyStance&, int32_t&) { LearnReach(3, kB, 1.5f); }, 6, 1},
      {"reach with no kept distance",
       [](ThrowTableEntry&, BestThrowContext& c, DummyStance&, int32_t&) {
         LearnReach(3, kB, 1.4f);
         c.keptDistance = 0.0f;
       },
       6, 1},
      {"the standing throw", [](ThrowTableEntry& e, BestThrowContext&, DummyStance&, int32_t&) { e.standingMove = kB; },
       3, 0},
      {"low dummy, no low throw", [](ThrowTableEntry&, BestThrowContext&, DummyStance& s, int32_t&) { s.low = true; }, 0,
       -1},
      {"low throw, the dummy stands before it lands",
       [](ThrowTableEntry& e, BestThrowContext&, DummyStance&, int32_t&) {
         e.lowMoves[0] = kB;
         e.lowCount = 1;
       },
       3, 0},
      {"low throw, the dummy stands after it lands",
       [](ThrowTableEntry& e, BestThrowContext&, DummyStance& s, int32_t&) {
         e.lowMoves[0] = kB;
         e.lowCount = 1;
         s.standingFrame = 26;  // 7 frames after the block
       },
       6, 1},
      {"not low, the dummy stands after it lands",
       [](ThrowTableEntry&, BestThrowContext&, DummyStance& s, int32_t&) { s.standingFrame = 23; }, 6, 1},
      {"not low, never seen standing",
       [](ThrowTableEntry&, BestThrowContext&, DummyStance& s, int32_t&) { s.standingFrame = 0; }, 0, -1},
      {"a tie: the first",
       [](ThrowTableEntry& e, BestThrowContext&, DummyStance&, int32_t&) { e.all[1].impact = 3; }, 3, 0},
  };
  for (const Case& c : cases) {
    // Reaches and failed throws are global, so each row starts from empty knowledge. Otherwise one
    // row's AddFailedThrow or LearnReach would change the rows after it.
    ResetThrowKnowledgeForTests();
    ThrowTableEntry entry;
    entry.character = 3;
    entry.all[0] = {kA, 3};
    entry.all[1] = {kB, 6};
    entry.allCount = 2;
    entry.zeroWordCount = 2;
    BestThrowContext context{12, 30, 1.5f};
    DummyStance stance{false, 19, 19};
    int32_t d = 10;
    c.change(entry, context, stance, d);
    SetSelectedThrowEntryForTests(&entry);
    SetBestThrowContext(context);
    // Starting from 7 shows that BestThrow writes index in every case, including -1 when it finds
    // nothing.
    int32_t index = 7;
    EXPECT_EQ(BestThrow(d, stance, &index), c.best) << c.what;
    EXPECT_EQ(index, c.index) << c.what;
  }
  // After the reset no entry is selected, so BestThrow returns 0 and sets index to -1 even for D =
  // 10.
  ResetThrowKnowledgeForTests();
  int32_t index = 7;
  EXPECT_EQ(BestThrow(10, {}, &index), 0) << "no entry";
  EXPECT_EQ(index, -1);
}

}  // namespace
}  // namespace vesk::extra::VozoroZudozivu
