// The challenge list and the per-frame logic: the list's rules as tables, then frames run
// in the fake host over a synthetic command list (two moves of the dummy): opening the
// list, choosing, marking a challenge that cannot be played or blocked, and holding the
// pads through the pad-copy call.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "extra/training/vozoro_zudozivu/logic/challenge_frame.h"
#include "extra/training/vozoro_zudozivu/logic/challenge_list.h"
#include "extra/training/vozoro_zudozivu/logic/exercise_driver.h"
#include "extra/training/vozoro_zudozivu/logic/pad_copy.h"
#include "extra/training/vozoro_zudozivu/punish_seams.h"
#include "extra/training/vozoro_zudozivu/vozoro_zudozivu.h"
#include "testsupport/fake_host.h"
#include "tests/extra_vozoro_logic/journal_lines.h"

namespace vesk::extra::VozoroZudozivu {
namespace {

using test::Host;
using test::WriteHostU32;

// Steps of one wrap around: 0 - 1 gives 9 and 9 + 1 gives 0. Steps of ten clamp instead: 3 - 10
// gives 0 and 8 + 10 gives 9. A one-row list stays on 0 either way.
TEST(ChallengeList, StepsWrapByOneAndStopByTen) {
  struct Case {
    int32_t selection, count, step, result;
  };
  for (const Case c : {Case{0, 10, -1, 9}, Case{9, 10, 1, 0}, Case{3, 10, -10, 0}, Case{8, 10, 10, 9},
                       Case{5, 10, 1, 6}, Case{5, 10, -10, 0}, Case{0, 1, -1, 0}, Case{0, 1, 1, 0}}) {
    EXPECT_EQ(ApplyListStep(c.selection, c.count, c.step), c.result)
        << c.selection << " " << c.count << " " << c.step;
  }
  EXPECT_EQ(ApplyListStep(0, 25, 10), 10);
  EXPECT_EQ(ApplyListStep(20, 25, 10), 24) << "Page Down near the end stops at the last row";
}

TEST(ChallengeList, PadRepeatsAndKeysWinInRisingOrder) {
  uint32_t repeat = 0;
  // A fresh pad press steps once and sets the next repeat 380 later (1000 gives 1380). The first
  // field is set only on the press frame, and the second holds the pad while it stays down.
  EXPECT_EQ(ListStep({0x2, 0x2}, 1000, repeat), 1);
  EXPECT_EQ(repeat, 1380u);
  EXPECT_EQ(ListStep({0, 0x2}, 1379, repeat), 0);
  // While held, a step comes only when now reaches repeat. After that, repeats come every 70 (1380
  // gives 1450).
  EXPECT_EQ(ListStep({0, 0x2}, 1380, repeat), 1);
  EXPECT_EQ(repeat, 1450u);
  EXPECT_EQ(ListStep({0x10000, 0x10000}, 2000, repeat), -1);
  // The boolean fields win in rising order: each later key beats the earlier ones and the pad,
  // which gives Up, then Down, then -10, then 10.
  EXPECT_EQ(ListStep({0x2, 0x2, true}, 3000, repeat), -1) << "Up over the pad";
  EXPECT_EQ(ListStep({0, 0, true, true}, 3000, repeat), 1) << "Down over Up";
  EXPECT_EQ(ListStep({0, 0, true, true, true}, 3000, repeat), -10);
  EXPECT_EQ(ListStep({0, 0, true, true, true, true}, 3000, repeat), 10);
}

TEST(ChallengeList, DummySideAndStances) {
  // Each of the four combinations of the two arguments maps to one side, and only (1, 1) yields
  // -1.
  EXPECT_EQ(DummySide(1, 0), 1);
  EXPECT_EQ(DummySide(0, 0), 1);
  EXPECT_EQ(DummySide(0, 1), 0);
  EXPECT_EQ(DummySide(1, 1), -1);
  struct Case {
    uint32_t stance, character;
    bool passes;
  };
  // The rows pin the boundaries. For character 1, stances 4 and 73 to 78 fail while 79 passes, and
  // 104 fails again. Stance 9 passes for characters 7 and 45 but not 8. Stance 66 passes only for
  // 19, and 94 only for 20.
  for (const Case c : {Case{0, 1, true}, Case{4, 1, false}, Case{73, 1, false}, Case{78, 1, false}, Case{79, 1, true},
                       Case{104, 1, false}, Case{9, 7, true}, Case{9, 45, true}, Case{9, 8, false},
                       Case{66, 19, true}, Case{66, 20, false}, Case{94, 20, true}, Case{94, 19, false}}) {
    EXPECT_EQ(StancePasses(c.stance, c.character), c.passes) << c.stance << "/" << c.character;
  }
}

// The stance defaults to 0 for rows that do not care about it.
Candidate Make(const char* name, uint32_t move, uint8_t kind, int32_t block, uint32_t stance = 0) {
  Candidate candidate;
  candidate.compacted = name;
  candidate.move = move;
  candidate.kind = kind;
  candidate.blockValue = block;
  candidate.stance = stance;
  return candidate;
}

TEST(ChallengeList, OnlyTheEndsOfStringsWithTheirPredecessors) {
  const std::vector<Candidate> candidates = {
      Make("6P", 1, 2, 9),    Make("6PP", 2, 3, 9),   Make("6PPK", 3, 2, 8), Make("6P+K", 4, 2, 6),
      Make("2K", 5, 4, 20),   Make("3K", 6, 2, 4),    Make("4K", 7, 3, 5, 10), Make("1K", 8, 3, 5),
      Make("1KP", 9, 0x10, 9),
  };
  // Nine candidates give three challenges: 6P, 6PP and 6PPK fold into one string ending at 6PPK,
  // 6P+K stands alone, and 1K ends its own string. The string takes the block value of its last
  // move (8), and each move id is kept in order.
  const std::vector<PunishChallenge> challenges = BuildChallenges(candidates, 1);
  ASSERT_EQ(challenges.size(), 3u);
  EXPECT_EQ(challenges[0].candidate, 2u);
  EXPECT_EQ(challenges[0].steps, 3u);
  EXPECT_EQ(challenges[0].moves[0], 1u);
  EXPECT_EQ(challenges[0].moves[1], 2u);
  EXPECT_EQ(challenges[0].moves[2], 3u);
  EXPECT_EQ(challenges[0].blockValue, 8);
  EXPECT_EQ(challenges[1].candidate, 3u) << "a joined button is no continuation";
  EXPECT_EQ(challenges[1].steps, 1u);
  EXPECT_EQ(challenges[2].candidate, 7u) << "a throw continuing it does not count";
  EXPECT_EQ(challenges[2].learnedDelay, kDelayUnknown);
  EXPECT_EQ(challenges[2].bestPunish, -1);
}

// --- frames in the fake host ---

constexpr uint32_t kData = 0x2180000;  // free host memory for the synthetic tables
constexpr uint32_t kBlock = 0x2053B28;     // the move block of fighter slot 0
constexpr uint32_t kPointers = 0x20539B0;  // slot 0's pointer to its move data base
// The character ids written into the two fighter records. The tests expect kDummy back in the list
// line and in the exercise program.
constexpr uint8_t kDummy = 12;
constexpr uint8_t kPlayer = 3;

uint32_t At(uint32_t offset) { return static_cast<uint32_t>(HostAt(offset)); }

std::vector<std::string>& lines = JournalLines();
constexpr auto Observe = ObserveJournal;

// Each test runs frames of the real logic against host memory laid out by WriteCommandList. The
// journal, banner, exercise program and save file are then read back as the result.
class Frames : public ::testing::Test {
 protected:
  void SetUp() override {
    lines.clear();
    SetJournalObserverForTests(Observe);
    ResetLogicForTests();
    // The save path combines the process id and the test name, so concurrent runs and other tests
    // never share a file. It is removed before use and again in TearDown.
    save_ = (std::filesystem::temp_directory_path() / ("vozoro_logic_" + std::to_string(GetCurrentProcessId()) + "_" +
                                                        ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                .string();
    std::remove(save_.c_str());
    SetSavePathForTests(save_);
    std::memset(Host(kData), 0, 0x4000);
    std::memset(Host(GameFighterRecords[0]), 0, 2 * kPlayerBlockSize);
    std::memset(Host(kBlock), 0, 156);
    WriteHostU32(kPointers, 0);
    // Byte 0 marks a side as played by a human. Byte 4 holds its character.
    Host(GameFighterRecords[0])[0] = 1;  // the player
    Host(GameFighterRecords[0] + 4)[0] = kPlayer;
    Host(GameFighterRecords[1] + 4)[0] = kDummy;
    WriteCommandList();
  }
  // Releasing the pads and clearing the held flag puts the pad-copy call back, so the next test
  // finds the stock call.
  void TearDown() override {
    SetJournalObserverForTests(nullptr);
    SetSavePathForTests("");
    std::remove(save_.c_str());
    ReleasePads();
    SetPadsHeld(false);
  }

  // Slot 0: move data base at kData + 0x1000 (records of 12 bytes from there), two
  // entries on page 0 ("6P" move 10, "2 K" move 11), both of kind 2, 10 and 12 frames
  // behind on block.
  static void WriteCommandList() {
    // Page and count offsets are taken from the base. Entries are 68 bytes apart with the move id
    // at +8, and move records are 12 bytes with the kind at +2 and the frame-data index at +3.
    // Frame-data entries are 116 bytes with block frames at +89. For example, move 11 uses frame
    // entry 2, whose byte gets 12, shown later as "-12 on block".
    const uint32_t base = kData + 0x1000;
    WriteHostU32(kData, At(base));
    WriteHostU32(kPointers, At(kData));
    WriteHostU32(kBlock + 0x34, At(kData + 0x40));  // record groups, all at offset 0
    WriteHostU32(kBlock + 0x40, 0x2000);            // page table, from the base
    WriteHostU32(kBlock + 0x44, 0x2100);            // page entry counts
    WriteHostU32(kBlock + 0x08, At(kData + 0x100));  // frame data
    WriteHostU32(base + 0x2000, 0x2200);                     // page 0's entries
    WriteHostU32(base + 0x2100, 2);
    const char* names[] = {"6P", "2 K"};
    for (uint32_t i = 0; i < 2; ++i) {
      const uint32_t entry = base + 0x2200 + 68 * i;
      const uint32_t text = kData + 0x80 + 16 * i;
      std::memcpy(Host(text), names[i], std::strlen(names[i]) + 1);
      WriteHostU32(entry, At(text));
      const uint16_t move = static_cast<uint16_t>(10 + i);
      std::memcpy(Host(entry + 8), &move, 2);
      Host(base + 12 * move + 2)[0] = 2;                          // kind
      Host(base + 12 * move + 3)[0] = static_cast<uint8_t>(i + 1);  // frame-data entry
      Host(kData + 0x100 + 116 * (i + 1) + 89)[0] = static_cast<uint8_t>(10 + 2 * i);
    }
  }

  static FrameInput Input() {
    FrameInput input;
    input.foreground = true;
    input.training = true;
    input.now = 100000;
    return input;
  }
  static void Frame(FrameInput input = Input()) { RunFrame(input); }
  // The key is down for one frame and up for the next, so each Press acts once and the following
  // Press starts from a released key.
  static void Press(bool FrameInput::*key) {
    FrameInput input = Input();
    input.*key = true;
    RunFrame(input);
    RunFrame(Input());
  }
  static bool Logged(const std::string& text) {
    for (const std::string& line : lines)
      if (line == text) return true;
    return false;
  }
  static std::wstring Subtitle() {
    int32_t serial = 0;
    return Banner().Copy(&serial).subtitle;
  }
  static std::wstring Title() {
    int32_t serial = 0;
    return Banner().Copy(&serial).title;
  }

  std::string save_;
};

TEST_F(Frames, F9OutOfFrontDoesNothing) {
  FrameInput input = Input();
  input.foreground = false;
  input.f9 = true;
  // The press is ignored out of the foreground, so the mode stays 1. Once in front, the same key
  // switches to mode 2 and marks the title with "+".
  Frame(input);
  EXPECT_EQ(DisplayMode(), 1u);
  Frame(Input());
  Press(&FrameInput::f9);
  EXPECT_EQ(DisplayMode(), 2u);
  EXPECT_TRUE(Logged("bascule 2 0 0"));
  EXPECT_EQ(Title(), L"VOZORO ZUDOZIVU +");
}

TEST_F(Frames, F8WithBothSidesPlayedShowsNoDummy) {
  Host(GameFighterRecords[1])[0] = 1;
  Press(&FrameInput::f8);
  EXPECT_EQ(Subtitle(), L"-   no dummy");
  EXPECT_FALSE(ListOpen());
}

TEST_F(Frames, F8WaitsForAStillDummy) {
  // A nonzero byte at 0x70 of the dummy's record keeps the list from being built.
  Host(GameFighterRecords[1] + 0x70)[0] = 4;
  Press(&FrameInput::f8);
  EXPECT_EQ(Subtitle(), L"-   wait for the dummy to stand still");
  EXPECT_TRUE(Challenges().empty());
}

TEST_F(Frames, F8BuildsTheListAndEnterStartsTheSelectedChallenge) {
  Press(&FrameInput::f8);
  ASSERT_TRUE(ListOpen());
  ASSERT_EQ(Challenges().size(), 2u);
  // Both entries pass the list rules. The "2 K" entry is compacted to "2K" and the second number
  // is the dummy's character.
  EXPECT_TRUE(Logged("exo_liste 2 12 2"));
  EXPECT_EQ(Candidates()[1].compacted, "2K");
  Press(&FrameInput::up);
  EXPECT_EQ(Selection(), 1) << "Up on row 0 goes to the last row";
  Press(&FrameInput::enter);
  EXPECT_FALSE(ListOpen());
  EXPECT_EQ(CurrentChallenge(), 1);
  EXPECT_EQ(Title(), L"MOVE 2/2");
  EXPECT_EQ(Subtitle(), L"2 K   -12 on block   page 1");
  EnterCriticalSection(&ExerciseLock());
  const ExerciseProgram program = Program();
  LeaveCriticalSection(&ExerciseLock());
  EXPECT_EQ(program.armed, 1u);
  EXPECT_EQ(program.chainLength, 1);
  EXPECT_EQ(program.moves[1], 11u);
  EXPECT_EQ(program.character, kDummy);
  // A chain length of 1 places the move at index 1. The 2K input becomes three steps.
  EXPECT_EQ(program.inputCount, 3) << "2K: down, down + K, release";
}

TEST_F(Frames, AChallengeFailedTwiceCannotBePlayedAndIsSkipped) {
  Press(&FrameInput::f8);
  Press(&FrameInput::enter);
  ASSERT_EQ(CurrentChallenge(), 0);
  // One miss leaves the challenge normal. The second miss, with no forced failure, marks it
  // unplayable without clearing it, resets the miss counter and moves on.
  Signals().exerciseMisses = 1;
  Frame();
  EXPECT_EQ(Challenges()[0].kind, kKindNormal);
  Signals().exerciseMisses = 2;
  Signals().forceFailed = 0;
  Frame();
  EXPECT_EQ(Challenges()[0].kind, kKindUnplayable);
  EXPECT_EQ(Challenges()[0].cleared, 0u);
  EXPECT_TRUE(Logged("defi_injouable 0 1 0"));
  EXPECT_EQ(CurrentChallenge(), 1) << "skipped to the next";
  EXPECT_EQ(Signals().exerciseMisses.load(), 0u);
}

TEST_F(Frames, AnUnblockableChallengeIsClearedAndSavedWithAnILine) {
  Press(&FrameInput::f8);
  Press(&FrameInput::enter);
  // A single guard-through is not enough, as with misses. The second marks the challenge
  // unblockable, counts it as cleared, queues the cue and writes the save file.
  AddGuardThrough();
  Frame();
  EXPECT_EQ(Challenges()[0].kind, kKindNormal);
  AddGuardThrough();
  Frame();
  EXPECT_EQ(Challenges()[0].kind, kKindUnblockable);
  EXPECT_EQ(Challenges()[0].cleared, 1u);
  EXPECT_EQ(Signals().pendingCue.exchange(0), 0x1001Fu);
  // Text mode: Windows line ends, which the reader takes back as they are.
  EXPECT_EQ(test::ReadFileText(save_), "I 12 10 2\r\n3 12 10\r\n");
  EXPECT_EQ(CurrentChallenge(), 1);
}

TEST_F(Frames, ClearingTheLastOpenChallengeSaysAllCleared) {
  Press(&FrameInput::f8);
  Press(&FrameInput::enter);
  // Two guard-throughs per frame clear the current challenge and advance. Two rounds therefore
  // clear both rows and end on "ALL CLEARED".
  for (int i = 0; i < 2; ++i) {
    AddGuardThrough();
    AddGuardThrough();
    Frame();
  }
  EXPECT_EQ(Title(), L"ALL CLEARED");
  EXPECT_TRUE(Logged("defi_tout 2 2 0"));
}

// Declared here because the fixture tests below use it before its definition.
void WriteCall(uint32_t site, uintptr_t target);

TEST_F(Frames, PadsHeldWhileTheListIsOpenAndGivenBackOnceReleased) {
  WriteCall(GamePadCopyCall, HostAt(GamePadRead));
  Press(&FrameInput::f8);
  EXPECT_TRUE(PadsHeld());
  EXPECT_EQ(ReadCallTarget(HostAt(GamePadCopyCall)), PadCopyHookAddress());
  FrameInput input = Input();
  input.backspace = true;
  // The pad value 0x20 is kept on the following frames. The final release therefore comes from
  // time passing, not from the button going up.
  input.pads = 0x20;  // Backspace wins over the pad's close
  Frame(input);
  EXPECT_FALSE(ListOpen());
  EXPECT_EQ(Subtitle(), L"F8: list");
  EXPECT_FALSE(ExerciseArmed());
  input.backspace = false;
  Frame(input);
  input.now += 999;
  Frame(input);
  EXPECT_TRUE(PadsHeld()) << "a button is still held";
  input.now += 1;
  // The pads come back 1000 after the closing frame at 100000, even with the button still down.
  // The last journal number is that pad value, 0x20 = 32.
  Frame(input);
  EXPECT_FALSE(PadsHeld());
  EXPECT_TRUE(Logged("manettes_rendues 0 1 32"));
  EXPECT_EQ(ReadCallTarget(HostAt(GamePadCopyCall)), HostAt(GamePadRead));
}

TEST_F(Frames, PadsGivenBackAsSoonAsNoButtonIsHeld) {
  WriteCall(GamePadCopyCall, HostAt(GamePadRead));
  Press(&FrameInput::f8);
  // The second F8 closes the list. With no button held, the pads are given back on that same
  // frame.
  Press(&FrameInput::f8);
  EXPECT_FALSE(ListOpen());
  EXPECT_FALSE(PadsHeld());
  EXPECT_TRUE(Logged("manettes_rendues 1 0 0"));
}

TEST_F(Frames, LeavingTrainingDisarmsAndForgetsTheList) {
  Press(&FrameInput::f8);
  Press(&FrameInput::enter);
  FrameInput input = Input();
  input.training = false;
  Frame(input);
  EXPECT_TRUE(Logged("defi_hors_training 0 0 0"));
  EXPECT_TRUE(Logged("fin 0 0 0"));
  EXPECT_TRUE(Challenges().empty());
  EXPECT_FALSE(ExerciseArmed());
}

TEST(PadCopy, ThunkBytes) {
  uint8_t bytes[kPadCopyThunkSize];
  BuildPadCopyThunk(0x11223344, 0x55667788, 0x014878F8, bytes);
  // The je skips push (3 bytes), mov edi (5), xor (2), mov ecx (5), rep stosd (2) and pop (3),
  // which sum to 20 and land on ret. 44 dwords clear 176 bytes.
  const uint8_t expected[kPadCopyThunkSize] = {
      0xFF, 0x15, 0x44, 0x33, 0x22, 0x11,        // call [0x11223344]
      0x83, 0x3D, 0x88, 0x77, 0x66, 0x55, 0x00,  // cmp dword [0x55667788], 0
      0x74, 0x14,                                // je +20 (to ret)
      0x57, 0x51, 0x50,                          // push edi, ecx, eax
      0xBF, 0xF8, 0x78, 0x48, 0x01,              // mov edi, 0x014878F8
      0x31, 0xC0,                                // xor eax, eax
      0xB9, 0x2C, 0x00, 0x00, 0x00,              // mov ecx, 44 (176 bytes)
      0xF3, 0xAB,                                // rep stosd
      0x58, 0x59, 0x5F,                          // pop eax, ecx, edi
      0xC3};                                     // ret
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);
}

void WriteCall(uint32_t site, uintptr_t target) {
  // E8 takes a displacement from the end of its own 5 bytes, so target minus (site + 5) is written
  // after the opcode.
  const int32_t rel = static_cast<int32_t>(static_cast<int64_t>(target) - static_cast<int64_t>(HostAt(site) + 5));
  Host(site)[0] = 0xE8;
  std::memcpy(Host(site + 1), &rel, 4);
}

TEST(PadCopy, TakesTheStockCallAndGivesItBack) {
  WriteCall(GamePadCopyCall, HostAt(GamePadRead));
  // Taking the pads sends the call to the hook and keeps the old target. A second take reports
  // Held and changes nothing, and release writes the kept target back.
  ASSERT_EQ(TakePads(), PadTake::Held);
  int32_t rel = 0;
  std::memcpy(&rel, Host(GamePadCopyCall + 1), 4);
  EXPECT_EQ(HostAt(GamePadCopyCall) + 5 + rel, PadCopyHookAddress());
  EXPECT_EQ(SavedPadCopyTarget(), At(GamePadRead));
  EXPECT_EQ(TakePads(), PadTake::Held) << "already there";
  ReleasePads();
  std::memcpy(&rel, Host(GamePadCopyCall + 1), 4);
  EXPECT_EQ(HostAt(GamePadCopyCall) + 5 + rel, HostAt(GamePadRead));
}

TEST(PadCopy, RefusesATargetInsideTheHostAndLeavesAForeignChangeAlone) {
  // A call to anything other than GamePadRead is refused and its bytes stay as they were. A call
  // changed by someone else after the take is not overwritten on release, and bytes that are not
  // an E8 call give NotACall.
  WriteCall(GamePadCopyCall, HostAt(GamePadRead + 0x10));
  const std::vector<uint8_t> before = test::ReadHost(GamePadCopyCall, 5);
  EXPECT_EQ(TakePads(), PadTake::Refused);
  EXPECT_EQ(test::ReadHost(GamePadCopyCall, 5), before);
  WriteCall(GamePadCopyCall, HostAt(GamePadRead));
  ASSERT_EQ(TakePads(), PadTake::Held);
  WriteCall(GamePadCopyCall, HostAt(GamePadRead + 0x20));  // another module took it meanwhile
  const std::vector<uint8_t> foreign = test::ReadHost(GamePadCopyCall, 5);
  ReleasePads();
  EXPECT_EQ(test::ReadHost(GamePadCopyCall, 5), foreign);
  test::WriteHost(GamePadCopyCall, {0, 0, 0, 0, 0});
  EXPECT_EQ(TakePads(), PadTake::NotACall);
}

}  // namespace
}  // namespace vesk::extra::VozoroZudozivu
