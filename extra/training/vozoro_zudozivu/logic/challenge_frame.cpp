/*
 * Runs the punish-challenge mode once per host frame. RunFrame turns key and pad states into
 * rising edges. It then handles either the closed list (open it, step between challenges, end the
 * success hold, mark a challenge unplayable or unblockable) or the open list (move the selection,
 * close it), and last snapshots both fighters for the judging. The list is rebuilt from the
 * dummy's command list only when it is opened on a new dummy character, and its cleared,
 * unblockable and delay marks come from the saved tables for the current player. Starting a
 * challenge writes the exercise program under the exercise lock; Punish_Progress takes the
 * verdicts back, learns delays, clears challenges and appends save lines.
 */
#include "extra/training/vozoro_zudozivu/logic/challenge_frame.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <iterator>
#include <string>
#include <utility>

#include "common/host/foreground.h"
#include "common/host/host_address.h"
#include "common/memory/guarded.h"
#include "extra/training/vozoro_zudozivu/logic/command_list.h"
#include "extra/training/vozoro_zudozivu/logic/exercise_driver.h"
#include "extra/training/vozoro_zudozivu/logic/move_readers.h"
#include "extra/training/vozoro_zudozivu/logic/notation.h"
#include "extra/training/vozoro_zudozivu/logic/pad_copy.h"
#include "extra/training/vozoro_zudozivu/logic/script_branches.h"
#include "extra/training/vozoro_zudozivu/punish_seams.h"
#include "extra/training/vozoro_zudozivu/vozoro_zudozivu.h"

namespace vesk::extra::VozoroZudozivu {
namespace {

// Fighter record fields of the snapshot.
constexpr uint32_t kControl = 0x00;
constexpr uint32_t kJudgingSlot = 0x100;
constexpr uint32_t kBusy = 0x7E;
constexpr uint32_t kLow = 0x7F;
constexpr uint32_t kMoveType = 0x64;
constexpr uint32_t kLife = 0x2C;

// The 116-byte frame-data entries of a fighter slot lie at the address in its move
// block's word +0x08.
constexpr uint32_t kFrameDataField = 0x08;
constexpr uint32_t kFrameDataSize = 116;
constexpr uint32_t kFrameDataBlock = 89;  // s8: frames behind on block
constexpr uint32_t kRecordFrameData = 3;  // u8 of the move record
// Count of 32-bit words in one command-list entry; LogProgram journals each of them.
constexpr uint32_t kEntryWords = kCommandEntrySize / 4;

// Windows virtual-key codes, polled with GetAsyncKeyState through KeyDown.
constexpr uint32_t kKeyF9 = 0x78, kKeyF8 = 0x77, kKeyPageUp = 0x21, kKeyPageDown = 0x22;
constexpr uint32_t kKeyUp = 0x26, kKeyDown = 0x28, kKeyEnter = 0x0D, kKeyBackspace = 0x08;
constexpr uint32_t kPadOpenList = 0x400;
constexpr uint32_t kPadChoose = 0x10;
constexpr uint32_t kPadTurnOff = 0x80;
// Tested with a nonzero AND, so either of its two bits closes the list. One of them is
// kPadOpenList's bit, so the open button also closes the list.
constexpr uint32_t kPadCloseList = 0x420;
// Pad bits that keep the pads taken after the list closes: ReleaseHeldPads waits until none of
// them is held or kPadReleaseMs has passed.
constexpr uint32_t kPadButtonsHeld = 0x304B3;
constexpr uint32_t kPadLoggedBits[] = {0x100, 0x200, 0x400, 0x800};
// Cap on "bouton" journal lines; buttonLogs only grows, so the cap counts over the whole run.
constexpr int kButtonLogLines = 20;
constexpr uint32_t kPadReleaseMs = 1000;
constexpr uint32_t kSuccessHoldMs = 1600;
// Misses by the dummy at which MarkCurrent gives the current challenge up as unplayable.
constexpr uint32_t kMissesUnplayable = 2;
// Hits through the guard at which MarkCurrent marks the current challenge unblockable and clears
// it.
constexpr int32_t kGuardThroughUnblockable = 2;
constexpr uint32_t kClearedCue = 0x1001F;
// Verdict kinds the progress tells apart: gold is the best punish, blue a block that
// left nothing to punish.
constexpr uint32_t kGoldKind = 5;
constexpr uint32_t kBlueKind = 4;
// Default Get returns for a demo id that cannot be read; it is nonzero, so an unreadable new id is
// chosen over the old one.
constexpr uint32_t kNoDemo = 0xFFFF;

// Key states of the previous frame, updated by Edge even while the window is not in front.
struct Keys {
  bool f9 = false, f8 = false, pageUp = false, pageDown = false;
  bool up = false, down = false, enter = false, backspace = false;
};

// The whole mode's state, reached only through L().
struct Logic {
  // Cycles 1, 2, 0 through ToggleDisplay.
  uint32_t displayMode = kDisplayMinimal;
  Keys last;
  // Pad bits of the last frame; zero while the window is not in front, so coming back counts held
  // buttons as new presses.
  uint32_t padPrevious = 0;
  int buttonLogs = 0;
  uint32_t repeatTime = 0;
  // Nonzero while the list is shown. Like revision and clearedTime, it is stored and loaded
  // atomically.
  std::atomic<uint32_t> listOpen{0};
  // Frame clock at the last close; ReleaseHeldPads measures its timeout from it.
  uint32_t listCloseTime = 0;
  uint32_t frameTime = 0;  // the clock of the frame being run
  // Armed value saved by OpenList, which disarms while the list is open; closing with mode 0
  // restores it.
  uint32_t armedBeforeList = 0;
  // List cursor; it only becomes current when the list is closed with mode 1.
  int32_t selection = 0;
  std::atomic<uint32_t> revision{0};
  // Character the list was built for; -1 means no list is built, which also blocks
  // Punish_NextChallenge.
  int32_t dummyCharacter = -1;
  // Player character whose saved marks were applied; -1 forces RefreshForPlayer at the next open.
  int32_t playerCharacter = -1;
  // Index into now of the dummy's side, as DummySide chose it.
  int dummySide = 1;
  std::vector<PunishChallenge> challenges;
  std::vector<Candidate> candidates;
  int32_t current = 0;
  // Clock time at which the post-clear hold ends and the next challenge starts; 0 means no hold.
  uint32_t successHold = 0;
  std::atomic<uint32_t> clearedTime{0};
  bool attempted = false;
  // Hits through the guard on the current challenge, raised by AddGuardThrough and reset when a
  // challenge starts.
  int32_t guardThrough = 0;
  // Set on the first snapshot of a fight; TrainingEnded clears it and resets everything once.
  bool fightSeen = false;
  SideSnapshot now[2];
  SideSnapshot before[2];
};

Logic& L() {
  // Allocated once and never freed, so the state outlives every static destructor.
  static Logic* const logic = new Logic;
  return *logic;
}

// A checked host read: when the read fails, the caller's default comes back instead of a partial
// value.
template <typename T>
T Get(uintptr_t address, T unknown = 0) {
  T value{};
  return ReadHostChecked(address, &value, sizeof value) ? value : unknown;
}

// Holds the exercise lock for a scope; every access to Program() in this file goes through it.
class ExerciseLockHold {
 public:
  ExerciseLockHold() { EnterCriticalSection(&ExerciseLock()); }
  ~ExerciseLockHold() { LeaveCriticalSection(&ExerciseLock()); }
  ExerciseLockHold(const ExerciseLockHold&) = delete;
  ExerciseLockHold& operator=(const ExerciseLockHold&) = delete;
};

uint32_t Armed() {
  ExerciseLockHold hold;
  return Program().armed;
}

void SetArmed(uint32_t armed) {
  ExerciseLockHold hold;
  Program().armed = armed;
}

void Banner(uint32_t kind, const wchar_t* title, const wchar_t* subtitle) { Punish_Banner(kind, title, subtitle); }

// Every change the display should notice bumps this counter; ReadChallengeState hands it out.
void Bump() { L().revision.fetch_add(1); }

long ClearedCount() {
  return static_cast<long>(std::count_if(L().challenges.begin(), L().challenges.end(),
                                         [](const PunishChallenge& c) { return c.cleared != 0; }));
}

// Only normal, uncleared challenges are open; unplayable and unblockable ones are skipped by the
// search for the next one.
bool Open(const PunishChallenge& challenge) { return challenge.cleared == 0 && challenge.kind == kKindNormal; }

// The challenge's last move is its key in the saved tables; an empty chain gives 0.
uint32_t FinalMove(const PunishChallenge& challenge) {
  return challenge.steps == 0 ? 0 : challenge.moves[challenge.steps - 1];
}

const SideSnapshot& DummySnapshot() { return L().now[L().dummySide]; }

// True only on the frame the key goes down: with last false, now true gives true; the next held
// frame gives false.
bool Edge(bool now, bool& last) {
  const bool edge = now && !last;
  last = now;
  return edge;
}

// --- the list ---

void ReadCandidates(uint32_t slot, std::vector<Candidate>& out) {
  // The slot's move block, whose word +0x08 gives the frame-data entries.
  const uint32_t block = static_cast<uint32_t>(HostAt(GameMoveBlocks + kMoveBlockSize * slot));
  WalkCommandList(slot, kCommandPages, [&](uint32_t page, uint32_t i, uint32_t entry) {
    // Returning false once kMaxCandidates entries are held; every other case returns true.
    if (out.size() >= static_cast<size_t>(kMaxCandidates)) return false;
    const uint16_t move = Get<uint16_t>(entry + entry::kMove, 0xFFFF);
    // Move 0 and 0xFFFF, the latter also the default for an unreadable id, give no record and the
    // entry is skipped.
    const uint32_t record = move == 0 || move == 0xFFFF ? 0 : MoveRecordAt(slot, move);
    uint8_t bytes[kMoveRecordSize] = {};
    if (record == 0 || !ReadHostChecked(record, bytes, sizeof bytes)) return true;
    Candidate candidate;
    // Reads one byte short of the buffer, leaving the last byte for a terminator.
    ReadHostChecked(Get<uint32_t>(entry + entry::kNotation), candidate.notation, kNotationBytes - 1);
    candidate.compacted = Compact(candidate.notation, kNotationBytes);
    candidate.move = move;
    candidate.entry = entry;
    candidate.page = static_cast<uint8_t>(page);
    candidate.index = static_cast<uint8_t>(i);
    candidate.kind = bytes[kRecordKind];
    candidate.stance = Get<uint32_t>(entry + entry::kStance);
    candidate.excluded = Get<uint32_t>(entry + entry::kExcluded) == kEndKey;
    const uint32_t frameData = Get<uint32_t>(block + kFrameDataField);
    // Entry chosen by the record's byte 3. For example, byte 3 = 2 reads the signed byte at
    // frameData + 2 × 116 + 89 = frameData + 321; with no frame-data address, the value is 0.
    candidate.blockValue =
        frameData == 0 ? 0 : Get<int8_t>(frameData + kFrameDataSize * bytes[kRecordFrameData] + kFrameDataBlock);
    out.push_back(candidate);
    return true;
  });
}

// Rebuilds candidates and challenges from scratch for the given dummy; the player's saved marks
// are applied later by RefreshForPlayer.
void BuildList(const SideSnapshot& dummy) {
  Logic& l = L();
  l.candidates.clear();
  l.challenges.clear();
  l.dummyCharacter = dummy.character;
  ReadCandidates(dummy.moveSlot, l.candidates);
  l.challenges = BuildChallenges(l.candidates, dummy.character);
  Punish_Journal("exo_liste", static_cast<long>(l.challenges.size()), dummy.character,
                 static_cast<long>(l.candidates.size()));
}

// Applies the saved tables to each challenge for this player against the current dummy, keyed by
// the final move.
void RefreshForPlayer(uint8_t player) {
  Logic& l = L();
  l.playerCharacter = player;
  const SaveTables& saved = Saved();
  for (PunishChallenge& challenge : l.challenges) {
    const uint16_t move = static_cast<uint16_t>(FinalMove(challenge));
    const uint8_t dummy = static_cast<uint8_t>(l.dummyCharacter);
    const auto& cleared = saved.Cleared();
    // Cleared only if the exact (player, dummy, move) triple was saved; otherwise the flag is
    // reset to false.
    challenge.cleared = std::find(cleared.begin(), cleared.end(), ClearedEntry{player, dummy, move}) != cleared.end();
    for (const UnblockableEntry& mark : saved.Unblockable()) {
      // A saved mark replaces the kind only while it is still normal, so the first matching mark
      // wins.
      if (challenge.kind == kKindNormal && mark.character == dummy && mark.move == move) challenge.kind = mark.mark;
    }
    for (const DelayEntry& delay : saved.Delays()) {
      // Only the first matching saved delay applies, and only to a challenge with no delay learned
      // yet.
      if (challenge.learnedDelay != kDelayUnknown || delay.character != dummy || delay.move != move) continue;
      challenge.learnedDelay = delay.frames;
      // A delay of zero or less leaves nothing to punish.
      if (delay.frames <= 0) challenge.bestPunish = 0;
    }
  }
}

// Opens the list for the current dummy, building it first when the dummy character changed.
void OpenList() {
  Logic& l = L();
  l.now[0] = TakeSnapshot(0);
  l.now[1] = TakeSnapshot(1);
  // A negative side means neither fighter is the dummy; nothing is opened.
  const int side = DummySide(l.now[0].control, l.now[1].control);
  if (side < 0) {
    Banner(0, L"PUNISH CHALLENGE", L"-   no dummy");
    return;
  }
  l.dummySide = side;
  const SideSnapshot& dummy = l.now[side];
  if (dummy.character != l.dummyCharacter) {
    // The list is read from the dummy's data only when the dummy is neutral and not busy;
    // otherwise the open is refused and the old list stays.
    if (dummy.actionState != 0 || dummy.busy != 0) {
      Banner(0, L"PUNISH CHALLENGE", L"-   wait for the dummy to stand still");
      return;
    }
    BuildList(dummy);
    // Forces the saved marks to be applied to the new list.
    l.playerCharacter = -1;
  }
  if (l.challenges.empty()) {
    Banner(0, L"PUNISH CHALLENGE", L"-   no punishable move found");
    return;
  }
  const uint8_t player = l.now[1 - side].character;
  if (player != l.playerCharacter) RefreshForPlayer(player);
  l.armedBeforeList = Armed();
  SetArmed(0);
  // A running exercise keeps its challenge under the cursor. Otherwise the cursor starts on the
  // first open challenge, or on 0 when none is open.
  if (l.armedBeforeList != 0) {
    l.selection = l.current;
  } else {
    const auto open = std::find_if(l.challenges.begin(), l.challenges.end(), Open);
    l.selection = open == l.challenges.end() ? 0 : static_cast<int32_t>(open - l.challenges.begin());
  }
  l.successHold = 0;
  // A refused take is only journaled, and the list still opens.
  switch (TakePads()) {
    case PadTake::Held: SetPadsHeld(true); break;
    case PadTake::Refused: Punish_Journal("crochet_manettes_refuse", 1, 0, 0); break;
    case PadTake::NotACall: Punish_Journal("crochet_manettes_refuse", 2, 0, 0); break;
  }
  // Set after the list and selection are ready, and before Bump.
  l.listOpen.store(1);
  Bump();
  Punish_Journal("defi_liste", static_cast<long>(l.challenges.size()), ClearedCount(), 0);
}

// --- challenges ---

std::wstring DisplayName(const Candidate& candidate) {
  std::wstring name;
  // Stops at the first zero byte or kNotationBytes; any byte outside printable ASCII shows as '?'.
  for (size_t i = 0; i < kNotationBytes && candidate.notation[i] != '\0'; ++i) {
    const unsigned char c = static_cast<unsigned char>(candidate.notation[i]);
    name.push_back(c >= 0x20 && c < 0x7F ? static_cast<wchar_t>(c) : L'?');
  }
  return name;
}

// For each move of the string after the first, one line per branch of the previous
// move's script that leads to it: the move's place in the string, the branch's
// instruction in that script and the script's frame count.
void LogBranches(const PunishChallenge& challenge, uint32_t slot) {
  // Starts at the second move, since each line links a move to the script of the one before it.
  for (uint32_t k = 1; k < challenge.steps; ++k) {
    const uint32_t script = MoveScript(slot, challenge.moves[k - 1]);
    const std::vector<uint32_t> branches = BranchesTo(script, challenge.moves[k], BranchRule());
    if (branches.empty()) continue;
    const int32_t frames = ScriptFrameCount(script);
    for (const uint32_t instruction : branches)
      Punish_Journal("exo_branche", static_cast<long>(k), static_cast<long>(instruction), frames);
  }
}

// Journals the program being started: input count and page, demo ids, every word of the command
// entry, each move with its frame sum, and the branches between moves.
void LogProgram(const PunishChallenge& challenge, const Candidate& candidate, int inputCount, uint32_t demo,
                uint32_t slot) {
  Logic& l = L();
  Punish_Journal("exo_prog", inputCount, candidate.page, static_cast<long>(FinalMove(challenge)));
  Punish_Journal("exo_demo", static_cast<long>(demo), Get<uint16_t>(candidate.entry + entry::kDemo, 0xFFFF),
                 Get<uint16_t>(candidate.entry + entry::kDemoOld, 0xFFFF));
  for (uint32_t word = 0; word < kEntryWords; ++word)
    Punish_Journal("exo_fiche", static_cast<long>(word), static_cast<long>(Get<uint32_t>(candidate.entry + 4 * word)), 0);
  Punish_Journal("exo_choix", l.current, static_cast<long>(challenge.steps), challenge.blockValue);
  for (uint32_t k = 0; k < challenge.steps; ++k)
    Punish_Journal("exo_id", static_cast<long>(k), static_cast<long>(challenge.moves[k]),
                   static_cast<long>(MoveFrameSum(slot, challenge.moves[k])));
  LogBranches(challenge, slot);
  Punish_Journal("exo_branche_fin", static_cast<long>(challenge.steps), 0, 0);
  Punish_Journal("defi_choix", l.current, ClearedCount(), static_cast<long>(l.challenges.size()));
}

// Fills the shared exercise program under the lock, so a reader holding the lock sees either the
// old program or the whole new one.
void WriteProgram(const PunishChallenge& challenge, const Candidate& candidate, const ExerciseInput (&inputs)[kMaxInputs],
                  int inputCount, uint32_t demo, uint32_t slot) {
  ExerciseLockHold hold;
  ExerciseProgram& program = Program();
  program.chainLength = static_cast<int32_t>(challenge.steps);
  // Slot 0 is left for the demo id, so all kMaxChainMoves moves are copied, past steps too, into
  // slots 1 onward.
  for (int k = 0; k < kMaxChainMoves; ++k) program.moves[k + 1] = challenge.moves[k];
  // A new serial marks a new program.
  program.serial += 1;
  program.character = static_cast<uint32_t>(L().dummyCharacter);
  program.stance = Get<uint32_t>(candidate.entry + entry::kStance);
  program.moves[0] = demo;
  program.inputCount = inputCount;
  for (int i = 0; i < inputCount; ++i) program.inputs[i] = inputs[i];
  // Each chain move's delay is its frame sum in the dummy's move slot.
  for (int k = 0; k < kMaxChainMoves; ++k) program.delays[k] = static_cast<int32_t>(MoveFrameSum(slot, challenge.moves[k]));
}

// Empties the program under the lock and bumps the serial, so it reads as a new, empty program.
void Disarm() {
  ExerciseLockHold hold;
  ExerciseProgram& program = Program();
  program.armed = 0;
  program.chainLength = 0;
  program.inputCount = 0;
  program.serial += 1;
}

// Marks the current challenge cleared and saves it; the caller must have checked current is in
// range.
void ClearCurrent() {
  Logic& l = L();
  PunishChallenge& challenge = l.challenges[static_cast<size_t>(l.current)];
  challenge.cleared = 1;
  Punish_SaveCleared(static_cast<uint32_t>(l.playerCharacter), static_cast<uint32_t>(l.dummyCharacter),
                     FinalMove(challenge));
}

// A challenge the dummy cannot perform twice, or that hit through the guard twice.
void MarkCurrent() {
  Logic& l = L();
  // Judges only a running exercise with no success hold and no attempt seen, and with current in
  // range.
  if (!Armed() || l.successHold != 0 || l.attempted || l.current >= static_cast<int32_t>(l.challenges.size())) return;
  PunishChallenge& challenge = l.challenges[static_cast<size_t>(l.current)];
  // Misses come first: a challenge the dummy fails twice becomes unplayable even if it also hit
  // through the guard.
  if (Signals().exerciseMisses.load() >= kMissesUnplayable) {
    challenge.kind = kKindUnplayable;
    Punish_Journal("defi_injouable", l.current, kKindUnplayable, 0);
    // Without forceFailed the challenge is only skipped, with no cue or save; with it, the
    // challenge counts as cleared.
    if (Signals().forceFailed.load() == 0) {
      Banner(0, L"CAN'T BE PLAYED", L"-   skipped");
      Bump();
      Punish_NextChallenge();
      return;
    }
    ClearCurrent();
    Banner(5, L"NOT APPLICABLE ON BLOCK", L"-   the follow-up only exists on hit: cleared");
  } else if (l.guardThrough >= kGuardThroughUnblockable) {
    challenge.kind = kKindUnblockable;
    Punish_SaveUnblockable(static_cast<uint32_t>(l.dummyCharacter), FinalMove(challenge));
    Punish_Journal("defi_injouable", l.current, kKindUnblockable, 0);
    ClearCurrent();
    Banner(5, L"UNBLOCKABLE", L"-   can't be blocked: cleared");
  } else {
    return;
  }
  // Only the two clearing paths reach the cue and the move to the next challenge.
  Signals().pendingCue.exchange(kClearedCue);
  Bump();
  Punish_NextChallenge();
}

void AppendLine(const char* line) {
  const std::string& path = SavePath();
  // An empty save path skips fopen; both the empty path and a failed open are journaled and the
  // line is lost.
  FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
  if (file == nullptr) {
    Punish_Journal("defi_sauvegarde_impossible", 0, 0, 0);
    return;
  }
  std::fputs(line, file);
  std::fclose(file);
}

// --- one frame ---

void ToggleDisplay() {
  Logic& l = L();
  // 1 goes to 2, 2 to 0, and 0 or any other value to 1.
  l.displayMode = l.displayMode == 1 ? 2 : l.displayMode == 2 ? 0 : 1;
  // Judging restarts on every toggle, whatever the new mode.
  ResetJudging();
  if (l.displayMode == 2) Banner(0, L"VOZORO ZUDOZIVU +", L"details   F9: off");
  if (l.displayMode == 0) Banner(0, L"VOZORO ZUDOZIVU OFF", L"F9: on");
  if (l.displayMode == 1) Banner(0, L"VOZORO ZUDOZIVU", L"minimal   F9: details");
  Punish_Journal("bascule", static_cast<long>(l.displayMode), 0, 0);
}

void ReleaseHeldPads(uint32_t held, uint32_t now) {
  Logic& l = L();
  if (l.listOpen.load() != 0 || !PadsHeld()) return;
  // Unsigned subtraction keeps the elapsed time right across a clock wrap.
  const bool timeUp = now - l.listCloseTime >= kPadReleaseMs;
  const bool noButton = (held & kPadButtonsHeld) == 0;
  // Pads are given back as soon as either the timeout has passed or no held button is down.
  if (!timeUp && !noButton) return;
  SetPadsHeld(false);
  Punish_ReleasePads();
  Punish_Journal("manettes_rendues", noButton ? 1 : 0, timeUp ? 1 : 0, static_cast<long>(held & 0xFFFF));
}

void ListClosedFrame(const Keys& edges, uint32_t pressed, uint32_t now) {
  Logic& l = L();
  const int32_t count = static_cast<int32_t>(l.challenges.size());
  // Opening takes precedence over paging on the same frame.
  if (edges.f8 || (pressed & kPadOpenList) != 0) {
    OpenList();
  } else if ((edges.pageUp || edges.pageDown) && count > 0) {
    l.now[0] = TakeSnapshot(0);
    l.now[1] = TakeSnapshot(1);
    const int side = DummySide(l.now[0].control, l.now[1].control);
    if (side >= 0) {
      l.dummySide = side;
      // Wraps both ways. With count = 5 and current = 0, Page Up gives (5 + 0 − 1) % 5 = 4; with
      // current = 4, Page Down gives 10 % 5 = 0.
      Punish_StartChallenge((count + l.current + (edges.pageUp ? -1 : 1)) % count, l.now[side]);
    }
  }
  // Signed difference, so the hold ends correctly even across a clock wrap.
  if (l.successHold != 0 && static_cast<int32_t>(now - l.successHold) >= 0) {
    l.successHold = 0;
    Punish_NextChallenge();
  }
  // Runs every closed-list frame; it does nothing unless the miss or guard counts have reached
  // their limits.
  MarkCurrent();
}

void ListOpenFrame(const Keys& edges, const FrameInput& input, uint32_t pressed, uint32_t held) {
  Logic& l = L();
  const ListKeys keys{pressed, held, edges.up, edges.down, edges.pageUp, edges.pageDown};
  // ListStep turns keys and timing into a step, with repeatTime held across frames; a zero step
  // leaves the cursor and revision alone.
  const int32_t step = ListStep(keys, input.now, l.repeatTime);
  if (step != 0) {
    l.selection = ApplyListStep(l.selection, static_cast<int32_t>(l.challenges.size()), step);
    Bump();
  }
  // Checked in this order, so Enter wins over Backspace and both win over F8 on the same frame.
  if (edges.enter || (pressed & kPadChoose) != 0) {
    Punish_CloseList(1);
  } else if (edges.backspace || (pressed & kPadTurnOff) != 0) {
    Punish_CloseList(2);
  } else if (edges.f8 || (pressed & kPadCloseList) != 0) {
    Punish_CloseList(0);
  }
}

void TrainingEnded() {
  Logic& l = L();
  // Acts once per fight: fightSeen is cleared here and set again by Snapshots.
  if (!l.fightSeen) return;
  l.fightSeen = false;
  ResetJudging();
  Punish_Journal("fin", 0, 0, 0);
  Disarm();
  l.dummyCharacter = -1;
  l.challenges.clear();
  l.candidates.clear();
  // Clears the list flag directly; no close is journaled here.
  l.listOpen.store(0);
  SetPadsHeld(false);
  Punish_ReleasePads();
  l.successHold = 0;
}

void Snapshots() {
  Logic& l = L();
  l.now[0] = TakeSnapshot(0);
  l.now[1] = TakeSnapshot(1);
  // The first frame of a fight only seeds before with now, so the judging never compares against a
  // stale fight.
  if (!l.fightSeen) {
    l.fightSeen = true;
    l.before[0] = l.now[0];
    l.before[1] = l.now[1];
    Punish_Journal("debut_combat", l.now[0].control, l.now[1].control, 0);
    return;
  }
  // The judging counts frames in every display mode; mode 0 only keeps it from judging.
  JudgeFrame(l.now, l.before);
}

// The high bit of GetAsyncKeyState means the key is down now.
bool KeyDown(uint32_t key) { return (GetAsyncKeyState(static_cast<int>(key)) & 0x8000) != 0; }

}  // namespace

SideSnapshot TakeSnapshot(uint32_t side) {
  // side & 1 keeps the index in 0 or 1; every field that cannot be read becomes 0.
  const uintptr_t record = HostAt(GameFighterRecords[side & 1]);
  SideSnapshot snapshot;
  snapshot.control = Get<uint8_t>(record + kControl);
  snapshot.character = Get<uint8_t>(record + fighter::kCharacter);
  snapshot.actionState = Get<uint8_t>(record + fighter::kActionState);
  snapshot.moveSlot = Get<uint8_t>(record + fighter::kSlot);
  snapshot.judgingSlot = Get<uint8_t>(record + kJudgingSlot);
  snapshot.busy = Get<uint8_t>(record + kBusy);
  snapshot.low = Get<uint8_t>(record + kLow);
  // The frame word comes from a separate state pointer, not from the fighter record.
  snapshot.frameWord = Get<uint32_t>(HostAt(GameFighterState[side & 1]));
  snapshot.currentMove = Get<uint32_t>(record + fighter::kCurrentMove);
  snapshot.moveType = Get<uint32_t>(record + kMoveType);
  snapshot.life = Get<uint16_t>(record + kLife);
  snapshot.facing = Get<uint16_t>(record + fighter::kFacingC);
  return snapshot;
}

FrameInput ReadFrameInput() {
  FrameInput input;
  input.foreground = vesk::OurWindowInFront();
  input.f9 = KeyDown(kKeyF9);
  input.f8 = KeyDown(kKeyF8);
  input.pageUp = KeyDown(kKeyPageUp);
  input.pageDown = KeyDown(kKeyPageDown);
  input.up = KeyDown(kKeyUp);
  input.down = KeyDown(kKeyDown);
  input.enter = KeyDown(kKeyEnter);
  input.backspace = KeyDown(kKeyBackspace);
  // ORs all pad words, so a button on any pad counts.
  for (int k = 0; k < kPadWordCount; ++k) input.pads |= Get<uint32_t>(HostAt(GamePadWords + kPadWordStride * k));
  input.now = Now();
  input.training = TrainingInProgress();
  return input;
}

void RunFrame(const FrameInput& input) {
  Logic& l = L();
  l.frameTime = input.now;
  const bool front = input.foreground;
  Keys edges;
  // Edge updates last even when the window is behind, so a key already down when focus returns
  // does not fire.
  edges.f9 = Edge(input.f9, l.last.f9) && front;
  edges.f8 = Edge(input.f8, l.last.f8) && front;
  edges.pageUp = Edge(input.pageUp, l.last.pageUp) && front;
  edges.pageDown = Edge(input.pageDown, l.last.pageDown) && front;
  edges.up = Edge(input.up, l.last.up) && front;
  edges.down = Edge(input.down, l.last.down) && front;
  edges.enter = Edge(input.enter, l.last.enter) && front;
  edges.backspace = Edge(input.backspace, l.last.backspace) && front;
  if (edges.f9) ToggleDisplay();
  // Pads are ignored while the window is behind.
  const uint32_t held = front ? input.pads : 0;
  // Only bits that were off last frame count as presses.
  const uint32_t pressed = held & ~l.padPrevious;
  l.padPrevious = held;
  for (const uint32_t bit : kPadLoggedBits) {
    if ((pressed & bit) == 0 || l.buttonLogs >= kButtonLogLines) continue;
    ++l.buttonLogs;
    Punish_Journal("bouton", static_cast<long>(bit), static_cast<long>(l.listOpen.load()), 0);
  }
  // Runs before the training check, so taken pads can be given back in any state.
  ReleaseHeldPads(held, input.now);
  // Leaving training closes the list, disarms, drops the hold and resets the fight state before
  // anything else runs.
  if (!input.training) {
    if (l.listOpen.load() != 0) Punish_CloseList(0);
    if (Armed() != 0) {
      SetArmed(0);
      Punish_Journal("defi_hors_training", 0, 0, 0);
    }
    l.successHold = 0;
    TrainingEnded();
    return;
  }
  if (l.listOpen.load() == 0) {
    ListClosedFrame(edges, pressed, input.now);
  } else {
    ListOpenFrame(edges, input, pressed, held);
  }
  // Snapshots come after the list handling, so a challenge started this frame is judged from this
  // frame's snapshot onward.
  Snapshots();
}

void Punish_CloseList(int mode) {
  Logic& l = L();
  l.listOpen.store(0);
  l.listCloseTime = l.frameTime;
  // Mode 1 starts the selection if it is in range; mode 2 turns the exercise off; mode 0, or mode
  // 1 with an out-of-range selection, restores the armed state saved at open.
  if (mode == 1 && l.selection < static_cast<int32_t>(l.challenges.size())) {
    Punish_StartChallenge(l.selection, DummySnapshot());
  } else if (mode == 2) {
    Disarm();
    Banner(0, L"CHALLENGE OFF", L"F8: list");
  } else {
    SetArmed(l.armedBeforeList);
  }
  Punish_Journal("defi_fermer", mode, l.selection, 0);
  Bump();
}

void Punish_StartChallenge(int32_t index, const SideSnapshot& dummy) {
  Logic& l = L();
  // A new challenge starts with the hold, misses, guard hits and attempt all reset, and it is
  // armed even when the list is empty.
  Signals().holdExercise.exchange(0);
  Signals().exerciseMisses.exchange(0);
  l.guardThrough = 0;
  l.attempted = false;
  l.current = index;
  SetArmed(1);
  const int32_t count = static_cast<int32_t>(l.challenges.size());
  if (count == 0) {
    Banner(0, L"EXERCISE", L"-   no punishable move found (dummy must be neutral)");
    return;
  }
  // Wraps any index into range. For example, −1 with count = 5 gives ((−1 % 5) + 5) % 5 = 4, and 7
  // gives 2.
  l.current = ((index % count) + count) % count;
  const PunishChallenge& challenge = l.challenges[static_cast<size_t>(l.current)];
  const Candidate& candidate = l.candidates[challenge.candidate];
  const std::wstring name = DisplayName(candidate);
  wchar_t title[64];
  std::swprintf(title, 64, L"MOVE %d/%d", l.current + 1, count);
  ExerciseInput inputs[kMaxInputs] = {};
  const int inputCount = CompileNotation(candidate.compacted, inputs);
  const uint16_t demoNew = Get<uint16_t>(candidate.entry + entry::kDemo, kNoDemo);
  const uint16_t demoOld = Get<uint16_t>(candidate.entry + entry::kDemoOld, kNoDemo);
  // The new demo id wins unless it is 0.
  const uint32_t demo = demoNew != 0 ? demoNew : demoOld;
  wchar_t subtitle[128];
  // "(old method)" is added when the notation did not compile and neither demo id is set.
  std::swprintf(subtitle, 128,
                inputCount < 0 && demoNew == 0 && demoOld == 0 ? L"%ls   -%d on block   page %d   (old method)"
                                                                : L"%ls   -%d on block   page %d",
                name.c_str(), challenge.blockValue, candidate.page + 1);
  Banner(4, title, subtitle);
  WriteProgram(challenge, candidate, inputs, inputCount, demo, dummy.moveSlot);
  LogProgram(challenge, candidate, inputCount, demo, dummy.moveSlot);
}

void Punish_NextChallenge() {
  Logic& l = L();
  const int32_t count = static_cast<int32_t>(l.challenges.size());
  if (l.dummyCharacter >= 0 && count > 0) {
    // Tries the challenges after current first, wrapping around; the last step lands on current
    // itself, so it is retried only if still open.
    for (int32_t step = 1; step <= count; ++step) {
      const int32_t index = (l.current + step) % count;
      if (!Open(l.challenges[static_cast<size_t>(index)])) continue;
      Punish_StartChallenge(index, DummySnapshot());
      return;
    }
  }
  // With no open challenge left, or no list at all, the exercise stops and everything counts as
  // cleared.
  Signals().holdExercise.exchange(0);
  SetArmed(0);
  Banner(5, L"ALL CLEARED", L"F8: list");
  Punish_Journal("defi_tout", ClearedCount(), count, 0);
  Bump();
}

void Punish_ReleasePads() { ReleasePads(); }

void Punish_SaveCleared(uint32_t player, uint32_t dummy, uint32_t move) {
  const ClearedEntry entry{static_cast<uint8_t>(player), static_cast<uint8_t>(dummy), static_cast<uint16_t>(move)};
  const auto& cleared = Saved().Cleared();
  // A triple already saved is neither added again nor written twice.
  if (std::find(cleared.begin(), cleared.end(), entry) != cleared.end()) return;
  Saved().AddCleared(entry);
  char line[kSaveLineBuffer];
  // Save line "player dummy move"; the ids are written as passed, while the table keeps them cut
  // to 8 and 16 bits.
  std::snprintf(line, sizeof line, "%d %d %lu\n", static_cast<int>(player), static_cast<int>(dummy),
                static_cast<unsigned long>(move));
  AppendLine(line);
}

void Punish_SaveUnblockable(uint32_t character, uint32_t move) {
  for (const UnblockableEntry& mark : Saved().Unblockable()) {
    // Any existing nonzero mark for the move stops a duplicate line.
    if (mark.character == character && mark.move == move && mark.mark != 0) return;
  }
  Saved().AddUnblockable({static_cast<uint8_t>(character), kUnblockableMark, static_cast<uint16_t>(move)});
  char line[kSaveLineBuffer];
  std::snprintf(line, sizeof line, "I %d %lu %d\n", static_cast<int>(character), static_cast<unsigned long>(move),
                static_cast<int>(kUnblockableMark));
  AppendLine(line);
}

// --- the verdicts' progress ---

namespace {

// What the exchange taught about one challenge's final move: its window, the reach kept
// at the block, the learned-delays table (and its save line), and the best punish.
void LearnDelay(PunishChallenge& challenge, const JudgedExchangeFacts& x) {
  // The delay is learned for the challenge's final move, and the attacker character comes from the
  // exchange.
  const uint32_t move = FinalMove(challenge);
  challenge.learnedDelay = x.d;
  // A reach of zero or less leaves the old one.
  if (x.keptDistance > 0.0f) challenge.reach = x.keptDistance;
  const auto& delays = Saved().Delays();
  const bool stored = std::any_of(delays.begin(), delays.end(), [&](const DelayEntry& delay) {
    return delay.character == x.attackCharacter && delay.move == move && delay.frames == x.d;
  });
  // The initiative value is never saved, and a delay stored with the same frames is not saved
  // again.
  if (x.d != kDelayInitiative && !stored) {
    Saved().SetDelay({static_cast<uint8_t>(x.attackCharacter), static_cast<uint16_t>(move), static_cast<int16_t>(x.d)});
    // The reader keeps -99..99 only: a line past that would be dropped at the next start.
    if (x.d >= kMinDelay && x.d <= kMaxDelay) {
      char line[kSaveLineBuffer];
      std::snprintf(line, sizeof line, "D %d %lu %d\n", static_cast<int>(x.attackCharacter),
                    static_cast<unsigned long>(move), static_cast<int>(x.d));
      AppendLine(line);
    }
  }
  // The old best-punish text is wiped first, so no stale notation survives a change.
  std::fill(std::begin(challenge.bestPunishData), std::end(challenge.bestPunishData), '\0');
  if (x.d < 1) {
    challenge.bestPunish = 0;
    return;
  }
  int32_t index = -1;
  // Only a window of at least one frame gets a best throw, together with its notation.
  challenge.bestPunish = Punish_BestThrow(x.d, &index);
  const std::string notation = ThrowNotation(index);
  notation.copy(challenge.bestPunishData, sizeof challenge.bestPunishData);
}

// The clearing of the current challenge: banner, cue, flash and the hold before the next.
void PostCleared(const wchar_t* subtitle) {
  Logic& l = L();
  Banner(5, L"CHALLENGE CLEARED", subtitle);
  Punish_Journal("defi_reussi", l.current, ClearedCount(), static_cast<long>(l.challenges.size()));
  Signals().pendingCue.exchange(kClearedCue);
  // ORing in 1 keeps the time nonzero even when the clock reads 0.
  l.clearedTime.store(l.frameTime | 1);
  // ListClosedFrame moves on to the next challenge once the clock reaches this time.
  l.successHold = l.frameTime + kSuccessHoldMs;
  Signals().holdExercise.exchange(1);
}

}  // namespace

void Punish_Progress(bool known, uint32_t kind, bool blockedCorrectly) {
  Logic& l = L();
  const JudgedExchangeFacts x = JudgedExchange();
  // Only exchanges where the dummy attacked with a known move are judged.
  if (static_cast<int32_t>(x.attackCharacter) != l.dummyCharacter || x.attackMove == 0) return;
  const int32_t count = static_cast<int32_t>(l.challenges.size());
  const bool inExercise = Armed() != 0 && l.listOpen.load() == 0;
  const uint32_t observed = Signals().observedMove.load();
  // The exchange counts for the running exercise when the watched move is the attack or the
  // reaction, and either the target was reached or no follow-up window was seen.
  const bool counts = inExercise && l.current < count && observed != 0 &&
                      (observed == x.attackMove || observed == x.reactionMove) &&
                      (Signals().targetReached.load() != 0 || Signals().followUpWindowSeen.load() == 0);
  // The window is a measurement of the move as blocked: while guarding, or a guard break
  // or frame trap that left nothing to punish.
  const bool measured = known && (x.guarding || (kind == kBlueKind && x.d < 1));
  for (int32_t k = 0; k < count; ++k) {
    PunishChallenge& challenge = l.challenges[static_cast<size_t>(k)];
    const bool isCurrent = k == l.current;
    // A challenge matches by its final move; the current one also matches when the exchange
    // counts.
    if (FinalMove(challenge) != x.attackMove && !(counts && isCurrent)) continue;
    if (isCurrent && inExercise) SetAttempted();
    // Learning comes before the safe check, so a fresh measurement can clear the challenge on the
    // same exchange.
    if (measured) LearnDelay(challenge, x);
    if (!inExercise || challenge.cleared != 0) continue;
    // A safe block clears the challenge only when a delay is known and no throw punishes it.
    const bool safe = measured && blockedCorrectly && challenge.learnedDelay != kDelayUnknown &&
                      challenge.bestPunish == 0;
    // A gold verdict always clears the challenge; anything else clears it only when safe.
    if (kind != kGoldKind && !safe) continue;
    challenge.cleared = 1;
    Punish_SaveCleared(x.playerCharacter, x.attackCharacter, FinalMove(challenge));
  }
  Bump();
  if (!inExercise || l.current >= count || l.current < 0) return;
  const PunishChallenge& current = l.challenges[static_cast<size_t>(l.current)];
  // The banner is shown only when the current challenge matched and is cleared.
  if ((FinalMove(current) != x.attackMove && !counts) || current.cleared == 0) return;
  wchar_t subtitle[96];
  if (kind == kGoldKind) {
    std::swprintf(subtitle, 96, L"-%d   %ld/%d cleared", x.d, ClearedCount(), count);
  } else if (blockedCorrectly && current.learnedDelay != kDelayUnknown && current.bestPunish == 0) {
    std::swprintf(subtitle, 96, L"safe: blocked, no punish   %ld/%d cleared", ClearedCount(), count);
  } else {
    return;
  }
  PostCleared(subtitle);
}

void SetAttempted() { L().attempted = true; }
void AddGuardThrough() { ++L().guardThrough; }

const std::vector<PunishChallenge>& Challenges() { return L().challenges; }
const std::vector<Candidate>& Candidates() { return L().candidates; }
bool ListOpen() { return L().listOpen.load() != 0; }
int32_t Selection() { return L().selection; }
int32_t CurrentChallenge() { return L().current; }

// Resets the state the tests depend on; buttonLogs, repeatTime, revision and the snapshots stay as
// they are.
void ResetLogicForTests() {
  Logic& l = L();
  l.displayMode = kDisplayMinimal;
  l.last = Keys{};
  l.padPrevious = 0;
  l.listOpen.store(0);
  l.selection = 0;
  l.dummyCharacter = -1;
  l.playerCharacter = -1;
  l.challenges.clear();
  l.candidates.clear();
  l.current = 0;
  l.successHold = 0;
  l.attempted = false;
  l.guardThrough = 0;
  l.fightSeen = false;
  l.clearedTime.store(0);
}

// Installs a list directly and bumps the revision so the display picks it up.
void SetChallengesForTests(std::vector<Candidate> candidates, std::vector<PunishChallenge> challenges,
                           int32_t current, int32_t selection, bool listOpen) {
  Logic& l = L();
  l.candidates = std::move(candidates);
  l.challenges = std::move(challenges);
  l.current = current;
  l.selection = selection;
  l.listOpen.store(listOpen ? 1 : 0);
  Bump();
}

void SetClearedTimeForTests(uint32_t clearedTime) { L().clearedTime.store(clearedTime); }

uint32_t DisplayMode() { return L().displayMode; }

ChallengeState ReadChallengeState() {
  Logic& l = L();
  ChallengeState state;
  state.count = static_cast<int32_t>(l.challenges.size());
  state.current = l.current;
  state.selection = l.selection;
  state.listOpen = l.listOpen.load() != 0;
  state.successHold = l.successHold != 0;
  state.clearedTime = l.clearedTime.load();
  state.revision = l.revision.load();
  // The challenge pointer is set only when current is in range; it points into the vector and
  // stays valid only until the list changes.
  if (l.current >= 0 && l.current < state.count) {
    state.challenge = &l.challenges[static_cast<size_t>(l.current)];
    state.cleared = state.challenge->cleared;
    state.finalMove = FinalMove(*state.challenge);
  }
  return state;
}

}  // namespace vesk::extra::VozoroZudozivu

void Punish_Frame() {
  using namespace vesk::extra::VozoroZudozivu;
  // No frame is run until Ready allows it.
  if (!Ready()) return;
  RunFrame(ReadFrameInput());
}
