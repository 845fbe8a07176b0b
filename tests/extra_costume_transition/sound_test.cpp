// The transformation sound through the stock sound entry: the cue lent for one call,
// every check of the host's sound data, the guard, and what another writer of the cue
// record keeps.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

#include "extra/costume/events/transition/transition_sound.h"
#include "extra/costume/glue/runtime_glue.h"
#include "tests/extra_costume_transition/transition_fixture.h"
#include "testsupport/fake_host.h"

namespace vesk::test {
namespace {

using namespace vesk::extra;

// One line covers every data mismatch, so the cases below all expect the same text.
constexpr const char* kDataRefused = "Transition sound refused: native alias, empty cue or sound definition differs.";

using Sound = TransitionTest;

// memcpy lets these write at raw host addresses without any alignment needs.
void Put32(uintptr_t at, uint32_t value) { std::memcpy(reinterpret_cast<void*>(at), &value, sizeof value); }
void Put16(uintptr_t at, uint16_t value) { std::memcpy(reinterpret_cast<void*>(at), &value, sizeof value); }

TEST_F(Sound, TheScriptLentToTheCueNamesTheSoundThenEnds) {
  // Compared byte for byte with TransformationCueScript, whose address the cue record must hold
  // during the call.
  const uint8_t expected[12] = {0x0B, 0x00, 0x05, 0x00, 0x35, 0xC9, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(TransformationCueScript, expected, sizeof expected), 0);
}

// During the call the cue word is our script; after it the empty script is back, and the line
// reports cue_restored=1.
TEST_F(Sound, AStockEntryPlaysTheSoundWithNoBridgeLine) {
  Play();
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].event, 0x117u);
  EXPECT_EQ(Calls()[0].zero, 0u);
  EXPECT_EQ(Calls()[0].cueDuring, OurScript());
  EXPECT_EQ(CueWord(), EmptyScript());
  EXPECT_EQ(Pushed(), std::vector<std::string>{PlayedLine(kHandle, true)});
}

// 0x35C9 refuses and 0x35CA plays, so the definition count must be greater than the sound number
// 0x35C9.
TEST_F(Sound, TheDefinitionCountMustReachOnePastTheSound) {
  // Writing the count into host data lets both values be tried in one test.
  for (const uint32_t count : {0x35C9u, 0x35CAu}) {
    WriteHostU32(0x207082C, count);
    Calls().clear();
    Play();
    const bool plays = count == 0x35CA;
    EXPECT_EQ(Calls().size(), plays ? 1u : 0u) << std::hex << count;
    EXPECT_EQ(Pushed(), std::vector<std::string>{plays ? PlayedLine(kHandle, true) : kDataRefused}) << count;
  }
}

// Each case starts from a fresh SetUp, and `before` is read after the change, so the "cue word"
// case compares against 0x7A.
TEST_F(Sound, EachDifferenceInTheSoundDataRefusesWithTheCueUntouched) {
  const uintptr_t cue = CueRecord();
  const uintptr_t definition = definition_.Address();
  const struct {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"event names another cue", [&] { Put32(events_.Address() + 0x45C, 0x1DF6); }},
      {"no event table", [] { WriteHostU32(0x207121C, 0); }},
      {"cue script not empty", [&] { emptyScript_.Bytes()[0] = 0x1F; }},
      {"cue word", [&] { Put32(cue + 4, 0x7A); }},
      {"cue table read-only", [&] { cues_.Protect(PAGE_READONLY); }},
      {"cue script unreadable", [&] { emptyScript_.Protect(PAGE_NOACCESS); }},
      {"no definition table", [] { WriteHostU32(0x2070828, 0); }},
      {"definition's sound", [&] { Put16(definition + 0x1A, 0x35C8); }},
      {"definition's bank", [&] { Put16(definition + 0x1C, 2); }},
      {"definition's sample", [&] { Put16(definition + 0x1E, 319); }},
      {"definition's word at 0x14", [&] { Put32(definition + 0x14, 1); }},
      {"definition's half-word at 0x18", [&] { Put16(definition + 0x18, 1); }},
      {"definition unreadable", [&] { definition_.Protect(PAGE_NOACCESS); }},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    c.change();
    const uint32_t before = CueWord();
    Play();
    EXPECT_TRUE(Calls().empty()) << c.name;
    EXPECT_EQ(Pushed(), std::vector<std::string>{kDataRefused}) << c.name;
    // Protections are put back after each case so the next SetUp can write the blocks again; the
    // cue word is read after cues_ is made writable again.
    cues_.Protect(PAGE_READWRITE);
    EXPECT_EQ(CueWord(), before) << c.name;
    emptyScript_.Protect(PAGE_READWRITE);
    definition_.Protect(PAGE_READWRITE);
  }
}

TEST_F(Sound, ACueRewrittenDuringTheCallKeepsTheOtherWritersValue) {
  // The other writer replaces the script word during the call; afterwards the record keeps
  // 0x00C0FFEE and the line reports cue_restored=0.
  DuringCall() = [this] { Put32(CueRecord(), 0x00C0FFEE); };
  Play();
  EXPECT_EQ(Calls().size(), 1u);
  EXPECT_EQ(CueWord(), 0x00C0FFEEu);
  EXPECT_EQ(Pushed(), std::vector<std::string>{PlayedLine(kHandle, false)});
}

TEST_F(Sound, ACueThatNoLongerHoldsTheEmptyScriptIsNeitherPlayedNorLogged) {
  // The record no longer holds the empty script the lend expects, so nothing is played, nothing is
  // logged and the value is left alone.
  Put32(CueRecord(), 0x00C0FFEE);
  PlayWithLentCue(CueRecord(), EmptyScript());
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(Pushed().empty());
  EXPECT_EQ(CueWord(), 0x00C0FFEEu);
}

TEST_F(Sound, TheGuardRefusesWithItsLineAndPlaysNothing) {
  FakeModel plain(0x1800, 9);  // no costume of the tables
  const auto wearPlain = [&] {
    uint32_t cell = 0;
    // The fighter's word at offset 8 is the address of a cell, and the plain model's address is
    // written into that cell.
    std::memcpy(&cell, static_cast<uint8_t*>(fighter_->Pointer()) + 8, sizeof cell);
    Put32(cell, plain.Address());
  };
  const struct {
    const char* name;
    std::function<void()> change;
    std::string line;
  } cases[] = {
      {"not admitted", [] { Admitted() = false; }, GuardLine(false, true, true, true, 4)},
      {"fight paused", [] { SetGameMode(3); }, GuardLine(true, false, true, true, 3)},
      {"no costume model", wearPlain, GuardLine(true, true, false, true, 4)},
      {"not the host's fighter any more", [] { Answers().actors[0] = 0; }, GuardLine(true, false, true, true, 4)},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    // The snapshot is taken before the change, so the guard must re-check live state rather than
    // trust the snapshot.
    const ActorSnapshot s = Snapshot();
    c.change();
    PlayTransitionSound(&s, 1);
    EXPECT_TRUE(Calls().empty()) << c.name;
    EXPECT_EQ(Pushed(), std::vector<std::string>{c.line}) << c.name;
  }
}

// Each rejected entry gives the bridge's rejection line followed by the guard line with
// signature=0.
TEST_F(Sound, AnUnknownHookOnTheEntryDisablesTheSound) {
  const struct {
    std::vector<uint8_t> entry;
    const char* line;
  } cases[] = {
      // Zeros in the entry's own executable page.
      {{0xE9, 0x00, 0x01, 0x00, 0x00, 0x90}, "Audio bridge rejected: unsupported wrapper instructions."},
      // The host's data, two pages on.
      {{0xE9, 0x00, 0x20, 0x00, 0x00, 0x90}, "Audio bridge rejected: target is not executable code in a loaded image."},
      {{0xE9, 0x00, 0x01, 0x00, 0x00, 0xCC}, "Audio bridge rejected: patched entry or native continuation differs."},
      {{0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10}, "Audio bridge rejected: patched entry or native continuation differs."},
  };
  for (const auto& c : cases) {
    WriteHostCode(kSoundEntry, c.entry);
    Play();
    EXPECT_TRUE(Calls().empty()) << c.line;
    EXPECT_EQ(Pushed(), (std::vector<std::string>{c.line, GuardLine(true, true, true, false, 4)}));
  }
}

// Three paths that do nothing: a change to 0, transitions enabled with the second flag false, and
// the native sound switched off.
TEST_F(Sound, SwitchedOffOrARepeatedChangeDoesNothing) {
  const ActorSnapshot s = Snapshot();
  PlayTransitionSound(&s, 0);
  StateCostumes::SetTransitionEnabled(true, false);
  PlayTransitionSound(&s, 1);
  StateCostumes::SetTransitionEnabled(true, true);
  RuntimeGlue::EnableNativeTransitionSound(false);
  PlayTransitionSound(&s, 1);
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(Pushed().empty());
}

}  // namespace
}  // namespace vesk::test
