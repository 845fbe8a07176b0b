/*
 * Drives the training dummy from inside the host's dummy-AI call. DriveDummy plays any pending
 * sound cue, then, for side 0 or 1 during training, runs input or demo mode. When that mode is
 * active it answers instead of the host AI. Otherwise the AI runs, and chain mode then writes its
 * move request. Every mode copies the shared ExerciseProgram under the exercise lock, starting
 * over when its serial changes. Every mode also settles the fighters and places the dummy with
 * PlaceDummy before a run. Outcomes go out through the ExerciseSignals atomics and the journal,
 * and FeedDummyInput writes the dummy's buttons and input ring.
 */
#include "extra/training/vozoro_zudozivu/logic/exercise_driver.h"

#include <windows.h>

#include <cmath>
#include <cstdlib>

#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "extra/training/vozoro_zudozivu/logic/move_readers.h"
#include "extra/training/vozoro_zudozivu/vozoro_zudozivu.h"

namespace vesk::extra::VozoroZudozivu {
namespace {

// A failed guarded read returns `unknown`, which is 0 unless the caller passes something else.
// DriveDummy passes 0xFF and ForceFollowUp passes kNoRequestedMove.
template <typename T>
T Get(uintptr_t address, T unknown = 0) {
  T value{};
  return GuardedRead(&value, address, sizeof value) ? value : unknown;
}

// The write's result is ignored, so a failed write goes unnoticed.
template <typename T>
void Put(uintptr_t address, T value) {
  GuardedWrite(address, &value, sizeof value);
}

// Input and demo modes; touched only by the thread that asks the dummy's AI.
struct RunState {
  uint32_t seenSerial = 0;
  // -1 while idle or settling. In input mode it is the index of the input being fed, and it equals
  // inputCount once all inputs are fed.
  int32_t step = -1;
  int32_t inputCount = 0;
  ExerciseInput inputs[kMaxInputs] = {};
  uint32_t target = 0;
  uint32_t character = 0;
  uint32_t stance = 0;
  uint32_t demoMove = 0;
  uint32_t settle = 0;
  int32_t remaining = 0;
  uint32_t waitCounter = 0;
  uint32_t afterInput = 0;
  uint32_t frames = 0;
  uint32_t lastMove = 0;
  bool reached = false;
  bool moved = false;
  bool demoFinished = false;
  // Set when a demo run ended with no move change and no target. TakeProgram then clears demoMove
  // for the same serial, so later runs use input mode.
  bool demoEmpty = false;
  // Counts writes of the target into the requested-move field; -1 stops forcing for the rest of
  // the run.
  int32_t forceAttempts = 0;
  bool forcing = false;
};

struct ChainState {
  uint32_t seenSerial = 0;
  int32_t step = -1;
  uint32_t settle = 0;
  uint32_t frames = 0;
  uint32_t attempts = 0;
  uint32_t previousMove = 0;
  // Consecutive calls with the dummy's current move unchanged, restarting at 1 on each change; it
  // gates the chain delays.
  uint32_t sameMoveCalls = 0;
};

struct ChainProgram {
  uint32_t armed = 0;
  int32_t length = 0;
  uint32_t serial = 0;
  // Entries 1 to length are the chain's moves; entry 0 stays 0 because the demo move is kept
  // apart. delays[k-1] governs following moves[k].
  uint32_t moves[1 + kMaxChainMoves] = {};
  int32_t delays[kMaxChainMoves] = {};
  uint32_t character = 0;
  uint32_t stance = 0;
  int32_t inputCount = 0;
  uint32_t demoMove = 0;
};

// One call's view of the two fighters.
struct Sides {
  uint32_t side = 0;
  uint32_t other = 0;
  uintptr_t block = 0;
  uint32_t current = 0;
  uint8_t state = 0;
  uint8_t otherState = 0;
};

struct Driver {
  RunState run;
  ChainState chain;
  const DriverHostCalls* calls = nullptr;
};

// Allocated once and never deleted, so the reference stays valid for the life of the process.
Driver& TheDriver() {
  static Driver* const driver = new Driver;
  return *driver;
}

ExerciseProgram& TheProgram() {
  static ExerciseProgram* const program = new ExerciseProgram;
  return *program;
}

// A test override wins. Otherwise the host functions are resolved again on every call into a fresh
// struct.
DriverHostCalls HostCalls() {
  if (const DriverHostCalls* calls = TheDriver().calls) return *calls;
  DriverHostCalls calls{};
  calls.sound = HostFunction<decltype(calls.sound)>(HostAt(GameSoundEntry));
  calls.dummyAi = HostFunction<decltype(calls.dummyAi)>(DummyAiFunction());
  calls.actionStart = HostFunction<decltype(calls.actionStart)>(HostAt(GameDummyActionStart));
  calls.actionStep = HostFunction<decltype(calls.actionStep)>(HostAt(GameDummyActionStep));
  calls.commandInput = HostFunction<decltype(calls.commandInput)>(HostAt(GameCommandInput));
  calls.startMove = HostFunction<decltype(calls.startMove)>(HostAt(GameStartMove));
  return calls;
}

class ExerciseLockHold {
 public:
  // Holds the shared exercise lock for one scope; copying is deleted so each hold leaves the lock
  // exactly once.
  ExerciseLockHold() { EnterCriticalSection(&ExerciseLock()); }
  ~ExerciseLockHold() { LeaveCriticalSection(&ExerciseLock()); }
  ExerciseLockHold(const ExerciseLockHold&) = delete;
  ExerciseLockHold& operator=(const ExerciseLockHold&) = delete;
};

// other is 1 - side, so side must be 0 or 1; DriveDummy checks this before calling.
Sides ReadSides(uint32_t side) {
  Sides sides;
  sides.side = side;
  sides.other = 1 - side;
  sides.block = PlayerBlock(side);
  sides.current = Get<uint32_t>(sides.block + fighter::kCurrentMove);
  sides.state = Get<uint8_t>(sides.block + fighter::kActionState);
  sides.otherState = Get<uint8_t>(PlayerBlock(sides.other) + fighter::kActionState);
  return sides;
}

uint8_t Character(uintptr_t block) { return Get<uint8_t>(block + fighter::kCharacter); }

// --- input and demo modes ---

// Copies a new program; false when the driver has nothing to do (idle conditions).
bool TakeProgram(RunState& run, uintptr_t block) {
  // armed is read on every call, but the program is copied only when its serial changes. A new
  // serial sends any run in progress back to settling. The target is the last chain move, so
  // chainLength 2 takes moves[2]; out of range it is 0. The result is true only when the program
  // is armed, has inputs or a demo move, and the dummy is the program's character.
  uint32_t armed = 0;
  {
    ExerciseLockHold hold;
    const ExerciseProgram& program = TheProgram();
    armed = program.armed;
    if (program.serial != run.seenSerial) {
      run.seenSerial = program.serial;
      run.inputCount = program.inputCount;
      for (int32_t i = 0; i < program.inputCount && i < kMaxInputs; ++i) run.inputs[i] = program.inputs[i];
      run.target = program.chainLength > 0 && program.chainLength <= kMaxChainMoves ? program.moves[program.chainLength]
                                                                                   : 0;
      run.character = program.character;
      run.stance = program.stance;
      run.demoMove = program.moves[0];
      run.step = -1;
      run.settle = 0;
      run.demoEmpty = false;
    } else if (run.demoEmpty) {
      run.demoMove = 0;
    }
  }
  return armed != 0 && (run.inputCount > 0 || run.demoMove != 0) && Character(block) == run.character;
}

// step -1 makes the next call settle again; settle was zeroed when the run started, so the full
// settling repeats.
void EndRun(RunState& run, long code, long third) {
  Punish_Journal("exo_fin", code, static_cast<long>(run.frames), third);
  run.step = -1;
}

// Only a run that never saw its target counts as a miss; the journal records reached or missed
// either way.
void Miss(RunState& run, const Sides& sides) {
  const bool reached = run.reached;
  if (!reached) Signals().exerciseMisses.fetch_add(1);
  EndRun(run, reached ? kReached : kMissed, static_cast<long>(sides.current));
}

// The per-run signals are cleared before the start is counted. Demo mode feeds no inputs, so
// remaining is 0, and the host's action start launches the demo move.
void StartRun(RunState& run, const Sides& sides, const DriverHostCalls& calls) {
  run.step = 0;
  run.remaining = run.demoMove != 0 ? 0 : run.inputs[0].frames;
  run.frames = run.settle = run.waitCounter = run.afterInput = 0;
  run.lastMove = sides.current;
  run.reached = run.moved = false;
  run.forceAttempts = 0;
  run.forcing = false;
  ExerciseSignals& signals = Signals();
  signals.observedMove.exchange(0);
  signals.forceFailed.exchange(0);
  signals.targetReached.exchange(0);
  signals.followUpWindowSeen.exchange(0);
  signals.exerciseStarts.fetch_add(1);
  Punish_Journal("exo_depart", run.inputCount, static_cast<long>(sides.current), static_cast<long>(run.demoMove));
  if (run.demoMove == 0) return;
  calls.actionStart(sides.side, run.demoMove);
  run.demoFinished = false;
}

// Settling: 120 calls with both fighters neutral, the dummy placed at the 120th, 30
// more calls. True when the exercise starts on this call.
bool Settle(uint32_t& settle, const Sides& sides, uint32_t stance) {
  // Any non-neutral state before the 120th call restarts the count. After the dummy is placed,
  // states are no longer checked, and a hold request restarts settling at any point.
  if (Signals().holdExercise.load() != 0) {
    settle = 0;
    return false;
  }
  if (settle < kSettleCalls) {
    if (sides.state != 0 || sides.otherState != 0) {
      settle = 0;
      return false;
    }
    if (++settle == kSettleCalls) PlaceDummy(sides.side, stance);
    return false;
  }
  return ++settle >= kStartCall;
}

// The buttons go into the fighter block first, because the host's command input then reads them.
// The result is always 1, so callers can return it as "driven".
uint8_t Feed(const Sides& sides, uint16_t buttons, const DriverHostCalls& calls) {
  FeedDummyInput(sides.block, buttons);
  calls.commandInput(sides.side, sides.other, sides.block + fighter::kInputRing);
  return 1;
}

// Input mode; returns 1 while it drives the dummy, 0 when the run ended.
uint8_t InputFrame(RunState& run, const Sides& sides, const DriverHostCalls& calls) {
  if (run.step < run.inputCount && run.inputs[run.step].wait == 0) {
    const uint16_t buttons = run.inputs[run.step].buttons;
    // Buttons with any of bits 0 to 2 record the current move, so a following wait input can tell
    // when the move changes.
    if ((buttons & 7) != 0) run.lastMove = sides.current;
    // A step lasts exactly its frames (0 as 1): its buttons are fed on its last frame too.
    if (--run.remaining <= 0 && ++run.step < run.inputCount) run.remaining = run.inputs[run.step].frames;
    return Feed(sides, buttons, calls);
  }
  if (run.step < run.inputCount) {
    if (sides.current != run.lastMove) ++run.waitCounter;
    if (run.waitCounter >= kWaitMoveChanges) {
      run.waitCounter = 0;
      if (++run.step < run.inputCount) run.remaining = run.inputs[run.step].frames;
      return Feed(sides, 0, calls);
    }
    if (run.frames > kInputTimeout) {
      EndRun(run, kTimeOut, run.step);
      return 0;
    }
    return Feed(sides, 0, calls);
  }
  const uint32_t after = run.afterInput++;
  if ((after >= kAfterInputCalls && sides.state == 0) || run.frames >= kRunLimit) {
    Miss(run, sides);
    return 0;
  }
  return Feed(sides, 0, calls);
}

// Writes the target as the requested move only when that field reads as empty, when forcing is not
// exhausted and when there is a target. An unreadable field also reads as empty. After
// kForceWrites writes, forcing stops for the run.
void ForceFollowUp(RunState& run, const Sides& sides, uint32_t observed) {
  Signals().followUpWindowSeen.exchange(1);
  if (Get<uint16_t>(sides.block + fighter::kRequestedMove, kNoRequestedMove) != kNoRequestedMove ||
      run.forceAttempts < 0 || run.target == 0)
    return;
  if (run.forceAttempts == 0) {
    run.forcing = true;
    Punish_Journal("exo_force", static_cast<long>(run.target), static_cast<long>(sides.current),
                   static_cast<long>(observed));
  }
  const int32_t attempt = run.forceAttempts++;
  if (attempt >= kForceWrites) {
    run.forceAttempts = -1;
    return;
  }
  Put<uint32_t>(sides.block + fighter::kRequestedMove, run.target);
}

// Reports a forcing that never reached the target, then ends the run. A demo that had inputs but
// neither moved nor reached marks itself empty, so the inputs run next time.
void EndDemo(RunState& run, const Sides& sides) {
  if (run.forcing && !run.reached) {
    Signals().forceFailed.exchange(1);
    Punish_Journal("exo_force_echec", static_cast<long>(run.target), run.forceAttempts, 0);
  }
  run.forcing = false;
  Miss(run, sides);
  if (run.inputCount > 0 && !run.moved && !run.reached) {
    run.demoEmpty = true;
    Punish_Journal("exo_demo_vide", static_cast<long>(run.demoMove), run.inputCount, static_cast<long>(run.target));
  }
}

// The host's action step runs each call until it returns 0. The gap to the target is taken in 64
// bits, so observed 98 against target 100 gives 2 rather than an unsigned wrap. Before the demo
// finishes, the run is cut at kDemoLimit frames; after it finishes, the run uses the same ending
// test as input mode.
uint8_t DemoFrame(RunState& run, const Sides& sides, const DriverHostCalls& calls) {
  if (!run.demoFinished && calls.actionStep(sides.side, sides.other) == 0) run.demoFinished = true;
  const uint32_t observed = Signals().observedMove.load();
  if (observed != 0 && !run.reached &&
      static_cast<uint32_t>(std::abs(static_cast<int64_t>(observed) - run.target)) < kNearTarget) {
    run.reached = true;
    Signals().targetReached.exchange(1);
  }
  if (observed != 0 && !run.reached && sides.state == kFollowUpState) ForceFollowUp(run, sides, observed);
  if (run.reached && run.forcing) {
    run.forcing = false;
    Punish_Journal("exo_force_ok", static_cast<long>(run.target), run.forceAttempts, 0);
  }
  if (!run.demoFinished) {
    if (run.frames < kDemoLimit) return 1;
    EndRun(run, kDemoCut, static_cast<long>(sides.current));
    return 0;
  }
  const uint32_t after = run.afterInput++;
  if (!((after >= kAfterInputCalls && sides.state == 0) || run.frames >= kRunLimit)) return 1;
  EndDemo(run, sides);
  return 0;
}

// Part A: input and demo modes. 1 when it answered for the host's AI.
uint8_t DriveRun(RunState& run, const Sides& sides, const DriverHostCalls& calls) {
  if (!TakeProgram(run, sides.block)) {
    run.step = -1;
    run.settle = 0;
    return 0;
  }
  if (run.step < 0) {
    if (!Settle(run.settle, sides, run.stance)) return 0;
    StartRun(run, sides, calls);
  }
  ++run.frames;
  // The current move is published only in these action states; DemoFrame reads it back to detect
  // the target.
  if (sides.state == 2 || sides.state == 3 || sides.state == 5) Signals().observedMove.exchange(sides.current);
  if (sides.current == run.target && !run.reached) {
    run.reached = true;
    Signals().targetReached.exchange(1);
  }
  if (sides.current != run.lastMove) run.moved = true;
  return run.demoMove == 0 ? InputFrame(run, sides, calls) : DemoFrame(run, sides, calls);
}

// --- chain mode ---

ChainProgram TakeChain() {
  ChainProgram chain;
  ExerciseLockHold hold;
  const ExerciseProgram& program = TheProgram();
  chain.armed = program.armed;
  chain.length = program.chainLength;
  chain.serial = program.serial;
  for (int k = 1; k <= kMaxChainMoves; ++k) chain.moves[k] = program.moves[k];
  for (int k = 0; k < kMaxChainMoves; ++k) chain.delays[k] = program.delays[k];
  chain.character = program.character;
  chain.stance = program.stance;
  chain.inputCount = program.inputCount;
  chain.demoMove = program.moves[0];
  return chain;
}

// attempts grows with each ended run and is journaled at the next start; a new serial resets it.
void EndChain(ChainState& chain, long code, long third) {
  Punish_Journal("exo_fin", code, static_cast<long>(chain.frames), third);
  ++chain.attempts;
  chain.step = -1;
}

// Uses the same rule as the challenge list: only move records of kind 2 or 3 may be requested. An
// unreadable record refuses the move.
bool Requestable(uintptr_t block, uint32_t move) {
  uint8_t record[kMoveRecordSize] = {};
  const uint32_t address = MoveRecordAt(Get<uint8_t>(block + fighter::kSlot), move);
  if (address == 0 || !ReadHostChecked(address, record, sizeof record)) return false;
  return (record[kRecordKind] & 0xFE) == 2;
}

// k is chain.step, and moves[k+1] is the move awaited. Example with length 2 and delays[0] 3:
// seeing moves[1] sets k to 1. The request for moves[2] is then held for four calls of moves[1]
// and written on the fifth. Seeing moves[2] ends the run as reached. While k is 0, moves[1] is
// requested each call with no delay.
void ChainFrame(ChainState& chain, const ChainProgram& program, const Sides& sides) {
  ++chain.frames;
  int32_t& k = chain.step;
  if (sides.current == program.moves[k + 1]) {
    if (k > 0) Punish_Journal("exo_enchaine", static_cast<long>(program.moves[k]), static_cast<long>(sides.current),
                              static_cast<long>(chain.frames));
    if (++k == program.length) {
      EndChain(chain, kReached, program.length);
      return;
    }
  }
  if (chain.frames >= kRunLimit) {
    EndChain(chain, kTimeOut, k);
    return;
  }
  // The current chain move has not run long enough to be followed.
  if (k > 0 && sides.current == program.moves[k] && program.delays[k - 1] > 0 &&
      chain.sameMoveCalls <= static_cast<uint32_t>(program.delays[k - 1]) + 1)
    return;
  const uint32_t next = program.moves[k + 1];
  if (!Requestable(sides.block, next)) {
    EndChain(chain, kChainRefused, static_cast<long>(next));
    return;
  }
  Put<uint32_t>(sides.block + fighter::kRequestedMove, next);
}

// Part B: chain mode, after the host's AI ran.
void DriveChain(ChainState& chain, uint32_t side) {
  const ChainProgram program = TakeChain();
  if (program.serial != chain.seenSerial) {
    chain.seenSerial = program.serial;
    chain.step = -1;
    chain.settle = 0;
    chain.attempts = 0;
  }
  const Sides sides = ReadSides(side);
  if (program.armed == 0 || program.length <= 0 || program.length > kMaxChainMoves || program.demoMove != 0 ||
      program.inputCount > 0 || Character(sides.block) != program.character) {
    chain.step = -1;
    chain.settle = 0;
    return;
  }
  if (sides.current == chain.previousMove) {
    ++chain.sameMoveCalls;
  } else {
    chain.sameMoveCalls = 1;
    chain.previousMove = sides.current;
  }
  if (chain.step < 0) {
    if (!Settle(chain.settle, sides, program.stance)) return;
    chain.step = 0;
    chain.frames = 0;
    chain.settle = 0;
    Punish_Journal("exo_depart", program.length, static_cast<long>(program.moves[1]),
                   static_cast<long>(chain.attempts));
  }
  ChainFrame(chain, program, sides);
}

// The load skips the exchange when nothing is pending. The exchange takes and clears the cue, so
// each cue plays once.
void PlayPendingCue(const DriverHostCalls& calls) {
  if (Signals().pendingCue.load() == 0) return;
  const uint32_t cue = Signals().pendingCue.exchange(0);
  if (cue != 0) calls.sound(cue, 0);
}

struct Stance {
  uint32_t code;
  bool turned;
  uint32_t move;
};
// The host's stance codes and the stance moves they stand in; 9 depends on the character.
constexpr Stance kStances[] = {
    {1, true, 0},      {39, true, 0},     {43, true, 0},     {69, true, 0},     {86, true, 0},
    {87, true, 0},     {88, true, 0},     {89, true, 0},     {65, false, 8018}, {66, false, 8018},
    {102, false, 8018}, {104, false, 8018}, {67, true, 8018}, {103, true, 8018}, {94, false, 8034},
};
constexpr uint32_t kStanceByCharacter = 9;
constexpr uint8_t kStanceCharacter = 7;
constexpr uint32_t kStanceMoveOfCharacter = 8021;
constexpr uint32_t kStanceMoveOthers = 8046;
constexpr float kMinPlaceDistance = 0.05f;
constexpr float kMaxPlaceDistance = 20.0f;
constexpr float kPlaceDistance = 1.2f;
constexpr uint16_t kHalfTurn = 0x8000;
constexpr uint16_t kDirectionsAndExtra = 0x8F0;
constexpr uint16_t kFacingBits = 0x40 | 0x80;
constexpr uint16_t kMaxHeldFrames = 999;
// The ring has 16 entries of 6 bytes each, three u16 words: held frames, buttons and change bits.
constexpr uint32_t kRingMask = 15;
constexpr uint32_t kRingEntry = 6;

// The caller must mask index into 0 to 15.
uintptr_t RingEntry(uintptr_t block, uint32_t index) { return block + fighter::kInputRing + kRingEntry * index; }

}  // namespace

ExerciseSignals& Signals() {
  static ExerciseSignals* const signals = new ExerciseSignals;
  return *signals;
}

ExerciseProgram& Program() { return TheProgram(); }

void SetDriverHostCallsForTests(const DriverHostCalls* calls) { TheDriver().calls = calls; }

// Only the run and chain states are reset; the host-call override and the program are left as they
// are.
void ResetDriverForTests() {
  TheDriver().run = RunState{};
  TheDriver().chain = ChainState{};
}

uintptr_t PlayerBlock(uint32_t side) { return HostAt(GamePlayerBlock + kPlayerBlockSize * side); }

// An unreadable side byte reads as 0xFF and is treated as not ours, which resets both modes. When
// input or demo mode drives the dummy, the host AI is skipped and 1 is returned. Otherwise the
// AI's result, or 0 with no AI, is returned after chain mode has run.
uint8_t DriveDummy(uintptr_t context, uintptr_t dummyContext) {
  Driver& driver = TheDriver();
  const DriverHostCalls calls = HostCalls();
  PlayPendingCue(calls);
  const uint8_t side = Get<uint8_t>(dummyContext, 0xFF);
  const bool ours = side <= 1 && TrainingInProgress();
  if (!ours) {
    driver.run.step = -1;
  } else if (DriveRun(driver.run, ReadSides(side), calls) != 0) {
    return 1;
  }
  const uint8_t result = calls.dummyAi != nullptr ? calls.dummyAi(context, dummyContext) : 0;
  if (!ours) {
    driver.chain.step = -1;
    return result;
  }
  DriveChain(driver.chain, side);
  return result;
}

// Stance 9 picks its move by character. An unknown stance gives an unturned choice with move 0.
StanceChoice StanceFor(uint32_t stance, uint8_t character) {
  if (stance == kStanceByCharacter)
    return {false, character == kStanceCharacter ? kStanceMoveOfCharacter : kStanceMoveOthers};
  for (const Stance& entry : kStances) {
    if (entry.code == stance) return {entry.turned, entry.move};
  }
  return {false, 0};
}

// Example: dummy at (3,0) and other fighter at (0,0) give d = 3, so the dummy moves to (1.2,0).
// Outside (0.05, 20) the position is left alone, which avoids dividing by a near-zero d. Side 1
// adds a half turn, wrapping in 16 bits, and a turned stance flips it back: base 0x1000 becomes
// 0x9000, then 0x1000.
void PlaceDummy(uint32_t side, uint32_t stance) {
  const uintptr_t block = PlayerBlock(side);
  const uintptr_t other = PlayerBlock(1 - side);
  const float dx = Get<float>(block + fighter::kX) - Get<float>(other + fighter::kX);
  const float dz = Get<float>(block + fighter::kZ) - Get<float>(other + fighter::kZ);
  const float d = std::sqrt(dx * dx + dz * dz);
  Punish_Journal("exo_place", static_cast<long>(d * 100), 0, 0);
  if (d > kMinPlaceDistance && d < kMaxPlaceDistance) {
    Put<float>(block + fighter::kX, Get<float>(other + fighter::kX) + kPlaceDistance * dx / d);
    Put<float>(block + fighter::kZ, Get<float>(other + fighter::kZ) + kPlaceDistance * dz / d);
  }
  uint16_t angle = Get<uint16_t>(HostAt(GameBaseFacing));
  if (side == 1) angle = static_cast<uint16_t>(angle + kHalfTurn);
  const StanceChoice choice = StanceFor(stance, Character(block));
  if (choice.turned) angle ^= kHalfTurn;
  Put<uint8_t>(block + fighter::kTurned, choice.turned ? 1 : 0);
  Put<uint16_t>(block + fighter::kFacingA, angle);
  Put<uint32_t>(block + fighter::kFacingB, angle);
  Put<uint16_t>(block + fighter::kFacingC, angle);
  HostCalls().startMove(choice.move, side, 0);
  Punish_Journal("exo_requis", static_cast<long>(stance), static_cast<long>(choice.move), choice.turned ? 1 : 0);
}

// Changed buttons open a new ring entry: {0, buttons, change} is written, and the next entry is
// ended with {999, 0, 0}. The current entry's frame count then rises by one, so a new entry starts
// at 1, and the count stops at 999. A mirrored fighter swaps the facing bits only when exactly one
// is set, so 0x40 becomes 0x80. The change bits are the released bits, plus the held direction and
// extra bits unless all of them were newly pressed this call.
void FeedDummyInput(uintptr_t block, uint16_t buttons) {
  // A mirrored fighter's forward and back are the other way round.
  if (Get<uint8_t>(block + fighter::kMirrored) == 1 && (buttons & kFacingBits) != 0 &&
      (buttons & kFacingBits) != kFacingBits)
    buttons ^= kFacingBits;
  const uint16_t held = Get<uint16_t>(block + fighter::kHeld);
  const uint16_t pressed = buttons & static_cast<uint16_t>(~held);
  const uint16_t released = held & static_cast<uint16_t>(~buttons);
  Put<uint16_t>(block + fighter::kHeld, buttons);
  Put<uint16_t>(block + fighter::kPressed, pressed);
  Put<uint16_t>(block + fighter::kReleased, released);
  uint32_t index = Get<uint8_t>(block + fighter::kRingIndex) & kRingMask;
  if (Get<uint16_t>(RingEntry(block, index) + 2) != buttons) {
    index = (index + 1) & kRingMask;
    Put<uint8_t>(block + fighter::kRingIndex, static_cast<uint8_t>(index));
    uint16_t change = released;
    if ((buttons & kDirectionsAndExtra) != (pressed & kDirectionsAndExtra)) change |= buttons & kDirectionsAndExtra;
    const uint16_t entry[3] = {0, buttons, change};
    GuardedWrite(RingEntry(block, index), entry, sizeof entry);
    const uint16_t end[3] = {kMaxHeldFrames, 0, 0};
    GuardedWrite(RingEntry(block, (index + 1) & kRingMask), end, sizeof end);
  }
  const uint16_t frames = Get<uint16_t>(RingEntry(block, index));
  if (frames <= kMaxHeldFrames - 1) Put<uint16_t>(RingEntry(block, index), static_cast<uint16_t>(frames + 1));
}

}  // namespace vesk::extra::VozoroZudozivu
