#include "rollback/takeover/hooks/replay_input.h"

#include <cstring>

#include "common/memory/guarded.h"
#include "rollback/memory/host_memory.h"
#include "rollback/takeover/control/take_release.h"
#include "rollback/takeover/control/takeover_state.h"
#include "rollback/takeover/takeover_sites.h"

namespace vesk::rollback {
namespace {

using CueFn = void(VESK_CDECL*)(uintptr_t, uintptr_t, uintptr_t);
using CueActiveFn = uint32_t(VESK_CDECL*)(uintptr_t);
using CueStopFn = void(VESK_CDECL*)(uintptr_t);

constexpr uint32_t kDirectionalButtons = 0xF;
constexpr size_t kSnapshotBytes = kPadRecords * kPadRecordBytes;

// Input thread only.
uint8_t g_padSnapshot[kSnapshotBytes] = {};
bool g_padsChanged = false;
uint32_t g_previousHeld[kPlayerPads] = {};
int g_previousDirection[kPlayerPads] = {};

uint32_t RecordWord(const uint8_t* record, uint32_t index) {
  uint32_t word = 0;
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
void FeedLivePad(int32_t fighter) {
  uint8_t firstSlotPad = 0;
  SafeRead(&firstSlotPad, TakeoverHostBase() + GamePlayerSlotBytes, sizeof firstSlotPad);
  uint8_t record[kPadRecordBytes];
  std::memcpy(record, PadRecord(ControllingPad(LastActivePad.load(), firstSlotPad)), sizeof record);
  uint32_t withheld = Takeover.rewindButton | Takeover.releaseButton | Takeover.exactRewindButton;
  if (TakeHeld.load() != 0) withheld |= Takeover.takeButton;
  if (ConfirmHeld.load() != 0) withheld |= Takeover.confirmButton;
  StripTakeoverButtons(record, withheld);
  for (const int32_t slot : {fighter, fighter ^ 2})
    TakeoverWrite(GameSlotBlock + kPadRecordBytes * static_cast<uint32_t>(slot), record, sizeof record);
}

void CatchUpProgress() {
  const int32_t target = CatchUpTarget.load();
  if (target < 0 || RestartPending.load() != 0 || RestartInProgress.load() != 0) return;
  const int32_t frame = CurrentReplayFrame();
  if (frame < target) {
    BackSeen.store(1);
    return;
  }
  if (BackSeen.load() == 0) {
    const int32_t restart = RestartFrame.load();
    if (restart > target && frame < restart) BackSeen.store(1);
    return;
  }
  // The player goes back before the target is cleared: a key pressed meanwhile still
  // sees the catch-up running.
  if (GiveBackAfterCatchUp.exchange(0) == 0) {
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
      if (RecordWord(record, word) != 0) LastActivePad.store(static_cast<int32_t>(pad));
    }
    const uint32_t held = RecordWord(record, 0);
    image.pressed |= held & ~g_previousHeld[pad];
    image.held |= held;
    g_previousHeld[pad] = held;
  }
  return image;
}

// The player choice's input; true when a takeover button acted.
bool ChoiceInput(PadImage& image) {
  if (ChoiceInputWaiting.load() != 0) {
    if (image.held == 0) ChoiceInputWaiting.store(0);
    image.pressed = 0;
  }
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
    if (direction != g_previousDirection[pad] && ChoiceOpen.load() != 0 && ChoiceInputWaiting.load() == 0) {
      SwitchChoicePlayer();
      moved = true;
    }
    g_previousDirection[pad] = direction;
  }
  return moved;
}

bool ButtonInput(const PadImage& image) {
  if ((image.held & Takeover.takeButton) == 0) TakeHeld.store(0);
  if ((image.held & Takeover.confirmButton) == 0) ConfirmHeld.store(0);
  const uint32_t pressed = image.pressed;
  bool acted = false;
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
  if (x > kStickDeflection) return 1;
  if (x < -kStickDeflection) return -1;
  if (y > kStickDeflection) return 2;
  if (y < -kStickDeflection) return -2;
  return 0;
}

uint32_t ControllingPad(int32_t lastActive, uint8_t firstSlotPad) {
  if (lastActive >= 0) return static_cast<uint32_t>(lastActive);
  return firstSlotPad > kHighestPad ? 0 : firstSlotPad;
}

void StripTakeoverButtons(uint8_t* record, uint32_t buttons) {
  for (uint32_t word = 0; word < kButtonWords; ++word) {
    uint32_t value = RecordWord(record, word) & ~buttons;
    std::memcpy(record + 4 * word, &value, sizeof value);
  }
}

void VESK_CDECL ReaderAfter() {
  const LastErrorKept kept;
  if (TakeoverActive.load() == 0 || TakeoverAsleep()) return;
  CatchUpProgress();
  const int32_t fighter = TakeoverPlayer.load();
  // The fighters' own button configurations have no known address: MyButtonConfig
  // has nothing to change or put back yet.
  if (fighter >= 0 && ReplayPlaying()) FeedLivePad(fighter);
}

void VESK_CDECL InputBefore() {
  const LastErrorKept kept;
  if (TakeoverActive.load() == 0 || !g_padsChanged) return;
  g_padsChanged = false;
  // Asleep, the records the host wrote since stay: the snapshot is too old to put back.
  if (TakeoverAsleep()) return;
  TakeoverWrite(GamePadWords, g_padSnapshot, sizeof g_padSnapshot);
}

void VESK_CDECL InputAfter() {
  const LastErrorKept kept;
  if (TakeoverActive.load() == 0 || TakeoverAsleep()) return;
  LoadFaces();
  PadImage image = ReadPads();
  bool acted = false;
  if (ChoiceOpen.load() != 0) acted = ChoiceInput(image);
  acted = StickInput() || acted;
  acted = ButtonInput(image) || acted;
  if ((InControl() || ChoiceOpen.load() != 0 || acted) && ReplayPlaying()) {
    // The fight and the host's menus see no pad; the controlled fighter gets its input
    // through ReaderAfter.
    const uint8_t cleared[kSnapshotBytes] = {};
    TakeoverWrite(GamePadWords, cleared, sizeof cleared);
    g_padsChanged = true;
  }
}

void ResetReplayInputState() {
  std::memset(g_padSnapshot, 0, sizeof g_padSnapshot);
  g_padsChanged = false;
  std::memset(g_previousHeld, 0, sizeof g_previousHeld);
  std::memset(g_previousDirection, 0, sizeof g_previousDirection);
}

}  // namespace vesk::rollback
