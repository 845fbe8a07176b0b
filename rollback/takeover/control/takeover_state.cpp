/*
 * Defines the takeover's shared globals and the small queries built on them. These are guarded
 * peeks and writes at offsets from the takeover's host base, the replay, frame and round tests,
 * the sleep test, and the reset to start values. The atomics are read and written from several
 * host threads. Takeover, TakeoverZoneSitesKnown and TakeoverSceneHook are plain variables.
 * ResetTakeoverState puts each value it names back to its start.
 */
#include "rollback/takeover/control/takeover_state.h"

#include "common/memory/guarded.h"
#include "rollback/frame/shared_state.h"
#include "rollback/memory/host_memory.h"
#include "rollback/net/online/online_host.h"
#include "rollback/net/online/online_state.h"
#include "rollback/takeover/takeover_sites.h"

namespace vesk::rollback {

TakeoverSettings Takeover;
uint8_t TakeoverZoneSitesKnown = 0;
uint8_t TakeoverSceneHook = 0;

std::atomic<int32_t> TakeoverActive{0};
std::atomic<int32_t> TakeoverPlayer{kNobody};
std::atomic<int32_t> CheckpointFrame{kNoFrame};
std::atomic<int32_t> ChosenPlayer{0};
std::atomic<int32_t> CatchUpTarget{kNoTarget};
std::atomic<uint32_t> RestartPending{0};
std::atomic<uint32_t> RestartInProgress{0};
std::atomic<uint32_t> GiveBackAfterCatchUp{0};
std::atomic<uint32_t> ResumeAfterReturn{0};
std::atomic<uint32_t> ChoiceOpen{0};
std::atomic<int32_t> ChoicePlayer{0};
std::atomic<uint32_t> ChoiceInputWaiting{0};
FaceLoading Faces;
std::atomic<uint32_t> ReplayReader{0};
std::atomic<int32_t> LastActivePad{-1};
std::atomic<uint32_t> TakeHeld{0};
std::atomic<uint32_t> ConfirmHeld{0};
std::atomic<uint32_t> BackSeen{0};
std::atomic<int32_t> RestartFrame{kNoFrame};
std::atomic<DWORD> RestartTick{0};
std::atomic<uint32_t> RoundEndRemembered{0};
std::atomic<uint32_t> PromptObject{0};
std::atomic<DWORD> PromptTick{0};
ReplayHeader Header;
std::atomic<uint32_t> ChoiceEventPending{kChoiceEventNone};
std::atomic<uint32_t> TakenEvent{0};
std::atomic<uint32_t> CheckpointRequested{0};
std::atomic<uint32_t> InstantReturnRequested{0};
std::atomic<uint32_t> StageResetRequested{0};
std::atomic<uint32_t> ReturnResult{0};
std::atomic<uint32_t> ReturnBarred{0};
std::atomic<uint32_t> CheckpointReady{0};
std::atomic<int32_t> CheckpointReadyFrame{0};
// Statically initialised, so the lock can be taken before any setup code runs.
SRWLOCK TakeoverLock = SRWLOCK_INIT;

bool AsleepFor(bool phaseActive, bool netcodeDriving, bool onlineMatchRunning, uint32_t wordA, uint32_t wordB) {
  // netcodeDriving alone never puts the takeover to sleep. Driving true with no online match, no
  // phase and both words 0 returns false.
  return phaseActive || (netcodeDriving && onlineMatchRunning) || wordA != 0 || wordB != 0;
}

bool TakeoverAsleep() {
  const bool driving = NetcodeDriving.load() != 0;
  // OnlineMatchRunning is only called while the netcode drives, which is the only case in which
  // AsleepFor looks at it.
  return AsleepFor(PhaseActive.load() != 0, driving, driving && OnlineMatchRunning(), TakeoverPeekU32(kAsleepWordA),
                   TakeoverPeekU32(kAsleepWordB));
}

uint32_t TakeoverPeekU32(uint32_t offset) { return PeekU32(TakeoverHostBase() + offset); }

uint8_t TakeoverPeekU8(uint32_t offset) {
  // value starts at 0, so a read that fails returns 0; SafeRead's result is not checked.
  uint8_t value = 0;
  SafeRead(&value, TakeoverHostBase() + offset, sizeof value);
  return value;
}

bool TakeoverWrite(uint32_t offset, const void* bytes, size_t n) {
  return GuardedWrite(TakeoverHostBase() + offset, bytes, n);
}

// Fighter blocks follow each other at kPlayerBlockSize; fighter 1's first word is at
// kGamePlayerBlocks + kPlayerBlockSize.
uint32_t FighterFirstWord(int fighter) { return TakeoverPeekU32(kGamePlayerBlocks + kPlayerBlockSize * fighter); }

bool ReplayPlaying() {
  const uint32_t manager = TakeoverPeekU32(kGameRecorderPtr);
  // A zero manager pointer means no replay. The mode is read at the manager's own address, not
  // through the host base.
  return manager != 0 && PeekU32(manager + kRecorderMode) == kReplayPlayingState;
}

int32_t CurrentReplayFrame() {
  const uint32_t reader = ReplayReader.load();
  // With no reader seen yet, or after a reset, the frame is 0.
  return reader == 0 ? 0 : static_cast<int32_t>(PeekU32(reader + kReaderFrame));
}

int32_t CatchUpTargetFrame() { return CheckpointFrame.load(); }

bool RoundOver() {
  for (const uint32_t life : kFighterLives) {
    // Life is the low 16 bits taken as signed, so 0xFFFF counts as -1 and ends the round. Any
    // fighter at 0 or below ends it before the round byte is read.
    if (static_cast<int16_t>(TakeoverPeekU32(life) & 0xFFFF) <= 0) return true;
  }
  return TakeoverPeekU8(kGameRoundByte) == 0;
}

bool CatchUpRunning() {
  // A target set while a restart is pending or in progress does not count yet.
  return CatchUpTarget.load() >= 0 && RestartPending.load() == 0 && RestartInProgress.load() == 0;
}

void ResetTakeoverState() {
  // The settings go back to their value-initialised defaults.
  Takeover = {};
  TakeoverActive.store(0);
  TakeoverPlayer.store(kNobody);
  CheckpointFrame.store(kNoFrame);
  ChosenPlayer.store(0);
  CatchUpTarget.store(kNoTarget);
  // Every value listed here starts at 0. For Faces.cueState that is kCueNone, and for
  // ChoiceEventPending it is kChoiceEventNone. Values with other start values (kNobody, kNoTarget,
  // kNoFrame, -1) are stored one by one around the loop.
  for (auto* flag : {&RestartPending, &RestartInProgress, &GiveBackAfterCatchUp, &ResumeAfterReturn, &ChoiceOpen,
                     &ChoiceInputWaiting, &TakeHeld, &ConfirmHeld, &BackSeen, &RoundEndRemembered, &TakenEvent,
                     &CheckpointRequested, &InstantReturnRequested, &StageResetRequested, &ReturnResult, &ReturnBarred,
                     &CheckpointReady, &ChoiceEventPending, &ReplayReader, &PromptObject, &Faces.wanted,
                     &Faces.cueState, &Faces.loaded, &Faces.found[0], &Faces.found[1], &Header.read})
    flag->store(0);
  ChoicePlayer.store(0);
  LastActivePad.store(-1);
  RestartFrame.store(kNoFrame);
  RestartTick.store(0);
  PromptTick.store(0);
  CheckpointReadyFrame.store(0);
}

}  // namespace vesk::rollback
