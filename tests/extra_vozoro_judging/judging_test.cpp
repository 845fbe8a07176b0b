// The judging machine in the fake host, run through the per-frame logic: each scenario
// is a table of phases (both fighters' state, move, life, guard bit, stun byte and low
// byte, the player's advantage word and reach, the distance), held for a number of
// frames with the frame counters advancing as the host's do (1 on a move's first frame).
// Then the banner read from the board and the journal lines.
//
// Every scenario shares its start: both neutral (the first frame only starts the fight),
// the dummy attacks for 4 frames (judged frames 4 to 7), the player blocks for 12 (8 to
// 19; the block stun's length is 12, so the block ends on frame 19 with the dummy's
// attack at its 16th frame). An attack of length 16 + D leaves the dummy free on frame
// 19 + D.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/host/host_address.h"
#include "extra/training/vozoro_zudozivu/judging/host_values.h"
#include "extra/training/vozoro_zudozivu/judging/judging_machine.h"
#include "extra/training/vozoro_zudozivu/judging/throw_knowledge.h"
#include "extra/training/vozoro_zudozivu/judging/throw_tables.h"
#include "extra/training/vozoro_zudozivu/logic/challenge_frame.h"
#include "extra/training/vozoro_zudozivu/logic/exercise_driver.h"
#include "extra/training/vozoro_zudozivu/logic/move_readers.h"
#include "extra/training/vozoro_zudozivu/punish_seams.h"
#include "extra/training/vozoro_zudozivu/vozoro_zudozivu.h"
#include "testsupport/fake_host.h"
#include "tests/extra_vozoro_judging/move_data.h"

namespace vesk::extra::VozoroZudozivu {
namespace {

using test::Host;
using test::WriteHostU32;

// Free host memory for the move data of fighter slot 0 (both fighters use it).
constexpr uint32_t kMoves = 0x21C0000;
// The move records sit 0x1000 into the slot's free block. kMoves itself holds the pointer to them
// (set in SetUp), and DefineMove places each property list 0x2000 past kRecords.
constexpr uint32_t kRecords = kMoves + 0x1000;  // the move data base
// Only the ConnectedThrows rows that set frameData point the host at these two tables. Otherwise
// the frame-data pointer stays 0.
constexpr uint32_t kFrameData = kMoves + 0x5000;
constexpr uint32_t kTiming = kMoves + 0x7000;
// These are the numbers that appear in the journal and save lines, as in "D 12 30 -2" and "3 12
// 30" for the dummy's attack 30.
constexpr uint8_t kPlayerCharacter = 3;
constexpr uint8_t kDummyCharacter = 12;

// Move ids as written into each fighter's current-move field. Lengths come only from DefineLength
// or DefineMove in SetUp or in the test itself. An id with no property list reads as length -1,
// which is why kEndless never ends.
enum Move : uint32_t {
  kStand = 1,
  kBlockStun = 20,  // 12 frames
  kStagger = 21,    // 12 frames, guard broken
  kAttack = 30,     // its length set by the scenario
  kEndless = 31,    // no length
  kBreaker = 32,    // 30 frames, breaks the guard
  kThrowTry = 40,
  kThrowHeld = 41,
  kHoldTry = 42,  // an offensive hold
  kStrike = 50,
  kHitStun = 60,
  kLaunched = 61,  // no length
  kSecondAttack = 33,
  kStandingThrow = 44,  // "N", impact 4
  kForwardThrow = 45,   // "6N", impact 5
  kDashThrow = 46,      // "66N", impact 8
  kLongThrow = 47,      // impact 5 in the hand-made entries
  kShortThrow = 48,     // impact 4 in the hand-made entries
};

// Turns a fake-host offset into the 32-bit address the host stores, for each pointer written into
// host memory.
uint32_t At(uint32_t offset) { return static_cast<uint32_t>(HostAt(offset)); }
// Writes a value of any size at a host offset through memcpy, so 16-bit and float fields can sit
// at any offset.
template <typename T>
void Put(uint32_t offset, T value) {
  std::memcpy(Host(offset), &value, sizeof value);
}

// A move's property list {key, value}, ended by the end key.
void DefineMove(uint32_t id, const std::vector<std::pair<uint32_t, uint32_t>>& properties) {
  // Each move gets a 0x40-byte list slot at 0x2000 + 0x40 * id, so defining a move again writes
  // over its old list in place.
  const uint32_t list = 0x2000 + 0x40 * id;
  // The record keeps the list's offset from kRecords, not an absolute address. The list itself is
  // written at kRecords + list.
  WriteHostU32(kRecords + kMoveRecordSize * id + kRecordProperties, list);
  uint32_t at = kRecords + list;
  for (const auto& [key, value] : properties) {
    WriteHostU32(at, key);
    WriteHostU32(at + 4, value);
    at += kPropertyEntrySize;
  }
  // The end key closes the list, so a shorter redefinition hides the older entries that remain
  // after it.
  WriteHostU32(at, kEndKey);
}
void DefineLength(uint32_t id, uint32_t frames) { DefineMove(id, {{kMoveLengthProperty, frames}}); }

// Every frame shares this clock, because Run never advances it. Only tests that set it by hand
// move time, as the hold after a cleared challenge does.
uint32_t now = 0;  // the clock of the frames run

// Journal events caught by Observe, formatted as "event a b c" so that Logged can match them
// exactly.
std::vector<std::string> lines;
void Observe(const char* event, long a, long b, long c) {
  char text[160];
  std::snprintf(text, sizeof text, "%s %ld %ld %ld", event, a, b, c);
  lines.emplace_back(text);
}

// One fighter's host fields for a frame. Write copies them to the record: state to the action
// state, life at 0x2C, guard bit at 0x678, stun byte at 0x78 and low byte at 0x7F.
struct Pose {
  uint8_t state = 0;
  uint32_t move = kStand;
  uint16_t life = 100;
  bool guard = false;
  uint8_t stun = 0;
  uint8_t low = 0;
};

// A pair of poses held for a number of frames, with the advantage word, attack reach and distance
// written on each frame.
struct Phase {
  int frames = 1;
  Pose player;
  Pose dummy;
  int32_t advantage = 0;
  float reach = 0.0f;
  float distance = 1.0f;
};

// In these scenarios state 0 is neutral, 7 is blocking and 3 is attacking. Only kGuardHeld and
// kBlocking set the guard bit.
constexpr Pose kNeutral{};
constexpr Pose kGuardHeld{0, kStand, 100, true};
constexpr Pose kBlocking{7, kBlockStun, 100, true};
Pose Attacking(uint32_t move, uint8_t low = 0) { return Pose{3, move, 100, false, 0, low}; }

// The shared start: 4 neutral frames (the first starts the fight), 4 of the dummy's
// attack, 12 of block stun.
std::vector<Phase> Start(uint32_t attack, Pose reaction = kBlocking, int32_t advantage = 0, uint8_t low = 0) {
  // Twenty frames in all. The advantage word is written only during the block stun. The low byte
  // goes to the dummy's attack in both of its phases.
  return {{4, kGuardHeld, kNeutral}, {4, kGuardHeld, Attacking(attack, low)},
          {12, reaction, Attacking(attack, low), advantage}};
}

// Takes the phases by value and returns them with more appended, so a Start result can be extended
// inline.
std::vector<Phase> Then(std::vector<Phase> phases, const std::vector<Phase>& more) {
  phases.insert(phases.end(), more.begin(), more.end());
  return phases;
}

// The same phases with the fighters that far apart.
std::vector<Phase> Apart(std::vector<Phase> phases, float distance) {
  for (Phase& phase : phases) phase.distance = distance;
  return phases;
}

// The player's throws as a hand-made entry: the long throw (impact 5, also a common
// throw when asked) and the short one (impact 4), neither of them low nor standing.
ThrowTableEntry TwoThrows(bool longIsCommon) {
  // Selected through SetSelectedThrowEntryForTests. The texts name these impacts less 1: i4 for
  // the long throw and i3 for the short one.
  ThrowTableEntry entry;
  entry.character = kPlayerCharacter;
  entry.all[0] = AnyThrow{kLongThrow, 5, "66N", false};
  entry.all[1] = AnyThrow{kShortThrow, 4, "6N", false};
  entry.allCount = 2;
  // Only with the long throw listed as common is its impact known to the missed-throw judging, and
  // that lets a whiff count as pushback.
  if (longIsCommon) {
    entry.common[0] = CommonThrow{kLongThrow, 0, 5};
    entry.commonCount = 1;
  }
  return entry;
}

class Judging : public ::testing::Test {
 protected:
  // Tests with case tables call SetUp again for each row, so any state a row may rely on is reset
  // here, not only host memory.
  void SetUp() override {
    lines.clear();
    now = 100000;
    // A save path unique to this process and test. It is removed first so that no file left over
    // from an earlier run is read.
    save_ = (std::filesystem::temp_directory_path() / ("vozoro_judging_" + std::to_string(GetCurrentProcessId()) +
                                                        "_" +
                                                        ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                .string();
    std::remove(save_.c_str());
    SetSavePathForTests(save_);
    Saved() = SaveTables{};
    Signals().observedMove = 0;
    Signals().targetReached = 0;
    Signals().followUpWindowSeen = 0;
    Signals().holdExercise = 0;
    Signals().pendingCue = 0;
    // ~0u matches no move, so the first Write for each side counts as a new move with counter 1.
    move_[0] = move_[1] = ~0u;
    counter_[0] = counter_[1] = 0;
    SetJournalObserverForTests(Observe);
    ResetLogicForTests();
    ResetJudgingForTests();
    SetSelectedThrowEntryForTests(nullptr);
    // The length 2 * kPlayerBlockSize covers side 1's record only if it directly follows side 0's.
    // The next line clears both state words the same way.
    std::memset(Host(GameFighterRecords[0]), 0, 2 * kPlayerBlockSize);
    std::memset(Host(GameFighterState[0]), 0, GameFighterState[1] + 4 - GameFighterState[0]);
    std::memset(Host(GameAttackReach), 0, kAttackReachStride + 4);
    std::memset(Host(GameAdvantageWord), 0, 8);
    std::memset(Host(GameMoveBlocks), 0, kMoveBlockSize);
    // By default the frame data cannot be read. It is used only when a test points this at
    // kFrameData.
    WriteHostU32(0x2053AE0, 0);  // the frame-data table pointer of slot 0
    // The move pointers lead to kMoves and kMoves leads to the records. The record writes in
    // DefineMove are read through this chain.
    WriteHostU32(GameMovePointers, At(kMoves));
    std::memset(Host(kMoves), 0, 0x8000);
    WriteHostU32(kMoves, At(kRecords));
    WriteHostU32(GameMoveBlocks + kRecordGroupField, At(kMoves + 0x40));  // every group at offset 0
    Put<uint16_t>(GameBaseFacing, 0);
    const uint32_t player = GameFighterRecords[0];
    const uint32_t dummy = GameFighterRecords[1];
    // Byte 0 of the player's record set to 1 marks the player side. FrameStepDropsJumpsAndPauses
    // clears it to count with no player side.
    Host(player)[0] = 1;
    Host(player + fighter::kCharacter)[0] = kPlayerCharacter;
    Host(dummy + fighter::kCharacter)[0] = kDummyCharacter;
    Put<uint16_t>(dummy + fighter::kFacingC, 0x8000);  // facing the player
    // The block stun of 12 puts the block's end on frame 19. The breaker carries both punish
    // properties and 30 frames, and the hold try carries the offensive-hold property.
    DefineLength(kBlockStun, 12);
    DefineLength(kStagger, 12);
    DefineMove(kBreaker, {{kPunishPropertyA, 1}, {kPunishPropertyB, 1}, {kMoveLengthProperty, 30}});
    DefineMove(kHoldTry, {{kOffensiveHoldProperty, 1}});
    DefineLength(kHitStun, 30);
  }
  // Clears the hooks so no later test sees this one's observer, entry or save path. It also
  // disarms the exercise program while holding ExerciseLock.
  void TearDown() override {
    SetJournalObserverForTests(nullptr);
    SetSelectedThrowEntryForTests(nullptr);
    SetSavePathForTests("");
    std::remove(save_.c_str());
    EnterCriticalSection(&ExerciseLock());
    Program().armed = 0;
    LeaveCriticalSection(&ExerciseLock());
  }

  // Page 0 of the command list both fighters share: the dummy's "6P" (the attack) and
  // "2K", both 10 frames behind on block, and the player's throws "N", "6N" and "66N".
  static void ListAndThrows() {
    // Writes both attacks and the three throws, with impacts 4, 5 and 8, into the slot data at
    // kMoves, the block SetUp points the move pointers at.
    testdata::SlotData data(kMoves);
    data.AttachScripts();
    data.AttackEntry("6P", kAttack, 2, 10);
    data.AttackEntry("2K", kSecondAttack, 2, 10);
    const std::pair<uint32_t, const char*> throws[] = {
        {kStandingThrow, "N"}, {kForwardThrow, "6N"}, {kDashThrow, "66N"}};
    const int16_t impacts[] = {4, 5, 8};
    for (int k = 0; k < 3; ++k) {
      data.Move(throws[k].first, kThrowKind, impacts[k]);
      data.ThrowEntry(throws[k].second, 0, 0, {throws[k].first});
    }
  }

  // F8 builds the list on the first neutral frames, Enter starts its first challenge; the
  // dummy's driver then sees the attack performed.
  void StartFirstChallenge() {
    // Four neutral frames come first. Then each key is down for one frame and up the next: F8
    // builds the list and Enter starts its first entry.
    Run({{4, kGuardHeld, kNeutral}});
    for (bool FrameInput::*key : {&FrameInput::f8, &FrameInput::enter}) {
      FrameInput input = Input();
      input.*key = true;
      RunFrame(input);
      RunFrame(Input());
    }
    // Two challenges, one per attack entry. The first must end in the attack itself.
    ASSERT_EQ(Challenges().size(), 2u);
    ASSERT_EQ(ReadChallengeState().finalMove, kAttack);
    // These are set by hand, as the dummy's driver would set them once it has performed the
    // attack.
    Signals().observedMove = kAttack;
    Signals().targetReached = 1;
  }
  // The attack blocked after the list started (Start without its first phase).
  static std::vector<Phase> Blocked() {
    // StartFirstChallenge has already run the four neutral frames, so only the attack and the
    // block stun remain.
    std::vector<Phase> phases = Start(kAttack);
    phases.erase(phases.begin());
    return phases;
  }
  // Reads the file back through the module's own reader, so it shows what a later load would keep.
  // A missing file gives empty tables.
  SaveTables SavedFile() const {
    SaveTables tables;
    LoadSaveFile(save_, tables);
    return tables;
  }

  void Write(int side, const Pose& pose) {
    // The counter restarts at 1 when the move changes and climbs by 1 for each frame it stays.
    // Both 16-bit halves of the state word get it.
    if (pose.move != move_[side]) {
      move_[side] = pose.move;
      counter_[side] = 1;
    } else {
      ++counter_[side];
    }
    const uint32_t record = GameFighterRecords[side];
    Host(record + fighter::kActionState)[0] = pose.state;
    WriteHostU32(record + fighter::kCurrentMove, pose.move);
    Put<uint16_t>(record + 0x2C, pose.life);
    Host(record + 0x678)[0] = pose.guard ? 1 : 0;
    Host(record + 0x78)[0] = pose.stun;
    Host(record + 0x7F)[0] = pose.low;
    WriteHostU32(GameFighterState[side], counter_[side] | static_cast<uint32_t>(counter_[side]) << 16);
  }

  static FrameInput Input() {
    FrameInput input;
    input.foreground = true;
    input.training = true;
    input.now = now;
    return input;
  }

  // All host values are written before RunFrame, which reads them for this frame.
  void Step(const Phase& phase) {
    Write(0, phase.player);
    Write(1, phase.dummy);
    Put<int32_t>(GameAdvantageWord, phase.advantage);
    Put<float>(GameAttackReach, phase.reach);
    Put<float>(GameFighterDistance, phase.distance);
    RunFrame(Input());
  }
  void Run(const std::vector<Phase>& phases) {
    for (const Phase& phase : phases)
      for (int i = 0; i < phase.frames; ++i) Step(phase);
  }

  static bool Logged(const std::string& text) {
    for (const std::string& line : lines)
      if (line == text) return true;
    return false;
  }
  // The copy's serial is dropped. Tests that check for no new banner compare Banner().Serial()
  // instead.
  static PunishBanner Shown() {
    int32_t serial = 0;
    return Banner().Copy(&serial);
  }
  static void ExpectBanner(uint32_t kind, const std::wstring& title, const std::wstring& subtitle,
                           const std::string& what) {
    const PunishBanner banner = Shown();
    EXPECT_EQ(banner.kind, kind) << what;
    EXPECT_EQ(std::wstring(banner.title), title) << what;
    EXPECT_EQ(std::wstring(banner.subtitle), subtitle) << what;
  }

  // The last move and frame count written for each side. Write compares against them on each
  // frame.
  uint32_t move_[2] = {~0u, ~0u};
  uint16_t counter_[2] = {};
  std::string save_;
};

TEST_F(Judging, FrameStepDropsJumpsAndPauses) {
  // Writes raw counters into both state words, runs one frame and returns the running total of
  // judged frames.
  auto counters = [](uint16_t side0, uint16_t side1) {
    WriteHostU32(GameFighterState[0], side0);
    WriteHostU32(GameFighterState[1], side1);
    RunFrame(Input());
    return JudgedFrames();
  };
  // Trace: side 0 going from 40 to 3 counts 3 (total 3). From 3 to 18 is a jump of 15, which
  // counts 1 (4). 18 to 0 with side 1 unchanged adds nothing (4). Then 0 to 20 is measured from 18
  // and adds 2 (6).
  ASSERT_EQ(counters(40, 40), 0) << "the first frame starts the fight";
  EXPECT_EQ(counters(3, 41), 3) << "40 -> 3 gives the new value";
  EXPECT_EQ(counters(18, 42), 4) << "a jump of 15 gives 1";
  EXPECT_EQ(counters(0, 42), 4) << "no advance: nothing judged";
  EXPECT_EQ(counters(20, 42), 6) << "measured from the frame before the pause";
  Host(GameFighterRecords[0])[0] = 0;
  EXPECT_EQ(counters(21, 43), 7) << "counted with no player side";
}

// Length 22 is D = 6, so the dummy is free on frame 25 and the answer is judged on frame 56. The
// 56 frames run reach frame 55, one short.
TEST_F(Judging, NoAnswerIsJudged31FramesAfterTheDummyIsFree) {
  DefineLength(kAttack, 22);
  Run(Then(Start(kAttack), {{36, kNeutral, Attacking(kAttack)}}));  // up to frame 55
  ASSERT_EQ(JudgedFrames(), 55);
  EXPECT_EQ(BlockedMoveCount(), 1u);
  EXPECT_EQ(BlockedMove(), kAttack);
  EXPECT_TRUE(Logged("desavantage 6 6 4")) << "free on frame 25, guarding";
  EXPECT_FALSE(Logged("sauf 6 0 0"));
  // The exchange is still awaiting the player's answer one frame before the limit.
  EXPECT_EQ(CurrentExchange().watch, kAwaitingAnswer);
  Step({1, kNeutral, Attacking(kAttack)});
  EXPECT_TRUE(Logged("sauf 6 0 0"));
  ExpectBanner(kGrey, L"SAFE AGAINST THROWS", L"-6   P+H needs 0 F", "no throw known");
  EXPECT_EQ(CurrentExchange().watch, kIdle);
}

// Each row selects an entry with only P and F set. F = 6 fits d = 6 (red), P = 5 fits but can be
// broken, and P = 7 does not fit. The 37 frames reach frame 56, where the no-answer verdict falls.
TEST_F(Judging, NoAnswerWithTheThrowsOfTheSelectedEntry) {
  struct Case {
    int32_t P, F;
    uint32_t kind;
    const wchar_t* title;
    const wchar_t* subtitle;
    const char* line;
  };
  const Case cases[] = {
      {0, 6, kRed, L"NO PUNISH", L"-6   6P+H (i5) was possible", "aucune 6 0 0"},
      {5, 0, kGrey, L"ONLY A BREAKABLE PUNISH", L"-6   only P+H fits, and it can be broken", "seulement_ph 6 0 0"},
      {7, 0, kGrey, L"SAFE AGAINST THROWS", L"-6   P+H needs 7 F", "sauf 6 0 0"},
  };
  for (const Case& c : cases) {
    // SetUp runs again so that each row starts from fresh host memory and state.
    SetUp();
    ThrowTableEntry entry;
    entry.character = kPlayerCharacter;
    entry.P = c.P;
    entry.F = c.F;
    SetSelectedThrowEntryForTests(&entry);
    DefineLength(kAttack, 22);
    Run(Then(Start(kAttack), {{37, kNeutral, Attacking(kAttack)}}));
    ExpectBanner(c.kind, c.title, c.subtitle, c.line);
    EXPECT_TRUE(Logged(c.line)) << c.line;
  }
}

TEST_F(Judging, BlockEndVerdicts) {
  struct Case {
    const char* what;
    uint32_t attack;
    uint32_t length;
    Pose reaction;
    int32_t advantage;
    bool posted;
    uint32_t kind;
    const wchar_t* title;
    const wchar_t* subtitle;
    const char* line;
    uint32_t blocks;
  };
  const Pose broken{9, kStagger, 100, true};
  // The attack's length is measured against the block stun's 16: 14 ends 2 frames before it (trap
  // +2) and 16 ends with it (even). At 30, the word -4 sets the verdict and -60 posts nothing. The
  // breaker's stagger is a guard break with -99, while an ordinary attack that staggers counts no
  // blocked move.
  const Case cases[] = {
      {"ends 2 frames before the stun", kAttack, 14, kBlocking, 0, true, kBlue, L"FRAME TRAP",
       L"+2   opponent +2 on block: do not press", "non_punissable -2 0 0", 1},
      {"ends with the stun", kAttack, 16, kBlocking, 0, true, kGrey, L"EVEN ON BLOCK", L"0   not punishable",
       "egal 0 0 0", 1},
      {"advantage word -4", kAttack, 30, kBlocking, -4, true, kBlue, L"FRAME TRAP",
       L"+4   opponent +4 on block: do not press", "non_punissable -4 0 0", 1},
      {"advantage word -60", kAttack, 30, kBlocking, -60, false, 0, L"", L"", "", 1},
      {"guard broken", kBreaker, 0, broken, 0, true, kBlue, L"GUARD BREAK",
       L"+   opponent keeps the initiative: do not press", "garde_cassee -99 0 0", 1},
      {"hit through the guard", kAttack, 30, broken, 0, false, 0, L"", L"", "", 0},
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.length != 0) DefineLength(c.attack, c.length);
    // The serial is taken before the run so that rows with posted false can check that no banner
    // was posted.
    const int32_t serial = Banner().Serial();
    Run(Start(c.attack, c.reaction, c.advantage));
    EXPECT_EQ(BlockedMoveCount(), c.blocks) << c.what;
    if (!c.posted) {
      EXPECT_EQ(Banner().Serial(), serial) << c.what;
      continue;
    }
    ExpectBanner(c.kind, c.title, c.subtitle, c.what);
    EXPECT_TRUE(Logged(c.line)) << c.what;
    EXPECT_EQ(CurrentExchange().watch, kIdle) << c.what;
  }
}

TEST_F(Judging, HitsTakenDuringAndAfterTheBlock) {
  DefineLength(kAttack, 22);
  // Life falls during the block stun, so the block ends with no banner, no blocked move and no
  // disadvantage line.
  const Pose hurt{7, kBlockStun, 90, true};
  const int32_t serial = Banner().Serial();
  Run({{4, kGuardHeld, kNeutral}, {4, kGuardHeld, Attacking(kAttack)}, {5, kBlocking, Attacking(kAttack)},
       {7, hurt, Attacking(kAttack)}, {40, Pose{0, kStand, 90}, Attacking(kAttack)}});
  EXPECT_EQ(Banner().Serial(), serial) << "a hit in the block ends it silently";
  EXPECT_EQ(BlockedMoveCount(), 0u);
  EXPECT_FALSE(Logged("touche -1 0 0"));
  EXPECT_FALSE(Logged("desavantage 6 6 4"));

  SetUp();
  DefineLength(kAttack, 22);
  // A full block, then one neutral frame, then the life drop: this order is what gives GOT HIT.
  Run(Then(Start(kAttack), {{1, kNeutral, Attacking(kAttack)}, {1, Pose{0, kStand, 90}, Attacking(kAttack)}}));
  ExpectBanner(kRed, L"GOT HIT", std::wstring(), "after the block");
  EXPECT_TRUE(Logged("touche -1 0 0"));
}

TEST_F(Judging, TheDummyKeepsTheInitiative) {
  // kEndless has no length, so the dummy is never found free. Eighty frames in, the exchange is
  // still awaiting, and frame 80 posts FRAME TRAP. Word 0 logs -99 and word -5 logs -5.
  for (const int32_t advantage : {0, -5}) {
    SetUp();
    Run(Then(Start(kEndless), {{60, kNeutral, Attacking(kEndless), advantage}}));  // up to frame 79
    EXPECT_EQ(CurrentExchange().watch, kAwaitingAnswer) << advantage;
    Step({1, kNeutral, Attacking(kEndless), advantage});
    if (advantage == 0) {
      ExpectBanner(kBlue, L"FRAME TRAP", L"+   opponent keeps the initiative: block", "unknown");
      EXPECT_TRUE(Logged("initiative -99 0 0"));
    } else {
      ExpectBanner(kBlue, L"FRAME TRAP", L"+5   opponent +5 on block: do not press", "word");
      EXPECT_TRUE(Logged("initiative -5 0 0"));
    }
  }
}

TEST_F(Judging, ConnectedThrows) {
  struct Case {
    const char* what;
    uint32_t attack;
    uint32_t length;  // 0: none
    int frameData;    // -1: no table; else the timing word, with v = 4
    int wait;
    int attempt;
    uint32_t kind;
    const wchar_t* title;
    const wchar_t* subtitle;
    const char* line;
  };
  // The throw's impact is the number of frames held in the try, and its lateness is the neutral
  // frames before it. The last logged value is their sum: 5, 7, 9.
  const Case cases[] = {
      {"impact 5 on time against 3", kAttack, 19, -1, 0, 5, kRed, L"THROW TOO SLOW", L"-3   throw i4   started 0 F late",
       "verdict 3 3 5"},
      {"2 late against 6", kAttack, 22, -1, 2, 5, kRed, L"TOO LATE BY 1 F", L"-6   throw i4   started 2 F late",
       "verdict 3 6 7"},
      {"impact 7, 2 late against 12", kAttack, 28, -1, 2, 7, kGreen, L"GUARANTEED PUNISH",
       L"-12   throw i6   3 F to spare", "verdict 1 12 9"},
      {"frame data unreadable", kEndless, 0, -1, 0, 5, kGrey, L"THROW i4",
       L"?   disadvantage not known yet for this move", "verdict 0 -1 5"},
      {"frame data, timing leaves room", kEndless, 0, 10, 0, 5, kRed, L"THROW TOO SLOW",
       L"-4   throw i4   started 0 F late", "verdict 3 4 5"},
      {"frame data, timing cuts", kEndless, 0, 2, 0, 5, kRed, L"THROW TOO SLOW", L"-3   throw i4   started 0 F late",
       "verdict 3 3 5"},
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.length != 0) DefineLength(c.attack, c.length);
    // kEndless leaves no length to measure, so the disadvantage comes from the frame data with v =
    // 4. These rows match EstimateFromFrameData(4, timing, 5): timing 10 gives 4 and timing 2
    // gives 3.
    if (c.frameData >= 0) {
      // The move that reached the player: move 31, frame-data entry 2, slot 0.
      Put<uint16_t>(GameFighterState[0] + 0x48, kEndless);
      Host(GameFighterState[0] + 0x4E)[0] = 2;
      WriteHostU32(0x2053AE0, At(kFrameData));
      Host(kFrameData + 116 * 2 + 89)[0] = 4;  // entries of 116 bytes, on-block advantage at 89
      WriteHostU32(GameMoveBlocks + kFrameTableField, At(kTiming));
      Put<uint16_t>(kTiming + kFrameEntrySize * kEndless, static_cast<uint16_t>(c.frameData));
    }
    std::vector<Phase> after;
    if (c.wait > 0) after.push_back({c.wait, kNeutral, Attacking(c.attack)});
    // Action state 16 with the throw try, then state 4 with the throw held on the frame it
    // connects.
    after.push_back({c.attempt, Pose{16, kThrowTry}, Attacking(c.attack)});
    after.push_back({1, Pose{4, kThrowHeld}, Attacking(c.attack)});
    Run(Then(Start(c.attack), after));
    ExpectBanner(c.kind, c.title, c.subtitle, c.what);
    EXPECT_TRUE(Logged(c.line)) << c.what;
    // The exchange stays judged until both fighters are neutral again.
    EXPECT_EQ(CurrentExchange().watch, kThrowJudged) << c.what;
    Step({1, kNeutral, kNeutral});
    EXPECT_EQ(CurrentExchange().watch, kIdle) << c.what << ": back to neutral";
  }
}

TEST_F(Judging, ThrowsThatDoNotConnect) {
  DefineLength(kAttack, 22);
  // Low byte 1 keeps the dummy crouching through attack and block. With no entry selected, the
  // low-throw hint prints i-1.
  Run(Then(Start(kAttack, kBlocking, 0, 1),
           {{5, Pose{16, kThrowTry}, Attacking(kAttack, 1)}, {1, kNeutral, Attacking(kAttack, 1)}}));
  ExpectBanner(kRed, L"THROW MISSED", L"crouching   opponent still crouching: use a low throw (i-1)", "crouching");
  EXPECT_TRUE(Logged("desavantage 6 6 5")) << "guarding and low";
  EXPECT_TRUE(Logged("ratee 6 0 0"));

  SetUp();
  DefineLength(kAttack, 22);
  // The hold try carries the offensive-hold property, so one frame of it is judged as an offensive
  // hold, with no number.
  Run(Then(Start(kAttack), {{1, Pose{16, kHoldTry}, Attacking(kAttack)}}));
  ExpectBanner(kGrey, L"OFFENSIVE HOLD", L"-   not a throw: punish with a throw", "hold");
  EXPECT_TRUE(Logged("oh -1 0 0"));
}

// --- what one exchange teaches the next ---

// After an attack of length 22 (D = 6): the short throw connects on time. The hint
// names the best throw that fits (the long one, "best: i4") unless the judging has
// learnt that it cannot connect after this attack.
const wchar_t kLongThrowNamed[] = L"-6   best: i4";
// Both texts come from the short throw connecting after D = 6. The long throw's impact 5 fits, so
// it is named best unless it was stored as failing; then the short one is the slowest that fits.
const wchar_t kLongThrowLeftOut[] = L"-6   throw i3: the slowest (strongest) that fits";

std::vector<Phase> ShortThrowConnects() {
  // Four frames of the short throw (impact 4, within D = 6), then held.
  return Then(Start(kAttack), {{4, Pose{16, kShortThrow}, Attacking(kAttack)}, {1, Pose{4, kThrowHeld}, Attacking(kAttack)}});
}

TEST_F(Judging, AThrowThatWhiffsOnPushbackIsLeftOutOfTheNextHint) {
  const struct {
    bool common;  // the long throw's impact is known from the common throws
    const wchar_t* whiff;
    bool pushback;
    const wchar_t* hint;
  } cases[] = {
      {true, L"-6   this throw can't connect after this move (pushback)", true, kLongThrowLeftOut},
      {false, L"-   the throw did not connect", false, kLongThrowNamed},
  };
  for (const auto& c : cases) {
    SetUp();
    const ThrowTableEntry entry = TwoThrows(c.common);
    SetSelectedThrowEntryForTests(&entry);
    DefineLength(kAttack, 22);
    // The long throw (5 within D = 6, on time, the dummy standing) started on frame 20
    // and gone by frame 23.
    Run(Then(Start(kAttack), {{3, Pose{16, kLongThrow}, Attacking(kAttack)},
                              {3, kNeutral, Attacking(kAttack)},
                              {4, kNeutral, kNeutral}}));
    // With the long throw's impact known, 5 within 6 on time makes the miss pushback, and the
    // throw is stored as failing after this attack. Without it, the miss is plain and nothing is
    // stored.
    ExpectBanner(kRed, L"THROW MISSED", c.whiff, "the whiff");
    EXPECT_TRUE(Logged("ratee 6 0 0"));
    EXPECT_EQ(IsFailedThrow(kDummyCharacter, kAttack, kLongThrow), c.pushback);
    // Cleared so that Logged sees only the second exchange.
    lines.clear();
    Run(ShortThrowConnects());
    ExpectBanner(c.pushback ? kGold : kGreen, c.pushback ? L"BEST PUNISH" : L"GUARANTEED PUNISH", c.hint,
                 "the same move blocked again");
    // Verdict kind 5 goes with the gold banner and 1 with the green one.
    EXPECT_TRUE(Logged(c.pushback ? "verdict 5 6 4" : "verdict 1 6 4"));
  }
}

TEST_F(Judging, AReachRaisedByAWhiffLeavesTheThrowOutAtALargerKeptDistance) {
  const struct {
    bool whiff;
    float kept;
    const wchar_t* hint;
  } cases[] = {
      {false, 1.5f, kLongThrowNamed},  // no reach learnt
      {true, 1.0f, kLongThrowNamed},   // within the reach of 1.2
      {true, 1.5f, kLongThrowLeftOut},
  };
  for (const auto& c : cases) {
    SetUp();
    const ThrowTableEntry entry = TwoThrows(false);
    SetSelectedThrowEntryForTests(&entry);
    DefineLength(kAttack, 22);
    if (c.whiff) {
      // The attack reach goes from 0 to 1.2 as the throw misses at 1.0 m: learnt, and
      // no pushback at that distance.
      Run(Then(Start(kAttack), {{3, Pose{16, kLongThrow}, Attacking(kAttack)},
                                {1, kNeutral, Attacking(kAttack), 0, 1.2f, 1.0f},
                                {2, kNeutral, Attacking(kAttack)},
                                {4, kNeutral, kNeutral}}));
      ExpectBanner(kRed, L"THROW MISSED", L"-   the throw did not connect", "the whiff");
      // Reach 1.2 at a distance of 1.0 is stored for the player's long throw. Since 1.2 reaches
      // 1.0, the miss is not pushback and no failure is stored.
      EXPECT_FLOAT_EQ(LearnedReach(kPlayerCharacter, kLongThrow), 1.2f);
      EXPECT_FALSE(IsFailedThrow(kDummyCharacter, kAttack, kLongThrow));
    }
    // The same connecting throw at the kept distance. The long throw is left out only when a
    // learnt reach falls short of that distance, as 1.2 does of 1.5.
    Run(Apart(ShortThrowConnects(), c.kept));
    EXPECT_EQ(std::wstring(Shown().subtitle), c.hint) << c.whiff << " " << c.kept;
  }
}

TEST_F(Judging, TheDisadvantageMeasuredOnOneBlockJudgesTheNextThrow) {
  for (const bool measuredFirst : {false, true}) {
    SetUp();
    if (measuredFirst) {
      // The dummy's move has no length: it is free when it turns neutral, on frame 25.
      Run(Then(Start(kEndless), {{5, kNeutral, Attacking(kEndless)}, {32, kNeutral, kNeutral}}));
      EXPECT_TRUE(Logged("desavantage 6 -999 4")) << "measured while guarding, nothing estimated";
      EXPECT_TRUE(Logged("sauf 6 0 0"));
      lines.clear();
    }
    // The same move again; the throw connects before the dummy is free, with nothing
    // estimated at block end.
    Run(Then(Start(kEndless),
             {{5, Pose{16, kThrowTry}, Attacking(kEndless)}, {1, Pose{4, kThrowHeld}, Attacking(kEndless)}}));
    // The stored 6 judges a 5-frame try with 1 frame to spare. With nothing stored, the verdict is
    // unknown.
    if (measuredFirst) {
      ExpectBanner(kGreen, L"GUARANTEED PUNISH", L"-6   throw i4   1 F to spare", "read from the table");
      EXPECT_TRUE(Logged("verdict 1 6 5"));
    } else {
      ExpectBanner(kGrey, L"THROW i4", L"?   disadvantage not known yet for this move", "nothing learnt");
      EXPECT_TRUE(Logged("verdict 0 -1 5"));
    }
  }
}

TEST_F(Judging, Strikes) {
  // On contact the player's stun byte is 2. The dummy's life falling to 80 shows the hit, and its
  // next pose gives the outcome.
  const Pose striking{2, kStrike};
  const Pose contact{2, kStrike, 100, false, 2};
  struct Case {
    const char* what;
    uint32_t length;
    std::vector<Phase> after;
    uint32_t kind;
    const wchar_t* title;
    const wchar_t* subtitle;
    const char* line;
  };
  // Lengths 19 and 22 free the dummy on frames 22 and 25. In the first row, 4 neutral frames (20
  // to 23) and 2 striking put contact on frame 26, 4 after 22. The in-time rows make contact on
  // frame 22.
  const Case cases[] = {
      {"contact 4 frames after the dummy is free",
       19,
       {{4, kNeutral, Attacking(kAttack)},
        {2, striking, Attacking(kAttack)},
        {1, contact, Attacking(kAttack)},
        {1, striking, Pose{3, kAttack, 80}},
        {1, striking, Pose{8, kHitStun, 80}}},
       kRed,
       L"STRIKE TOO LATE",
       L"-3   4 F too late",
       "frappe_jugee 3 0 0"},
      {"critical stun in time",
       22,
       {{2, striking, Attacking(kAttack)},
        {1, contact, Attacking(kAttack)},
        {1, striking, Pose{3, kAttack, 80}},
        {1, striking, Pose{8, kHitStun, 80}}},
       kGreen,
       L"STRIKE PUNISH",
       L"-6   critical stun",
       "frappe_jugee -1 0 0"},
      {"launched for 40 frames",
       22,
       {{2, striking, Attacking(kAttack)},
        {1, contact, Attacking(kAttack)},
        {1, striking, Pose{3, kAttack, 80}},
        {40, kNeutral, Pose{6, kLaunched, 80}}},
       kGreen,
       L"STRIKE PUNISH",
       L"-6   launch / knockdown",
       "frappe_jugee -1 0 0"},
      {"no stun",
       22,
       {{2, striking, Attacking(kAttack)},
        {1, contact, Attacking(kAttack)},
        {1, striking, Pose{3, kAttack, 80}},
        {1, striking, Pose{0, kStand, 80}}},
       kGrey,
       L"NO STUN",
       L"-6   hit, but no critical stun: not a punish",
       "frappe_jugee -1 0 0"},
      {"out of reach",
       22,
       {{10, striking, Attacking(kAttack), 0, 1.0f, 1.5f}, {1, kNeutral, Attacking(kAttack), 0, 0.0f, 1.5f}},
       kRed,
       L"STRIKE MISSED",
       L"1.50m   out of range (reach 1.00m): pushback",
       "frappe_manquee 6 0 0"},
      {"blocked by the dummy",
       22,
       {{6, striking, Attacking(kAttack)}, {1, striking, kBlocking}},
       kRed,
       L"STRIKE MISSED",
       L"-   blocked: too late",
       "frappe_manquee 6 0 0"},
  };
  for (const Case& c : cases) {
    SetUp();
    DefineLength(kAttack, c.length);
    std::vector<Phase> phases = Then(Start(kAttack), c.after);
    // The last frame is held back. The strike stays under way until then, and only that frame
    // posts the verdict.
    const Phase last = phases.back();
    // A last phase of one frame is dropped whole, and a longer one runs one frame short.
    if (--phases.back().frames == 0) phases.pop_back();
    Run(phases);
    EXPECT_EQ(CurrentExchange().watch, kStrikeUnderWay) << c.what << ": judged on the last frame only";
    Step(last);
    ExpectBanner(c.kind, c.title, c.subtitle, c.what);
    EXPECT_TRUE(Logged(c.line)) << c.what;
    EXPECT_EQ(CurrentExchange().watch, kIdle) << c.what;
  }
}

TEST_F(Judging, DisplayModeOffJudgesNothing) {
  // Two separate F9 presses, with a release frame between them, leave the display mode at 0.
  FrameInput f9 = Input();
  f9.f9 = true;
  RunFrame(f9);
  RunFrame(Input());
  RunFrame(f9);
  ASSERT_EQ(DisplayMode(), 0u);
  const int32_t serial = Banner().Serial();
  DefineLength(kAttack, 22);
  Run(Then(Start(kAttack), {{40, kNeutral, Attacking(kAttack)}}));
  EXPECT_EQ(JudgedFrames(), 60) << "the frames are still counted";
  EXPECT_EQ(Banner().Serial(), serial);
  EXPECT_EQ(BlockedMoveCount(), 0u);
  EXPECT_FALSE(Logged("desavantage 6 6 4"));
  EXPECT_EQ(CurrentExchange().watch, kIdle);
}

TEST_F(Judging, MoveLengthsAreReadOnceAndKeptInRotation) {
  DefineLength(kAttack, 22);
  SideSnapshot side;
  side.character = kDummyCharacter;
  side.currentMove = kAttack;
  // Punish_MoveFrames keeps each character and move pair after its first read. Redefining the
  // attack as 40 leaves the dummy's 22, while the player's key reads 40.
  EXPECT_EQ(Punish_MoveFrames(side), 22);
  DefineLength(kAttack, 40);
  EXPECT_EQ(Punish_MoveFrames(side), 22) << "kept";
  side.character = kPlayerCharacter;
  EXPECT_EQ(Punish_MoveFrames(side), 40) << "another character is another key";
  side.currentMove = kEndless;
  EXPECT_EQ(Punish_MoveFrames(side), -1) << "no property list";
  // 126 more keys fill the cache and overwrite its first entry (the dummy's attack) only.
  for (uint32_t move = 1000; move < 1126; ++move) {
    side.currentMove = move;
    Punish_MoveFrames(side);
  }
  // Once the loop has overwritten the dummy's entry, the redefined 50 is read fresh, while the
  // player's 40 stays kept.
  DefineLength(kAttack, 50);
  side.currentMove = kAttack;
  EXPECT_EQ(Punish_MoveFrames(side), 40) << "the player's entry is still there";
  side.character = kDummyCharacter;
  EXPECT_EQ(Punish_MoveFrames(side), 50) << "read again";
}

// --- challenges cleared by the verdicts ---

TEST_F(Judging, TheBestThrowClearsTheChallengeAndTheNextStartsAfterTheHold) {
  ListAndThrows();
  // The dash throw's impact 8 is the slowest of 4, 5 and 8 that fits within D = 10.
  DefineLength(kAttack, 26);  // D = 10
  StartFirstChallenge();
  Run(Then(Blocked(), {{8, Pose{16, kDashThrow}, Attacking(kAttack)}, {1, Pose{4, kThrowHeld}, Attacking(kAttack)}}));
  EXPECT_TRUE(Logged("liste_choppes 0 3 4"));
  EXPECT_TRUE(Logged("verdict 5 10 8")) << "the slowest throw that fits, on time";
  ExpectBanner(kGold, L"CHALLENGE CLEARED", L"-10   1/2 cleared", "cleared");
  EXPECT_TRUE(Logged("defi_reussi 0 1 2"));
  EXPECT_EQ(Signals().pendingCue.load(), 0x1001Fu);
  EXPECT_EQ(Signals().holdExercise.load(), 1u);
  const ChallengeState state = ReadChallengeState();
  EXPECT_EQ(state.clearedTime, 100001u);
  EXPECT_TRUE(state.successHold);
  const PunishChallenge& challenge = Challenges()[0];
  EXPECT_EQ(challenge.cleared, 1u);
  EXPECT_EQ(challenge.learnedDelay, 10);
  EXPECT_EQ(challenge.bestPunish, 8);
  EXPECT_EQ(std::string(challenge.bestPunishData), "66N");
  EXPECT_FLOAT_EQ(challenge.reach, 1.0f);
  // The clear writes the learnt delay and the cleared entry at once, and they are read back
  // through the module's own reader.
  const SaveTables file = SavedFile();
  ASSERT_EQ(file.Delays().size(), 1u);
  EXPECT_EQ(file.Delays()[0], (DelayEntry{kDummyCharacter, kAttack, 10}));
  ASSERT_EQ(file.Cleared().size(), 1u);
  EXPECT_EQ(file.Cleared()[0], (ClearedEntry{kPlayerCharacter, kDummyCharacter, kAttack}));

  // The next challenge waits for the clock: 101599 still holds it, while 101600 releases it and
  // drops the hold signal.
  now = 101599;
  Step({1, kNeutral, kNeutral});
  EXPECT_EQ(CurrentChallenge(), 0) << "still held";
  now = 101600;
  Step({1, kNeutral, kNeutral});
  EXPECT_EQ(CurrentChallenge(), 1);
  EXPECT_EQ(Shown().title, std::wstring(L"MOVE 2/2"));
  EXPECT_EQ(Signals().holdExercise.load(), 0u);
}

TEST_F(Judging, ABlockedUnpunishableMoveIsClearedSafe) {
  ListAndThrows();
  // D = 14 - 16 = -2, so the move is blocked and not punishable. That clears the challenge as safe
  // with no best punish.
  DefineLength(kAttack, 14);  // ends 2 frames before the stun
  StartFirstChallenge();
  Run(Blocked());
  EXPECT_TRUE(Logged("non_punissable -2 0 0"));
  ExpectBanner(kGold, L"CHALLENGE CLEARED", L"safe: blocked, no punish   1/2 cleared", "safe");
  EXPECT_EQ(Challenges()[0].learnedDelay, -2);
  EXPECT_EQ(Challenges()[0].bestPunish, 0);
  // The delay line is written before the cleared one, and each ends with CR LF.
  EXPECT_EQ(test::ReadFileText(save_), "D 12 30 -2\r\n3 12 30\r\n");
}

// A throw held until the dummy is free measures a long window: kept in memory, written
// only while the save file's reader keeps it.
TEST_F(Judging, ALongWindowIsSavedOnlyWhileTheReaderKeepsIt) {
  // The throw try is held 5 frames past each window, so it misses, and the window is learnt
  // without clearing the challenge.
  for (const int32_t d : {99, 100, 120}) {
    SetUp();
    ListAndThrows();
    DefineLength(kAttack, static_cast<uint32_t>(16 + d));
    StartFirstChallenge();
    Run(Then(Blocked(), {{d + 5, Pose{16, kThrowTry}, Attacking(kAttack)}, {1, kNeutral, Attacking(kAttack)}}));
    EXPECT_TRUE(Logged("ratee " + std::to_string(d) + " 0 0")) << d;
    EXPECT_EQ(Challenges()[0].learnedDelay, d);
    ASSERT_EQ(Saved().Delays().size(), 1u) << d;
    EXPECT_EQ(Saved().Delays()[0].frames, d);
    EXPECT_EQ(Challenges()[0].cleared, 0u) << d;
    // Only 99 reaches the file. The save reader skips delays such as 150 and -100, and windows of
    // 100 and 120 are not written.
    EXPECT_EQ(test::ReadFileText(save_), d <= 99 ? "D 12 30 99\r\n" : "") << d;
  }
}

}  // namespace
}  // namespace vesk::extra::VozoroZudozivu
