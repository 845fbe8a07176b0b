/*
 * Runs the takeover's work from three host call sites. FightLoopBeforeAt, on the fight thread,
 * saves the fighters' first words, freezes or resumes the fight for the choice, hands control back
 * to the replay, turns an impossible instant return into a restart with catch-up, and asks for or
 * watches the host's replay restart. TakeoverFightStep clears the take record after a take and
 * runs the checkpoint manager between the round hooks, adding scene updates during a catch-up.
 * CatchUpExtraSteps and TakeoverAfterUpdate size each image's extra steps and hold or restore two
 * host words while a catch-up runs.
 */
#include "rollback/takeover/hooks/fight_loop.h"

#include <atomic>
#include <iterator>

#include "common/memory/guarded.h"
#include "rollback/diagnostics/log.h"
#include "rollback/loop/hooks/step_hooks.h"
#include "rollback/loop/state/loop_state.h"
#include "rollback/memory/host_memory.h"
#include "rollback/takeover/checkpoints/checkpoint_manager.h"
#include "rollback/takeover/checkpoints/checkpoint_tables.h"
#include "rollback/takeover/control/takeover_state.h"
#include "rollback/takeover/rounds/match_marks_host.h"
#include "rollback/takeover/rounds/round_runs.h"
#include "rollback/takeover/rounds/takeover_rounds.h"
#include "rollback/takeover/takeover_sites.h"

namespace vesk::rollback {
namespace {

using HostProcedure = void(VESK_CDECL*)();
using SceneUpdateFn = void(VESK_CDECL*)(float);

// The time argument passed to each extra scene update.
constexpr float kCatchUpSceneStep = 1.0f;
constexpr uint32_t kRestartAsked = 1;
constexpr uint32_t kTakeRecordWords[] = {0x04, 0x08, 0x0C, 0x10, 0x14, 0x18, 0x1C, 0x24, 0x2C, 0x34};
constexpr uint32_t kTakeRecordBytes[] = {0x28, 0x3C};
constexpr uint32_t kTakeRecordScale = 0x20;

// Fight thread only.
uint32_t g_savedFirstWords[kFighters] = {};
bool g_fightersSaved = false;
bool g_pausedHere = false;
// Fight steps since CatchUpExtraSteps zeroed the count at the start of this image.
uint32_t g_stepsThisImage = 0;
// Update thread only.
uint32_t g_catchUpWords[2] = {};
bool g_catchUpWordsSaved = false;

void CallHost(uint32_t offset) {
  auto call = [offset] { HostFunction<HostProcedure>(TakeoverHostBase() + offset)(); };
  GuardedRun(call);
}

void WriteWord(uint32_t offset, uint32_t value) { TakeoverWrite(offset, &value, sizeof value); }

void SaveFighters(bool playing) {
  if (!playing) {
    g_fightersSaved = false;
    return;
  }
  // Saved once per playing stretch, and never during a catch-up or a restart, when the host may
  // have changed the words. Not playing drops the save, so the next stretch saves afresh.
  if (g_fightersSaved || CatchUpTarget.load() >= 0 || RestartInProgress.load() != 0) return;
  for (int fighter = 0; fighter < kFighters; ++fighter) g_savedFirstWords[fighter] = FighterFirstWord(fighter);
  g_fightersSaved = true;
}

// After a restart the host may have made both fighters CPUs again.
void PutBackFighters() {
  if (!g_fightersSaved) return;
  for (int fighter = 0; fighter < kFighters; ++fighter) {
    // Only words that differ from the saved ones are rewritten.
    if (FighterFirstWord(fighter) != g_savedFirstWords[fighter])
      WriteWord(kGamePlayerBlocks + kPlayerBlockSize * fighter, g_savedFirstWords[fighter]);
  }
}

void FreezeForChoice() {
  // exchange consumes the event, so each open or close is acted on once.
  switch (ChoiceEventPending.exchange(kChoiceEventNone)) {
    case kChoiceEventOpened:
      // Pauses only a running fight and remembers that it did. Closing therefore resumes only a
      // pause made here, never one the user made.
      if (TakeoverPeekU8(kGamePauseByte) == 0) {
        CallHost(GameFightPause);
        g_pausedHere = true;
      }
      break;
    case kChoiceEventClosed:
      if (g_pausedHere) CallHost(GameFightResume);
      g_pausedHere = false;
      break;
    default:
      break;
  }
}

bool NoCatchUp() { return CatchUpTarget.load() < 0; }
bool InControl() { return TakeoverPlayer.load() >= 0; }

// Control goes back to the replay when it stopped, was restarted by the host or the
// user, or when the next round begins after the round ended in control.
void FollowTheReplay(bool playing) {
  if (InControl() && NoCatchUp() && RestartPending.load() == 0 && RestartInProgress.load() == 0) {
    const int32_t take = CheckpointFrame.load();
    // A replay frame before the take ends control. With take 500, frame 498 gives 499 < 500, so
    // control ends; frame 499 gives 500, so control stays.
    if (!playing || (take >= 0 && CurrentReplayFrame() + 1 < take)) TakeoverPlayer.store(kNobody);
  }
  if (CheckpointReady.load() != 0 && InControl() && NoCatchUp()) {
    const int32_t ready = CheckpointReadyFrame.load();
    // The return point only moves forward. A checkpoint ready at 800 with CheckpointFrame 500
    // makes it 799; ready at 400 leaves it at 500.
    if (ready - 1 > CheckpointFrame.load()) CheckpointFrame.store(ready - 1);
  }
  if (!InControl() || !NoCatchUp()) return;
  // A round end seen in control is remembered. Once the round runs again in the kOnlineGameMode
  // mode, control ends, so the next round plays by itself.
  if (RoundOver()) {
    RoundEndRemembered.store(1);
  } else if (RoundEndRemembered.load() != 0 && TakeoverPeekU32(kGameMode) == kOnlineGameMode) {
    RoundEndRemembered.store(0);
    TakeoverPlayer.store(kNobody);
  }
}

// An instant round jump answered goes to the round jumps; any other instant return that
// was not possible falls back to a restart and catch-up.
void TakeReturnResult(DWORD now) {
  // Reading and clearing at once handles each result a single time.
  const uint32_t result = ReturnResult.exchange(0);
  if (TakeRoundJumpResult(result, now)) return;
  // Only kReturnImpossible falls back, and only while no catch-up runs and ReturnBarred is 0.
  if (result != kReturnImpossible || !NoCatchUp() || ReturnBarred.load() != 0) return;
  TakeoverPlayer.store(kNobody);
  // CatchUpProgress gives control back to ChosenPlayer only when this flag is 0, so
  // ResumeAfterReturn decides that outcome.
  GiveBackAfterCatchUp.store(ResumeAfterReturn.load());
  CatchUpTarget.store(CatchUpTargetFrame());
  // FightLoopBeforeAt tests RestartPending right after this call, so the restart is asked for in
  // the same pass.
  RestartPending.store(1);
}

// A round jump ends with its catch-up.
void AbandonCatchUp() {
  CatchUpTarget.store(kNoTarget);
  RoundJump.store(kRoundJumpNone);
}

bool RestartableFight() {
  // Restartable only in the kOnlineGameMode mode with a fight kind listed in kRestartableKinds.
  if (TakeoverPeekU32(kGameMode) != kOnlineGameMode) return false;
  const uint32_t kind = TakeoverPeekU32(kFightKindWord);
  for (const uint32_t restartable : kRestartableKinds) {
    if (kind == restartable) return true;
  }
  return false;
}

void AskForRestart(DWORD now) {
  if (!RestartableFight()) {
    AbandonCatchUp();
    LogLine("Replay Takeover : retour abandonne (pas dans un combat de replay).", false);
    return;
  }
  // WatchRestart takes the byte going back to 0 as the host having restarted the replay.
  WriteWord(kReplayRestartWord, kRestartAsked);
  const auto asked = static_cast<uint8_t>(kRestartAsked);
  TakeoverWrite(kReplayRestartByte, &asked, sizeof asked);
  RestartInProgress.store(1);
  // CatchUpProgress must see the replay go back before it ends the catch-up. It needs BackSeen
  // cleared and the frame at which the restart was asked.
  BackSeen.store(0);
  RestartFrame.store(CurrentReplayFrame());
  RestartTick.store(now);
}

void WatchRestart(DWORD now) {
  if (TakeoverPeekU8(kReplayRestartByte) == 0) {
    RestartInProgress.store(0);
    PutBackFighters();
    return;
  }
  // Unsigned tick subtraction survives GetTickCount wrapping. A tick of 4294966000 and now 3704
  // give 5000, so the wait is over.
  if (now - RestartTick.load() < kRestartWaitMs) return;
  // The request is withdrawn in both word and byte, and the catch-up and any round jump end.
  WriteWord(kReplayRestartWord, 0);
  const uint8_t cleared = 0;
  TakeoverWrite(kReplayRestartByte, &cleared, sizeof cleared);
  RestartInProgress.store(0);
  AbandonCatchUp();
  LogLine("Replay Takeover : retour abandonne (le jeu n'a pas relance le replay en 5 s).", false);
}

void ClearTakeRecord() {
  // A record whose first word equals kTakeRecordKept is left as it is.
  if (TakeoverPeekU32(kTakeRecord) == kTakeRecordKept) return;
  auto clear = [] {
    const uintptr_t record = TakeoverHostBase() + kTakeRecord;
    // The listed words and bytes go to 0 and the scale to 1.0, through volatile stores inside
    // GuardedRun.
    for (const uint32_t word : kTakeRecordWords) *reinterpret_cast<volatile uint32_t*>(record + word) = 0;
    for (const uint32_t byte : kTakeRecordBytes) *reinterpret_cast<volatile uint8_t*>(record + byte) = 0;
    *reinterpret_cast<volatile float*>(record + kTakeRecordScale) = 1.0f;
  };
  GuardedRun(clear);
}

void CatchUpSceneStep() {
  ++g_stepsThisImage;
  // Every fight step is counted. Only the first CatchUpCount steps of an image get an extra scene
  // update, and only when TakeoverSceneHook is set.
  if (TakeoverSceneHook == 0 || g_stepsThisImage > CatchUpCount.load()) return;
  auto update = [] { HostFunction<SceneUpdateFn>(TakeoverHostBase() + kGameSceneUpdate)(kCatchUpSceneStep); };
  GuardedRun(update);
}

}  // namespace

void VESK_CDECL FightLoopBefore() { FightLoopBeforeAt(GetTickCount()); }

void FightLoopBeforeAt(DWORD now) {
  const LastErrorKept kept;
  // Asleep, the fighter save is dropped, so waking up saves afresh.
  if (TakeoverActive.load() == 0) return;
  if (TakeoverAsleep()) {
    g_fightersSaved = false;
    return;
  }
  const bool playing = ReplayPlaying();
  SaveFighters(playing);
  FreezeForChoice();
  FollowTheReplay(playing);
  TakeReturnResult(now);
  // A restart asked for in this pass is watched from the next pass on.
  if (RestartPending.exchange(0) != 0) {
    AskForRestart(now);
  } else if (RestartInProgress.load() != 0) {
    WatchRestart(now);
  }
}

bool TakeoverEnabled() { return TakeoverActive.load() != 0; }

uint32_t CatchUpExtraFor(bool catchUpRunning, uint32_t catchUpSteps, uint32_t hostSteps) {
  // For example, catch-up steps 8 and host steps 1 give 7 extra steps. Host steps 0 (a paused
  // fight) or at least 8 give none.
  if (!catchUpRunning || hostSteps == 0 || hostSteps >= catchUpSteps) return 0;
  return catchUpSteps - hostSteps;
}

uint32_t CatchUpExtraSteps() {
  // Zeroing here starts the per-image count that CatchUpSceneStep tests.
  g_stepsThisImage = 0;
  if (TakeoverAsleep()) return 0;
  // A round jump runs at its own pace.
  const uint32_t steps = RoundJump.load() != kRoundJumpNone ? Takeover.roundSteps : Takeover.catchUpSteps;
  // The host's own step count is subtracted, so an image runs the chosen number of steps in all.
  return CatchUpExtraFor(CatchUpRunning(), steps, HostStepCount());
}

// Unlike CatchUpRunning, a restart in progress still counts here, so the words stay held while the
// host restarts the replay.
void TakeoverAfterUpdate() { CatchUpHostWords(CatchUpTarget.load() >= 0 && RestartPending.load() == 0); }

void TakeoverFightStep() {
  const LastErrorKept kept;
  if (TakeoverActive.load() == 0) return;
  if (TakeoverAsleep()) {
    // Asleep, only the fight moment is noted; no checkpoint or round work runs.
    NoteFightMoment();
    return;
  }
  if (TakenEvent.exchange(0) != 0) ClearTakeRecord();
  RoundStepBeforeManager();
  // The counts are taken before the manager runs, so the round work after it gets their values
  // from before this step's call.
  const uint32_t checkpoints = CheckpointCount.load();
  const uint32_t returns = ReturnCount.load();
  CheckpointManager(ReplayReader.load());
  RoundStepAfterManager(checkpoints, returns);
  CatchUpSceneStep();
}

void CatchUpHostWords(bool running) {
  const uint32_t words[] = {kCatchUpWordA, kCatchUpWordB};
  if (running) {
    // Saved once per catch-up, so the host's own values are what go back, not kCatchUpValueA and
    // kCatchUpValueB.
    if (!g_catchUpWordsSaved) {
      for (size_t i = 0; i < std::size(words); ++i) g_catchUpWords[i] = TakeoverPeekU32(words[i]);
      g_catchUpWordsSaved = true;
    }
    WriteWord(kCatchUpWordA, kCatchUpValueA);
    WriteWord(kCatchUpWordB, kCatchUpValueB);
  } else if (g_catchUpWordsSaved) {
    // Restored once, then forgotten until the next catch-up.
    for (size_t i = 0; i < std::size(words); ++i) WriteWord(words[i], g_catchUpWords[i]);
    g_catchUpWordsSaved = false;
  }
}

// Saved words are forgotten, not written back, so nothing held before the reset is restored
// afterwards.
void ResetFightLoopState() {
  g_fightersSaved = false;
  g_pausedHere = false;
  RoundEndRemembered.store(0);
  g_stepsThisImage = 0;
  g_catchUpWordsSaved = false;
  ResetTakeoverRounds();
  ResetMatchMarks();
}

}  // namespace vesk::rollback
