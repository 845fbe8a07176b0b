/*
 * Runs the takeover's work in the host's input update and replay reader. InputAfter reads a
 * snapshot of every pad record and derives fresh presses and held buttons. It routes them to the
 * player choice, the round menu, stick moves, the take, return and release buttons, and the
 * rewind-held round skip. It then blanks the host's pad records while control, a choice or a menu
 * needs them. InputBefore writes the snapshot back before the next update. ReaderAfter tracks the
 * catch-up and feeds the controlling pad into the controlled fighter's slots.
 */
#include "rollback/takeover/hooks/replay_input.h"

#include <algorithm>
#include <cstring>

#include "common/memory/guarded.h"
#include "rollback/diagnostics/log.h"
#include "rollback/memory/host_memory.h"
#include "rollback/takeover/control/take_release.h"
#include "rollback/takeover/control/takeover_state.h"
#include "rollback/takeover/hooks/button_configs.h"
#include "rollback/takeover/panels/takeover_panels.h"
#include "rollback/takeover/rounds/round_menu_rules.h"
#include "rollback/takeover/rounds/round_runs.h"
#include "rollback/takeover/rounds/round_table.h"
#include "rollback/takeover/rounds/takeover_rounds.h"
#include "rollback/takeover/takeover_sites.h"

namespace vesk::rollback {
namespace {

using CueFn = void(VESK_CDECL*)(uintptr_t, uintptr_t, uintptr_t);
using CueActiveFn = uint8_t(VESK_CDECL*)(uintptr_t);
using CueStopFn = void(VESK_CDECL*)(uintptr_t);

// Pressed bits 0 to 3 move the choice, as the arrow keys do.
constexpr uint32_t kDirectionalButtons = 0xF;
constexpr size_t kSnapshotBytes = kPadRecords * kPadRecordBytes;

// Input thread only.
uint8_t g_padSnapshot[kSnapshotBytes] = {};
bool g_padsChanged = false;
uint32_t g_previousHeld[kPlayerPads] = {};
// The last StickDirection of each pad, so only a change of direction moves anything.
int g_previousDirection[kPlayerPads] = {};
RewindHold g_rewindHold;
bool g_menuArmed = false;
constexpr uint32_t kSharedRecord = 4;  // the record every pad's buttons also reach

uint32_t RecordWord(const uint8_t* record, uint32_t index) {
  uint32_t word = 0;
  // Word i sits at byte 4*i. memcpy reads it without any alignment requirement.
  std::memcpy(&word, record + 4 * index, sizeof word);
  return word;
}

float RecordFloat(const uint8_t* record, uint32_t offset) {
  float value = 0;
  std::memcpy(&value, record + offset, sizeof value);
  return value;
}

const uint8_t* PadRecord(uint32_t pad) { return g_padSnapshot + kPadRecordBytes * pad; }

bool InControl() { return TakeoverPlayer.load() >= 0; }

// The fighter's input slot and its tag partner's.
void FeedLivePad(int32_t fighter, uint32_t pad) {
  uint8_t record[kPadRecordBytes];
  std::memcpy(record, PadRecord(pad), sizeof record);
  // Rewind, release and exact rewind never reach the fighter. Take and confirm are withheld only
  // while the press that acted is still held.
  uint32_t withheld = Takeover.rewindButton | Takeover.releaseButton | Takeover.exactRewindButton;
  if (TakeHeld.load() != 0) withheld |= Takeover.takeButton;
  if (ConfirmHeld.load() != 0) withheld |= Takeover.confirmButton;
  StripTakeoverButtons(record, withheld);
  // The partner slot is fighter XOR 2; fighter 1 also writes slot 3.
  for (const int32_t slot : {fighter, fighter ^ 2})
    TakeoverWrite(GameSlotBlock + kPadRecordBytes * static_cast<uint32_t>(slot), record, sizeof record);
}

void CatchUpProgress() {
  const int32_t target = CatchUpTarget.load();
  // Nothing is judged until the restart has been asked for and carried out.
  if (target < 0 || RestartPending.load() != 0 || RestartInProgress.load() != 0) return;
  const int32_t frame = CurrentReplayFrame();
  // A frame below the target shows the replay went back.
  if (frame < target) {
    BackSeen.store(1);
    return;
  }
  if (BackSeen.load() == 0) {
    const int32_t restart = RestartFrame.load();
    // With no frame below the target seen, a frame below the restart frame also shows it. For
    // example, target 300, restart asked at 900, reader at 350: BackSeen is set, and the next call
    // ends the catch-up.
    if (restart > target && frame < restart) BackSeen.store(1);
    return;
  }
  // The player goes back before the target is cleared: a key pressed meanwhile still
  // sees the catch-up running.
  if (RoundJump.exchange(kRoundJumpNone) != kRoundJumpNone) {
    // A round jump ends without giving control to anyone.
    GiveBackAfterCatchUp.store(0);
  } else if (GiveBackAfterCatchUp.exchange(0) == 0) {
    // With GiveBackAfterCatchUp at 0, ChosenPlayer takes control again and a checkpoint is
    // requested. A nonzero flag is only cleared.
    TakeoverPlayer.store(ChosenPlayer.load());
    CheckpointRequested.store(1);
  }
  CatchUpTarget.store(kNoTarget);
  MessageBeep(0);
}

void LoadFaces() {
  const uintptr_t base = TakeoverHostBase();
  auto call = [base] {
    const uint32_t state = Faces.cueState.load();
    // A wanted face cue is started here when the host reports it inactive (low byte 0). Otherwise
    // it is marked as found running.
    if (Faces.wanted.load() != 0 && state == kCueNone) {
      if ((HostFunction<CueActiveFn>(base + GameMenuCueActive)(kFaceCue) & 0xFF) == 0) {
        HostFunction<CueFn>(base + GameMenuCue)(kFaceCue, 0, 0);
        Faces.cueState.store(kCueStartedHere);
      } else {
        Faces.cueState.store(kCueFoundRunning);
      }
    } else if (state == kCueStartedHere && (Faces.loaded.load() != 0 || Faces.wanted.load() == 0)) {
      HostFunction<CueStopFn>(base + GameMenuCueStop)(kFaceCue);
      Faces.cueState.store(kCueStopped);
    }
  };
  GuardedRun(call);
}

struct PadImage {
  uint32_t pressed = 0;
  uint32_t held = 0;
};

PadImage ReadPads() {
  SafeRead(g_padSnapshot, TakeoverHostBase() + GamePadWords, sizeof g_padSnapshot);
  PadImage image;
  for (uint32_t pad = 0; pad < kPlayerPads; ++pad) {
    const uint8_t* record = PadRecord(pad);
    for (uint32_t word = 0; word < kActivityWords; ++word) {
      // Any nonzero activity word marks its pad, so the highest-numbered active pad of this read
      // wins.
      if (RecordWord(record, word) != 0) LastActivePad.store(static_cast<int32_t>(pad));
    }
    const uint32_t held = RecordWord(record, 0);
    // Fresh presses are bits held now and not at the last read, merged over all pads. For example,
    // previous 0b0100 and now 0b0110 give 0b0010.
    image.pressed |= held & ~g_previousHeld[pad];
    image.held |= held;
    g_previousHeld[pad] = held;
  }
  return image;
}

// The player choice's input; true when a takeover button acted.
bool ChoiceInput(PadImage& image) {
  // While waiting, presses are dropped. The wait ends on the first read with nothing held on any
  // pad.
  if (ChoiceInputWaiting.load() != 0) {
    if (image.held == 0) ChoiceInputWaiting.store(0);
    image.pressed = 0;
  }
  // A choice with no replay behind it is cancelled.
  if (!ReplayPlaying()) {
    ReleaseOrCancel("plus de replay");
    return true;
  }
  bool acted = false;
  if ((image.pressed & kDirectionalButtons) != 0) {
    SwitchChoicePlayer();
    acted = true;
  }
  if ((image.pressed & Takeover.confirmButton) != 0) {
    TakeOrReturn("Croix");
    ConfirmHeld.store(1);
    // Clearing the take bit in the caller's image keeps ButtonInput from acting on the same press.
    image.pressed &= ~Takeover.takeButton;
    return true;
  }
  if ((image.pressed & Takeover.cancelButton) != 0) {
    ReleaseOrCancel("Rond");
    return true;
  }
  return acted;
}

// A change of a pad's stick direction moves the choice once its input is armed.
bool StickInput() {
  bool moved = false;
  for (uint32_t pad = 0; pad < kPlayerPads; ++pad) {
    const uint8_t* record = PadRecord(pad);
    const int direction = StickDirection(RecordFloat(record, kStickAxisX), RecordFloat(record, kStickAxisY));
    // The previous direction is updated on every pass, so a stick already held when the choice
    // opens moves nothing until it changes.
    if (direction != g_previousDirection[pad] && ChoiceOpen.load() != 0 && ChoiceInputWaiting.load() == 0) {
      SwitchChoicePlayer();
      moved = true;
    }
    g_previousDirection[pad] = direction;
  }
  return moved;
}

// Points into the host's live pad records, not the snapshot.
uint8_t* HostRecord(uint32_t record) {
  return reinterpret_cast<uint8_t*>(TakeoverHostBase() + GamePadWords + kPadRecordBytes * record);
}

// The host's records as the fight will read them; put back before the next update.
void StripHostRecords(uint32_t buttons) {
  auto strip = [buttons] {
    for (uint32_t record = 0; record < kPadRecords; ++record) StripTakeoverButtons(HostRecord(record), buttons);
  };
  GuardedRun(strip);
  // InputBefore will write the snapshot back over these stripped records before the next update.
  g_padsChanged = true;
}

// A short rewind press that started no round action reaches the host after all.
void PutBackRewindPress(uint32_t pad) {
  auto putBack = [pad] {
    // The pad's own record and the shared record both get the rewind press back.
    for (const uint32_t record : {pad, kSharedRecord}) {
      uint32_t words[2];
      std::memcpy(words, HostRecord(record), sizeof words);
      PutBackRewind(words, Takeover.rewindButton);
      std::memcpy(HostRecord(record), words, sizeof words);
    }
  };
  GuardedRun(putBack);
  g_padsChanged = true;
}

// Under TakeoverLock.
void OpenRoundMenu() {
  // The menu needs a reader, no round jump, no restart and a non-empty round table.
  if (ReplayReader.load() == 0 || RoundJump.load() != kRoundJumpNone || RestartPending.load() != 0 ||
      RestartInProgress.load() != 0 || RoundTable.count == 0)
    return;
  const int32_t current = RoundOfFrame(RoundTable, CurrentReplayFrame());
  RoundMenu.rows.store(static_cast<int32_t>(RoundTable.count));
  RoundMenu.current.store(current);
  // With 3 rounds and current 2, 3 >= 3 marks the current row as the last.
  RoundMenu.currentIsLast.store(current + 1 >= static_cast<int32_t>(RoundTable.count) ? 1 : 0);
  RoundMenu.bankBits.store(RoundMenuBankBits(RoundTable, Takeover.roundPoints, current, RoundPointAvailable));
  // A frame that lies in no round gives a negative current, so the selection starts at 0.
  RoundMenu.selection.store(std::max(current, 0));
  g_menuArmed = false;
  RoundMenu.open.store(1);
  // The fight loop freezes the fight on this event, as it does for the choice.
  ChoiceEventPending.store(kChoiceEventOpened);
  LogLine("Reprise : menu des rounds ouvert.", false);
}

void CloseRoundMenu() {
  RoundMenu.open.store(0);
  ChoiceEventPending.store(kChoiceEventClosed);
}

// The replay by itself: rewind + previous round opens the menu, rewind + next round
// skips; the host never sees the three while the rewind button is held.
void RoundSkipInput(const PadImage& image, DWORD now) {
  const uint32_t roundButtons = Takeover.previousRoundButton | Takeover.nextRoundButton;
  const bool byItself = !InControl() && CatchUpTarget.load() < 0 && ChoiceOpen.load() == 0 && ReplayPlaying();
  // Whenever the skip does not apply, the rewind hold is forgotten, so a hold never spans a menu,
  // a take or a catch-up.
  if (RoundMenu.open.load() != 0 || !byItself || Takeover.rewindButton == 0 || roundButtons == 0) {
    g_rewindHold = {};
    return;
  }
  // A nonnegative result names the pad whose rewind press goes back to the host's records.
  const int32_t released = FollowRewindHold(g_rewindHold, g_previousHeld, kPlayerPads, Takeover.rewindButton);
  if (released >= 0) PutBackRewindPress(static_cast<uint32_t>(released));
  if (g_rewindHold.pad < 0) return;
  AcquireSRWLockExclusive(&TakeoverLock);
  if ((image.pressed & Takeover.previousRoundButton) != 0) {
    OpenRoundMenu();
    g_rewindHold.acted = true;
  } else if ((image.pressed & Takeover.nextRoundButton) != 0) {
    SkipToNextRound(now);
    g_rewindHold.acted = true;
  }
  ReleaseSRWLockExclusive(&TakeoverLock);
  // The rewind and round buttons are stripped on every pass while the rewind is held, even on
  // passes with no round press.
  StripHostRecords(Takeover.rewindButton | roundButtons);
}

int RoundMenuMove(uint32_t pressed) {
  for (uint32_t pad = 0; pad < kPlayerPads; ++pad) {
    const uint8_t* record = PadRecord(pad);
    const int stick = StickDirection(RecordFloat(record, kStickAxisX), RecordFloat(record, kStickAxisY));
    // The first pad with a nonzero direction decides.
    const int direction = RoundMenuDirection(pressed, stick, g_previousDirection[pad]);
    if (direction != 0) return direction;
  }
  return 0;
}

// The open round menu takes the image's presses once every button was released.
void RoundMenuInput(PadImage& image, DWORD now) {
  // The menu takes presses only after every button was released once; until then, presses are
  // dropped.
  if (!g_menuArmed) {
    if (image.held == 0) g_menuArmed = true;
    image.pressed = 0;
  }
  const int direction = g_menuArmed ? RoundMenuMove(image.pressed) : 0;
  const int32_t rows = RoundMenuRows(static_cast<uint32_t>(RoundMenu.rows.load()), RoundMenu.currentIsLast.load() != 0);
  const uint32_t pressed = image.pressed;
  // Cleared so that ButtonInput, which runs later, does not act on presses the menu took.
  image.pressed = 0;
  AcquireSRWLockExclusive(&TakeoverLock);
  if (direction != 0) RoundMenu.selection.store(MoveRoundSelection(RoundMenu.selection.load(), direction, rows));
  if (!ReplayPlaying()) {
    CloseRoundMenu();
  } else if ((pressed & Takeover.confirmButton) != 0) {
    ConfirmHeld.store(1);
    CloseRoundMenu();
    JumpToRound(RoundMenu.selection.load(), true, now);
  } else if ((Takeover.cancelButton != 0 && (pressed & Takeover.cancelButton) != 0) ||
             (pressed & Takeover.releaseButton) != 0) {
    CloseRoundMenu();
  }
  ReleaseSRWLockExclusive(&TakeoverLock);
}

bool ButtonInput(const PadImage& image) {
  // Releasing take or confirm ends their withholding in FeedLivePad.
  if ((image.held & Takeover.takeButton) == 0) TakeHeld.store(0);
  if ((image.held & Takeover.confirmButton) == 0) ConfirmHeld.store(0);
  const uint32_t pressed = image.pressed;
  bool acted = false;
  // In control or catching up, only rewind, release and exact rewind act, and take is ignored.
  // Otherwise take acts, and release acts only while the choice is open.
  if (InControl() || CatchUpTarget.load() >= 0) {
    if ((pressed & Takeover.rewindButton) != 0) {
      TakeOrReturn("Select");
      acted = true;
    }
    if ((pressed & Takeover.releaseButton) != 0) {
      ReleaseOrCancel("Start");
      acted = true;
    }
    if ((pressed & Takeover.exactRewindButton) != 0 && InControl()) {
      TakeOrReturn("L3", true);
      acted = true;
    }
    return acted;
  }
  if ((pressed & Takeover.takeButton) != 0) {
    TakeOrReturn("L2");
    TakeHeld.store(1);
    acted = true;
  }
  if (ChoiceOpen.load() != 0 && (pressed & Takeover.releaseButton) != 0) {
    ReleaseOrCancel("Start");
    acted = true;
  }
  return acted;
}

}  // namespace

int StickDirection(float x, float y) {
  // x is tested first, so a diagonal gives ±1; the axes are exclusive.
  if (x > kStickDeflection) return 1;
  if (x < -kStickDeflection) return -1;
  if (y > kStickDeflection) return 2;
  if (y < -kStickDeflection) return -2;
  return 0;
}

uint32_t ControllingPad(int32_t lastActive, uint8_t firstSlotPad) {
  if (lastActive >= 0) return static_cast<uint32_t>(lastActive);
  // The last active pad wins. Otherwise the first slot's pad is used if it is at most kHighestPad,
  // else pad 0.
  return firstSlotPad > kHighestPad ? 0 : firstSlotPad;
}

void StripTakeoverButtons(uint8_t* record, uint32_t buttons) {
  for (uint32_t word = 0; word < kButtonWords; ++word) {
    // The buttons are cleared in each of the kButtonWords words.
    uint32_t value = RecordWord(record, word) & ~buttons;
    std::memcpy(record + 4 * word, &value, sizeof value);
  }
}

void VESK_CDECL ReaderAfter() {
  const LastErrorKept kept;
  if (TakeoverActive.load() == 0 || TakeoverAsleep()) return;
  CatchUpProgress();
  const int32_t fighter = TakeoverPlayer.load();
  // With no fighter controlled or no replay, the configurations go back and nothing is fed.
  if (fighter < 0 || !ReplayPlaying()) {
    PutBackConfigurations();
    return;
  }
  uint8_t slotPads[kSeats] = {};
  SafeRead(slotPads, TakeoverHostBase() + kGamePlayerSlotBytes, sizeof slotPads);
  const uint32_t pad = ControllingPad(LastActivePad.load(), slotPads[0]);
  // The seat is the one whose slot byte holds the controlling pad.
  if (Takeover.myButtonConfig != 0) UseSeatConfiguration(fighter, SeatOfPad(slotPads, pad));
  FeedLivePad(fighter, pad);
}

void VESK_CDECL InputBefore() {
  const LastErrorKept kept;
  // The snapshot goes back only after this code changed the host's records.
  if (TakeoverActive.load() == 0 || !g_padsChanged) return;
  g_padsChanged = false;
  // Asleep, the records the host wrote since stay: the snapshot is too old to put back.
  if (TakeoverAsleep()) return;
  TakeoverWrite(GamePadWords, g_padSnapshot, sizeof g_padSnapshot);
}

void VESK_CDECL InputAfter() {
  const LastErrorKept kept;
  if (TakeoverActive.load() == 0) return;
  // The reader is not called once the replay has ended, nor looked at while the takeover
  // sleeps: the fighters' configurations go back here then.
  const bool asleep = TakeoverAsleep();
  // Configurations go back whenever the reader will not, that is, when asleep, out of control or
  // past the replay's end.
  if (asleep || !InControl() || !ReplayPlaying()) PutBackConfigurations();
  if (asleep) return;
  const DWORD now = GetTickCount();
  FollowReplaySeen(now);
  LoadFaces();
  PadImage image = ReadPads();
  bool acted = false;
  if (ChoiceOpen.load() != 0) acted = ChoiceInput(image);
  const bool menuOpen = RoundMenu.open.load() != 0;
  if (menuOpen) RoundMenuInput(image, now);
  // StickInput sits first in the expression, so it runs on every pass and its directions stay
  // current; ButtonInput runs likewise.
  acted = StickInput() || acted;
  acted = ButtonInput(image) || acted;
  // The round skip runs only when the menu was closed at the start of this pass.
  if (!menuOpen) RoundSkipInput(image, now);
  if ((InControl() || ChoiceOpen.load() != 0 || acted || menuOpen) && ReplayPlaying()) {
    // The fight and the host's menus see no pad; the controlled fighter gets its input
    // through ReaderAfter.
    const uint8_t cleared[kSnapshotBytes] = {};
    // The host's update sees zeroed pads. g_padsChanged makes InputBefore restore the snapshot
    // before the next update.
    TakeoverWrite(GamePadWords, cleared, sizeof cleared);
    g_padsChanged = true;
  }
}

void ResetReplayInputState() {
  std::memset(g_padSnapshot, 0, sizeof g_padSnapshot);
  g_padsChanged = false;
  std::memset(g_previousHeld, 0, sizeof g_previousHeld);
  std::memset(g_previousDirection, 0, sizeof g_previousDirection);
  g_rewindHold = {};
  g_menuArmed = false;
  RoundMenu.open.store(0);
  // Kept configurations are dropped without being written back.
  ForgetConfigurations();
}

}  // namespace vesk::rollback
