/*
 * Handles the user's take, return and release actions and the fighter choice. Each public action
 * holds TakeoverLock through Locked, except TakeControl, which expects it to be held already. The
 * actions do not touch the host directly: they store atomics and request flags such as
 * CheckpointRequested, InstantReturnRequested and RestartPending, which other code acts on. A
 * return is instant when a checkpoint is ready; otherwise the replay restarts and catches up to
 * CatchUpTargetFrame. ReadReplayHeader fills Header from the recorder's data once kReplayMagic
 * matches.
 */
#include "rollback/takeover/control/take_release.h"

#include <cstring>
#include <cwchar>
#include <iterator>

#include "rollback/diagnostics/log.h"
#include "rollback/memory/host_memory.h"
#include "rollback/takeover/control/takeover_state.h"
#include "rollback/takeover/takeover_sites.h"

namespace vesk::rollback {
namespace {

constexpr const wchar_t* kFighterNames[kFighters] = {L"P1", L"P2"};

// Scoped exclusive hold of TakeoverLock, released on every return path.
class Locked {
 public:
  Locked() { AcquireSRWLockExclusive(&TakeoverLock); }
  ~Locked() { ReleaseSRWLockExclusive(&TakeoverLock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

bool IsHuman(int32_t fighter) { return FighterFirstWord(fighter) == kHumanFighter; }
// A non-human fighter falls back to fighter 0: with fighter 1 chosen but not human, the result is
// 0.
int32_t HumanOrFirst(int32_t fighter) { return IsHuman(fighter) ? fighter : 0; }

void CloseChoice() {
  ChoiceOpen.store(0);
  Faces.wanted.store(0);
  ChoiceEventPending.store(kChoiceEventClosed);
}

void AskForFaces() {
  // A cue started here is left alone rather than reset while it runs.
  if (Faces.cueState.load() == kCueStartedHere) return;
  Faces.cueState.store(kCueNone);
  Faces.loaded.store(0);
  for (auto& found : Faces.found) found.store(0);
  Faces.wanted.store(1);
}

void OpenChoice() {
  ChoicePlayer.store(HumanOrFirst(ChosenPlayer.load()));
  ReadReplayHeader();
  AskForFaces();
  ChoiceInputWaiting.store(1);
  ChoiceOpen.store(1);
  ChoiceEventPending.store(kChoiceEventOpened);
}

// The replay restarts and runs fast up to the take; then the user has control again,
// or, with giveBack, the replay goes on by itself.
void RestartAndCatchUp(bool giveBack) {
  // Control stays off while catching up. The target is stored before RestartPending, so code that
  // sees the restart pending also finds the target.
  TakeoverPlayer.store(kNobody);
  GiveBackAfterCatchUp.store(giveBack ? 1 : 0);
  CatchUpTarget.store(CatchUpTargetFrame());
  RestartPending.store(1);
}

#ifdef VESK_TEST_SEAMS
void (*g_takeMoment)(TakeMoment) = nullptr;
void AtTakeMoment(TakeMoment moment) {
  if (g_takeMoment != nullptr) g_takeMoment(moment);
}
#else
void AtTakeMoment(TakeMoment) {}
#endif

}  // namespace

void TakeControl(const char* key, int32_t player) {
  // player + 1 shows fighters as 1 and 2.
  TraceShort("Reprise : %s prend le joueur %ld.", key, static_cast<long>(player + 1));
  // The fight loop reads the remembered round end without the lock, on another thread:
  // forgotten before the take can be seen, a round end of an earlier take cannot hand
  // this one back to the replay.
  RoundEndRemembered.store(0);
  ChosenPlayer.store(player);
  // The checkpoint belongs to the replay frame current at the take.
  CheckpointFrame.store(CurrentReplayFrame());
  AtTakeMoment(TakeMoment::AboutToShow);
  TakeoverPlayer.store(player);
  AtTakeMoment(TakeMoment::Shown);
  TakenEvent.store(1);
  CheckpointRequested.store(1);
  // Reads the header again only when it is not yet read; a new take clears the flag first.
  if (Header.read.load() == 0) ReadReplayHeader();
}

void TakeOrReturn(const char* key, bool resetStage) {
  Locked lock;
  if (ChoiceOpen.load() != 0) {
    CloseChoice();
    TakeControl(key, ChoicePlayer.load());
    return;
  }
  // A non-negative target means a catch-up is running, so the key is ignored.
  if (CatchUpTarget.load() >= 0) return;
  // A negative TakeoverPlayer means nobody holds control, so this press is a take.
  if (TakeoverPlayer.load() < 0) {
    if (!ReplayPlaying() || ReplayReader.load() == 0) return;
    // A new take: the replay may be another one.
    Header.read.store(0);
    // The choice opens only when the option is set and fighter 1 is human.
    if (Takeover.playerChoice != 0 && IsHuman(1)) {
      OpenChoice();
      return;
    }
    TakeControl(key, HumanOrFirst(ChosenPlayer.load()));
    return;
  }
  if (ReturnBarred.load() != 0) return;
  // A stage reset needs the zone sites; without them the return falls through to a restart.
  if (CheckpointReady.load() != 0 && (!resetStage || TakeoverZoneSitesKnown != 0)) {
    // 0 leaves the user in control after the return; ReleaseOrCancel stores 1 to resume the
    // replay.
    ResumeAfterReturn.store(0);
    if (resetStage) StageResetRequested.store(1);
    InstantReturnRequested.store(1);
    return;
  }
  TraceShort("Reprise : %s retour par redemarrage.", key);
  RestartAndCatchUp(false);
}

void ReleaseOrCancel(const char* key) {
  Locked lock;
  if (ChoiceOpen.load() != 0) {
    CloseChoice();
    return;
  }
  if (CatchUpTarget.load() >= 0 || TakeoverPlayer.load() < 0) return;
  TraceShort("Reprise : %s rend la main.", key);
  TakeoverPlayer.store(kNobody);
  // A release with a ready checkpoint returns instantly to the take, then lets the replay resume
  // by itself.
  if (CheckpointReady.load() != 0) {
    ResumeAfterReturn.store(1);
    InstantReturnRequested.store(1);
    return;
  }
  // After the round ended no return is possible: control is simply given back.
  if (ReturnBarred.load() == 0) RestartAndCatchUp(true);
}

void SwitchChoicePlayer() {
  Locked lock;
  if (ChoiceOpen.load() == 0) return;
  // 1 − p switches between 0 and 1.
  const int32_t other = 1 - ChoicePlayer.load();
  if (IsHuman(other)) ChoicePlayer.store(other);
}

#ifdef VESK_TEST_SEAMS
void SetTakeMomentsForTests(void (*atMoment)(TakeMoment)) { g_takeMoment = atMoment; }
#endif

bool ReadReplayHeader() {
  const uint32_t manager = TakeoverPeekU32(kGameRecorderPtr);
  // A manager of 0 gives data 0, and the header is reported not found.
  const uint32_t data = manager != 0 ? PeekU32(manager) : 0;
  char magic[sizeof kReplayMagic] = {};
  if (data == 0 || !SafeRead(magic, data, sizeof magic) || std::memcmp(magic, kReplayMagic, sizeof magic) != 0)
    return false;
  for (int fighter = 0; fighter < kFighters; ++fighter) {
    // A failed read returns false with Header.read unchanged, though an earlier fighter's byte may
    // already be written.
    if (!SafeRead(&Header.character[fighter], data + kHeaderCharacter[fighter], 1)) return false;
    std::wcsncpy(Header.name[fighter], kFighterNames[fighter], std::size(Header.name[fighter]) - 1);
  }
  Header.read.store(1);
  return true;
}

}  // namespace vesk::rollback
