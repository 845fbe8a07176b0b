// The dummy's driver in the fake host, with test functions standing in for the host's
// dummy AI, actions, command input and stance start: how long a step presses, when
// settling restarts, where the dummy is placed, and how each kind of run ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "extra/training/vozoro_zudozivu/logic/exercise_driver.h"
#include "extra/training/vozoro_zudozivu/logic/move_readers.h"
#include "extra/training/vozoro_zudozivu/vozoro_zudozivu.h"
#include "testsupport/fake_host.h"

namespace vesk::extra::VozoroZudozivu {
namespace {

using test::Host;
using test::WriteHostU32;

// One journal call as Observe records it: the event name and its three numbers, kept in the order
// the driver sent them.
struct Line {
  std::string event;
  long a, b, c;
};

// What the host functions saw.
struct Seen {
  // Every journal line, oldest first; Count and Last search this list.
  std::vector<Line> lines;
  std::vector<uint16_t> fed;  // the dummy's held buttons at each command input
  // Counts the calls to HostAi. Each call returns 7, so a run of Call that ends with the host's AI
  // answering returns 7 (see the outside-training test).
  int hostAi = 0;
  int actionStarts = 0;
  // What ActionStep hands back to the driver on every call: 1 by default; the follow-up test drops
  // it to 0 before the demo's end.
  uint8_t actionStepResult = 1;
  std::vector<uint32_t> stanceMoves;
  std::vector<uint32_t> cues;
};
// The host functions are plain function pointers with no context argument, so they reach the
// fixture through this global; SetUp points it at seen_ and TearDown clears it.
Seen* seen = nullptr;

// Host offset of a side's player block; the blocks sit back to back, kPlayerBlockSize apart, and
// Call always drives side 1.
uint32_t Block(uint32_t side) { return GamePlayerBlock + kPlayerBlockSize * side; }
template <typename T>
void Set(uint32_t side, uint32_t field, T value) {
  // Copies through memcpy so a field at any offset can be written whatever its alignment.
  std::memcpy(Host(Block(side) + field), &value, sizeof value);
}
template <typename T>
T Field(uint32_t side, uint32_t field) {
  T value;
  std::memcpy(&value, Host(Block(side) + field), sizeof value);
  return value;
}

void Observe(const char* event, long a, long b, long c) { seen->lines.push_back({event, a, b, c}); }
void Sound(uintptr_t cue, uintptr_t) { seen->cues.push_back(static_cast<uint32_t>(cue)); }
uint8_t HostAi(uintptr_t, uintptr_t) {
  ++seen->hostAi;
  return 7;
}
void ActionStart(uintptr_t, uintptr_t) { ++seen->actionStarts; }
uint8_t ActionStep(uintptr_t, uintptr_t) { return seen->actionStepResult; }
// Records the dummy's held buttons at the moment the host would read input, so fed shows what the
// driver wrote for that frame.
void CommandInput(uintptr_t, uintptr_t, uintptr_t) { seen->fed.push_back(Field<uint16_t>(1, fighter::kHeld)); }
void StartMove(uintptr_t move, uintptr_t, uintptr_t) { seen->stanceMoves.push_back(static_cast<uint32_t>(move)); }
// Aggregate initialisation, so the order here must follow the member order of DriverHostCalls;
// constexpr keeps the table alive for the whole run.
constexpr DriverHostCalls kCalls{Sound, HostAi, ActionStart, ActionStep, CommandInput, StartMove};

constexpr uint8_t kDummyCharacter = 12;

class Driver : public ::testing::Test {
 protected:
  // Installs the observer and host calls before resetting the driver. It zeroes both player
  // blocks, puts both mode words in training, gives the dummy the character every program asks
  // for, and sets the fighters 3 apart on x with the player at the origin.
  void SetUp() override {
    seen = &seen_;
    SetJournalObserverForTests(Observe);
    SetDriverHostCallsForTests(&kCalls);
    ResetDriverForTests();
    std::memset(Host(GamePlayerBlock), 0, 2 * kPlayerBlockSize);
    WriteHostU32(GameTrainingWordA, 0);
    WriteHostU32(GameTrainingWordB, 0);
    WriteHostU32(GameModeWord, kTrainingMode);
    WriteHostU32(GameTrainingWordC, kTrainingMode);
    Set<uint8_t>(1, fighter::kCharacter, kDummyCharacter);
    Set<float>(0, fighter::kX, 0.0f);
    Set<float>(1, fighter::kX, 3.0f);
    Signals().holdExercise = 0;
    Signals().exerciseMisses = 0;
  }
  void TearDown() override {
    // Leaves a disarmed program with a new serial, so no later test starts on a program this one
    // left armed.
    Arm(ExerciseProgram{});
    SetDriverHostCallsForTests(nullptr);
    SetJournalObserverForTests(nullptr);
    seen = nullptr;
  }

  // A new program, as the per-frame logic writes it.
  void Arm(ExerciseProgram program) {
    // The lock keeps the driver from reading a half-written program. The serial is one above the
    // current one, so the driver sees a new program even when the contents match; it is set before
    // the copy so the assignment carries it.
    EnterCriticalSection(&ExerciseLock());
    program.serial = Program().serial + 1;
    Program() = program;
    LeaveCriticalSection(&ExerciseLock());
  }
  // Armed, for the dummy's character, with the steps appended in order; inputCount is not checked
  // against the array's size.
  static ExerciseProgram Inputs(std::initializer_list<ExerciseInput> inputs) {
    ExerciseProgram program;
    program.armed = 1;
    program.character = kDummyCharacter;
    for (const ExerciseInput& input : inputs) program.inputs[program.inputCount++] = input;
    return program;
  }

  // Each call passes DriveDummy the address of a side byte holding 1; only the last call's result
  // is returned.
  uint8_t Call(int times = 1) {
    uint8_t side = 1;
    uint8_t result = 0;
    for (int i = 0; i < times; ++i) result = DriveDummy(0, reinterpret_cast<uintptr_t>(&side));
    return result;
  }
  int Count(const std::string& event) const {
    int n = 0;
    for (const Line& line : seen_.lines) n += line.event == event;
    return n;
  }
  // Newest matching line, or null when the event never came.
  const Line* Last(const std::string& event) const {
    for (auto it = seen_.lines.rbegin(); it != seen_.lines.rend(); ++it)
      if (it->event == event) return &*it;
    return nullptr;
  }

  Seen seen_;
};

TEST_F(Driver, AStepPressesForExactlyItsFrames) {
  // Frames 0 is pressed as one frame. For 2 the fed buttons run 0x02, 0x02, 0x04, so fed[2] is the
  // next step; for 1 and 0 it is fed[1].
  for (const uint8_t frames : {uint8_t{1}, uint8_t{2}, uint8_t{0}}) {
    seen_ = Seen{};
    ResetDriverForTests();
    Arm(Inputs({{0x02, frames, 0}, {0x04, 1, 0}}));
    // 149 settling calls: the host's AI answers each one and nothing is fed, so the first step's
    // frame comes on call 150.
    Call(149);
    EXPECT_TRUE(seen_.fed.empty()) << "the host's AI answers while the dummy settles";
    EXPECT_EQ(seen_.hostAi, 149);
    Call(5);
    ASSERT_GE(seen_.fed.size(), 4u);
    const int pressed = static_cast<int>(std::count(seen_.fed.begin(), seen_.fed.end(), uint16_t{0x02}));
    EXPECT_EQ(pressed, frames == 0 ? 1 : frames) << int{frames};
    EXPECT_EQ(seen_.fed[frames == 2 ? 2 : 1], 0x04) << int{frames};
  }
}

TEST_F(Driver, SettlingRestartsWhenEitherFighterMoves) {
  Arm(Inputs({{0x02, 1, 0}}));
  Call(100);
  // The player leaving neutral on call 101 restarts the count; it starts again from the next
  // neutral call.
  Set<uint8_t>(0, fighter::kActionState, 1);
  Call(1);
  Set<uint8_t>(0, fighter::kActionState, 0);
  Call(119);
  EXPECT_TRUE(seen_.stanceMoves.empty()) << "119 neutral calls since the player moved";
  Call(1);
  EXPECT_EQ(seen_.stanceMoves.size(), 1u) << "placed at the 120th";
  // After placement the dummy is not neutral, yet the next 29 calls go on, and the 30th departs:
  // 120 neutral calls plus 30 more make the 150 seen elsewhere.
  Set<uint8_t>(1, fighter::kActionState, 2);
  Call(29);
  EXPECT_EQ(Count("exo_depart"), 0) << "the last 30 calls do not look at the states";
  Set<uint8_t>(1, fighter::kActionState, 0);
  Call(1);
  EXPECT_EQ(Count("exo_depart"), 1);
  EXPECT_EQ(Signals().exerciseStarts.load() > 0, true);
}

TEST_F(Driver, HoldKeepsANewExerciseFromStarting) {
  Arm(Inputs({{0x02, 1, 0}}));
  // While held, no run departs and every one of the 300 calls goes to the host's AI.
  Signals().holdExercise = 1;
  Call(300);
  EXPECT_EQ(Count("exo_depart"), 0);
  EXPECT_EQ(seen_.hostAi, 300);
}

TEST_F(Driver, PlaceDummyMovesOnlyBetweenFiveCentimetresAndTwentyMetres) {
  struct Case {
    float dummyX, dummyZ;
    float x, z;
  };
  // The player stands at the origin. A dummy at (3, 4), 5 away, is pulled to 1.2 along the same
  // line: (0.72, 0.96). At -0.06 it goes to -1.2; at (0, 19.9) it goes to (0, 1.2). At 0.04 and at
  // 25 it is left where it is.
  for (const Case c : {Case{3.0f, 4.0f, 0.72f, 0.96f}, Case{0.04f, 0.0f, 0.04f, 0.0f}, Case{25.0f, 0.0f, 25.0f, 0.0f},
                       Case{-0.06f, 0.0f, -1.2f, 0.0f}, Case{0.0f, 19.9f, 0.0f, 1.2f}}) {
    Set<float>(1, fighter::kX, c.dummyX);
    Set<float>(1, fighter::kZ, c.dummyZ);
    PlaceDummy(1, 0);
    EXPECT_NEAR(Field<float>(1, fighter::kX), c.x, 1e-5) << c.dummyX << "," << c.dummyZ;
    EXPECT_NEAR(Field<float>(1, fighter::kZ), c.z, 1e-5) << c.dummyX << "," << c.dummyZ;
  }
}

TEST_F(Driver, PlaceDummyTurnsForItsStance) {
  std::memcpy(Host(GameBaseFacing), "\x00\x10", 2);  // 0x1000
  struct Case {
    uint32_t side, stance;
    uint8_t character;
    uint16_t angle;
    uint8_t turned;
    uint32_t move;
  };
  // With a base of 0x1000: side 1 in stance 0 faces 0x9000, half a turn (0x8000) from the base,
  // and is not turned. Stance 1 gives the base and the turned flag. Side 0 in stance 1 is turned
  // yet faces 0x9000. The three facing fields always get the same angle. Each placement starts
  // exactly one stance move: 0 for stances 0 and 1, and a move chosen by stance, and for stance 9
  // by character, for the others.
  for (const Case c : {Case{1, 0, 1, 0x9000, 0, 0}, Case{1, 1, 1, 0x1000, 1, 0}, Case{0, 1, 1, 0x9000, 1, 0},
                       Case{1, 66, 1, 0x9000, 0, 8018}, Case{1, 103, 1, 0x1000, 1, 8018},
                       Case{1, 94, 1, 0x9000, 0, 8034}, Case{1, 9, 7, 0x9000, 0, 8021}, Case{1, 9, 8, 0x9000, 0, 8046}}) {
    seen_.stanceMoves.clear();
    Set<uint8_t>(c.side, fighter::kCharacter, c.character);
    PlaceDummy(c.side, c.stance);
    EXPECT_EQ(Field<uint16_t>(c.side, fighter::kFacingA), c.angle) << c.stance;
    EXPECT_EQ(Field<uint32_t>(c.side, fighter::kFacingB), c.angle) << c.stance;
    EXPECT_EQ(Field<uint16_t>(c.side, fighter::kFacingC), c.angle) << c.stance;
    EXPECT_EQ(Field<uint8_t>(c.side, fighter::kTurned), c.turned) << c.stance;
    ASSERT_EQ(seen_.stanceMoves.size(), 1u);
    EXPECT_EQ(seen_.stanceMoves[0], c.move) << c.stance;
  }
}

TEST_F(Driver, FeedKeepsTheHistoryRing) {
  // FeedDummyInput takes the real host address of the dummy's block, not an offset.
  const uintptr_t block = HostAt(Block(1));
  Set<uint8_t>(1, fighter::kMirrored, 1);
  FeedDummyInput(block, 0x42);  // forward + P, mirrored: back + P
  EXPECT_EQ(Field<uint16_t>(1, fighter::kHeld), 0x82);
  EXPECT_EQ(Field<uint16_t>(1, fighter::kPressed), 0x82);
  // Ring entries are 6 bytes (frames, buttons, change), with entry i at kInputRing + 6 * i.
  // Feeding 0x42 fills entry 1 and writes 999 in the frames of entry 2 as the end marker.
  EXPECT_EQ(Field<uint8_t>(1, fighter::kRingIndex), 1);
  EXPECT_EQ(Field<uint16_t>(1, fighter::kInputRing + 6), 1) << "frames";
  EXPECT_EQ(Field<uint16_t>(1, fighter::kInputRing + 8), 0x82) << "buttons";
  EXPECT_EQ(Field<uint16_t>(1, fighter::kInputRing + 10), 0) << "change: nothing released, all pressed";
  EXPECT_EQ(Field<uint16_t>(1, fighter::kInputRing + 12), 999) << "end entry";
  // The same buttons again lengthen entry 1 and clear kPressed, since nothing went down this
  // frame.
  FeedDummyInput(block, 0x42);
  EXPECT_EQ(Field<uint16_t>(1, fighter::kInputRing + 6), 2) << "the same buttons last a frame more";
  EXPECT_EQ(Field<uint16_t>(1, fighter::kPressed), 0);
  // Releasing everything opens entry 2, whose change word at kInputRing + 16 holds the released
  // 0x82.
  FeedDummyInput(block, 0);
  EXPECT_EQ(Field<uint8_t>(1, fighter::kRingIndex), 2);
  EXPECT_EQ(Field<uint16_t>(1, fighter::kReleased), 0x82);
  EXPECT_EQ(Field<uint16_t>(1, fighter::kInputRing + 16), 0x82) << "change: released";
}

// Move id the test writes into the dummy's current move to stand for the chain's target.
constexpr uint32_t kTarget = 300;

TEST_F(Driver, InputRunEndsReachedOrMissed) {
  ExerciseProgram program = Inputs({{0x02, 1, 0}});
  program.chainLength = 1;
  program.moves[1] = kTarget;
  Arm(program);
  // Settling plus frame 1; the dummy then shows the target for 5 calls and is back in neutral for
  // 20, which ends the run with result 1 and the target reported as seen.
  Call(150);
  Set<uint32_t>(1, fighter::kCurrentMove, kTarget);
  Set<uint8_t>(1, fighter::kActionState, 2);
  Call(5);
  Set<uint32_t>(1, fighter::kCurrentMove, 0);
  Set<uint8_t>(1, fighter::kActionState, 0);
  Call(20);
  ASSERT_NE(Last("exo_fin"), nullptr);
  EXPECT_EQ(Last("exo_fin")->a, 1);
  EXPECT_EQ(Signals().targetReached.load(), 1u);
  EXPECT_EQ(Signals().observedMove.load(), kTarget);
  EXPECT_EQ(Signals().exerciseMisses.load(), 0u);
  seen_.lines.clear();
  // The program is still armed, so the driver settles again (150 calls) and runs it once more;
  // this time the target never shows, so the run ends with result 3 and one miss counted.
  Call(150 + 20);
  ASSERT_NE(Last("exo_fin"), nullptr) << "settles again and repeats";
  EXPECT_EQ(Last("exo_fin")->a, 3);
  EXPECT_EQ(Signals().exerciseMisses.load(), 1u);
}

TEST_F(Driver, WaitStepTimesOutAfterOneHundredFiftyFrames) {
  Arm(Inputs({{0x02, 1, 0}, {0, 0, 1}, {0x04, 1, 0}}));
  // The wait step waits for the dummy's move to change. The move never changes here, so the run
  // ends on frame 151 with result 2, and c names step index 1, the wait.
  Call(149 + 150);  // frame f runs on call 149 + f
  EXPECT_EQ(Last("exo_fin"), nullptr);
  Call(1);
  ASSERT_NE(Last("exo_fin"), nullptr);
  EXPECT_EQ(Last("exo_fin")->a, 2);
  EXPECT_EQ(Last("exo_fin")->b, 151);
  EXPECT_EQ(Last("exo_fin")->c, 1) << "the wait step";
}

TEST_F(Driver, DemoStillRunningIsCutAtFrame211) {
  // No inputs and a move in slot 0 make a demo run: ActionStart is called once and the host's AI
  // is no longer asked. ActionStep keeps returning 1, so the run is cut on frame 211 with result
  // 5.
  ExerciseProgram program = Inputs({});
  program.moves[0] = 500;
  Arm(program);
  Call(149 + 210);
  EXPECT_EQ(seen_.actionStarts, 1);
  EXPECT_EQ(Last("exo_fin"), nullptr);
  EXPECT_EQ(seen_.hostAi, 149) << "the demo answers for the host's AI";
  Call(1);
  ASSERT_NE(Last("exo_fin"), nullptr);
  EXPECT_EQ(Last("exo_fin")->a, 5);
  EXPECT_EQ(Last("exo_fin")->b, 211);
}

TEST_F(Driver, DemoForcesTheFollowUpAtMostThirtyTimes) {
  ExerciseProgram program = Inputs({});
  program.moves[0] = 500;
  program.chainLength = 2;
  program.moves[2] = kTarget;
  Arm(program);
  Call(150);
  Set<uint32_t>(1, fighter::kCurrentMove, 510);
  Set<uint8_t>(1, fighter::kActionState, 2);
  Call(1);
  // The dummy is in the follow-up window. Each of the 40 calls clears the request first, and the
  // driver writes the target back on only 30 of them, logging exo_force once.
  Set<uint8_t>(1, fighter::kActionState, kFollowUpState);
  int writes = 0;
  for (int i = 0; i < 40; ++i) {
    Set<uint16_t>(1, fighter::kRequestedMove, kNoRequestedMove);
    Call(1);
    writes += Field<uint32_t>(1, fighter::kRequestedMove) == kTarget;
  }
  EXPECT_EQ(writes, 30);
  EXPECT_EQ(Count("exo_force"), 1);
  EXPECT_EQ(Signals().followUpWindowSeen.load(), 1u);
  // The demo ends with the dummy back in neutral and the target never reached: result 3, with one
  // exo_force_echec and forceFailed set.
  seen_.actionStepResult = 0;
  Set<uint8_t>(1, fighter::kActionState, 0);
  Call(11);
  ASSERT_NE(Last("exo_fin"), nullptr);
  EXPECT_EQ(Last("exo_fin")->a, 3);
  EXPECT_EQ(Count("exo_force_echec"), 1);
  EXPECT_EQ(Signals().forceFailed.load(), 1u);
}

TEST_F(Driver, ChainEndsOnItsLastMoveOrWhenAMoveCannotBeRequested) {
  // Move 40 of slot 0 is a record of kind 2; move 41's record is of kind 5.
  const uint32_t records = 0x2100000;
  // Zeroed records make every group entry 0, so move id n's 12-byte record lies at base + 12 * n,
  // with the base at records + 0x100.
  std::memset(Host(records), 0, 0x1000);
  WriteHostU32(GameMoveBlocks + kRecordGroupField, static_cast<uint32_t>(HostAt(records)));
  WriteHostU32(GameMovePointers, static_cast<uint32_t>(HostAt(records + 0x800)));
  WriteHostU32(records + 0x800, static_cast<uint32_t>(HostAt(records + 0x100)));
  Host(records + 0x100 + 12 * 40 + kRecordKind)[0] = 2;
  Host(records + 0x100 + 12 * 41 + kRecordKind)[0] = 5;
  ExerciseProgram program;
  program.armed = 1;
  program.character = kDummyCharacter;
  program.chainLength = 1;
  program.moves[1] = 40;
  Arm(program);
  Call(150);
  // With no inputs, the chain's first move is requested once settling ends, and the host's AI
  // still answered all 150 calls.
  EXPECT_EQ(Field<uint32_t>(1, fighter::kRequestedMove), 40u);
  EXPECT_EQ(seen_.hostAi, 150) << "the chain runs after the host's AI";
  Set<uint32_t>(1, fighter::kCurrentMove, 40);
  Call(1);
  ASSERT_NE(Last("exo_fin"), nullptr);
  EXPECT_EQ(Last("exo_fin")->a, 1);
  program.moves[1] = 41;
  Arm(program);
  Set<uint32_t>(1, fighter::kCurrentMove, 0);
  Call(150);
  // Move 41's record kind cannot be requested, so the run ends at once with result 4 and the move
  // id in c.
  EXPECT_EQ(Last("exo_fin")->a, 4);
  EXPECT_EQ(Last("exo_fin")->c, 41);
}

TEST_F(Driver, OutsideTrainingTheHostsAiAnswersAndThePendingCuePlays) {
  Arm(Inputs({{0x02, 1, 0}}));
  // A mode word other than training: 300 calls all go to the host's AI and return its 7, the
  // pending cue plays once, and nothing departs.
  WriteHostU32(GameModeWord, 3);
  Signals().pendingCue = 0x1001F;
  EXPECT_EQ(Call(300), 7);
  EXPECT_EQ(seen_.hostAi, 300);
  EXPECT_EQ(seen_.cues, std::vector<uint32_t>{0x1001F});
  EXPECT_EQ(Count("exo_depart"), 0);
}

}  // namespace
}  // namespace vesk::extra::VozoroZudozivu
