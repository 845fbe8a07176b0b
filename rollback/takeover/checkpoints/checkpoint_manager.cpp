/*
 * Runs once per fight step from CheckpointManager. Each step it advances CheckpointStep and spends
 * one step of post-rebuild adoption, then checks through FightHolds that a replay fight is
 * playing; if not, FightLost may drop the checkpoint and answers any pending requests. When reader
 * and recorder agree on the frame, KeepValid drops a checkpoint the replay has left, and then one
 * pending request is served. A checkpoint request waits out stage sequences and frame 0 before
 * SetCheckpoint captures, and an instant-return request goes to AnswerReturn. With no request, the
 * step hash for the frame's distance from the point is recorded.
 */
#include "rollback/takeover/checkpoints/checkpoint_manager.h"

#include <cstring>

#include "common/host/host_address.h"
#include "rollback/diagnostics/log.h"
#include "rollback/loop/state/host_view.h"
#include "rollback/memory/host_memory.h"
#include "rollback/photo/photo_layout.h"
#include "rollback/photo/photo_ring.h"
#include "rollback/takeover/checkpoints/checkpoint_capture.h"
#include "rollback/takeover/checkpoints/checkpoint_return.h"
#include "rollback/takeover/checkpoints/checkpoint_tables.h"
#include "rollback/takeover/checkpoints/return_repairs.h"
#include "rollback/takeover/control/takeover_state.h"
#include "rollback/takeover/takeover_sites.h"

namespace vesk::rollback {
namespace {

// The reader handed in and the recorder found through kGameRecorderPtr; KeepValid compares both
// with the checkpoint layout's to tell one replay from another.
struct Fight {
  uint32_t reader;
  uint32_t manager;
};

// A replay fight read by reader; its manager in *fight.
bool FightHolds(uint32_t reader, Fight* fight) {
  // A zero reader or no replay means no fight; the mode must be the online one and the recorder's
  // reader word must point back at this reader, so a reader of another replay is not taken.
  if (reader == 0 || !ReplayPlaying()) return false;
  if (TakeoverPeekU32(kGameMode) != kOnlineGameMode) return false;
  const uint32_t manager = TakeoverPeekU32(kGameRecorderPtr);
  if (PeekU32(HostPointer(manager) + kRecorderReader) != reader) return false;
  *fight = {reader, manager};
  return true;
}

// Besides dropping the checkpoint, bars returns until the next SetCheckpoint clears ReturnBarred.
void AbandonAndBar() {
  AbandonCheckpoint();
  ReturnBarred.store(1);
}

// Another fight, the replay gone back, or (unless rounds are banked) the round over or
// a new round: the checkpoint no longer describes where the replay is.
void KeepValid(const Fight& fight, uint32_t frame) {
  if (CheckpointReady.load() == 0) return;
  const PhotoLayout& layout = Layout(LayoutSide::Checkpoint);
  if (fight.reader != layout.reader || fight.manager != layout.manager) {
    LogLine("Reprise : point de controle abandonne (autre replay).", false);
    AbandonCheckpoint();
  } else if (frame < PreviousFrame) {
    // PreviousFrame is the frame of the last step that got this far, and ReturnToCheckpoint sets
    // it to the point's frame, so only a replay restarted or sought backwards lands here.
    LogLine("Reprise : point de controle abandonne (le replay est revenu en arriere).", false);
    AbandonCheckpoint();
  } else if (RoundsBanked.load() == 0 &&
             (TakeoverPeekU8(kGameRoundByte) > CheckpointRoundByte() || RoundOver())) {
    // With no rounds banked, a round byte above the one at the point or a finished round ends the
    // checkpoint and bars returns; banked rounds keep it across rounds.
    LogLine("Reprise : point de controle abandonne (fin du round ou round suivant).", false);
    AbandonAndBar();
  }
}

void AnswerReturn() {
  // A return is tried only with a checkpoint held; the result word answers the request either way,
  // and ReturnCount counts only returns made.
  const bool done = CheckpointReady.load() != 0 && ReturnToCheckpoint();
  if (done) ReturnCount.fetch_add(1);
  ReturnResult.store(done ? kReturnDone : kReturnImpossible);
}

void SetCheckpoint(const Fight& fight, uint32_t frame) {
  // Clearing the bar first lets a new checkpoint lift a bar set at a round's end; SceneRebuilt is
  // reset because a rebuild for the old point says nothing of the new one.
  ReturnBarred.store(0);
  // The build discards the held checkpoint first.
  CheckpointReady.store(0);
  SceneRebuilt = 0;
  // A reason string means the layout could not be built and no checkpoint is held; if the round is
  // also over, returns are barred.
  if (const char* reason = BuildCheckpointLayout(fight.reader, fight.manager)) {
    TraceShort("Reprise : pas de point de controle (%s).", reason);
    if (RoundOver()) ReturnBarred.store(1);
    return;
  }
  CheckpointReadyFrame.store(static_cast<int32_t>(frame));
  CheckpointReady.store(1);
  CheckpointCount.fetch_add(1);
  CaptureStageObjects();
  CaptureCheckpointHeap();
  CaptureStageHeapHeaders();
  CaptureTankNodes();
  // Step 0's hash is taken right after the captures, so hash k describes the state k frames after
  // the point.
  HashCheckpointStep(0);
  CaptureStreamedList();
  CheckpointZone = CheckpointCurrentZone();
  TraceShort("Reprise : point de controle a l'image %lu.", static_cast<unsigned long>(frame));
}

// The fight is gone or not a replay fight.
void FightLost(uint32_t reader) {
  // Outside online mode a held checkpoint is dropped and returns barred, unless rounds are banked
  // and the same reader as at the point is back; still in online mode without a replay fight, it
  // is kept.
  if (CheckpointReady.load() != 0 && TakeoverPeekU32(kGameMode) != kOnlineGameMode &&
      !(RoundsBanked.load() != 0 && reader != 0 && reader == Layout(LayoutSide::Checkpoint).reader)) {
    LogLine("Reprise : point de controle abandonne (plus en combat).", false);
    AbandonAndBar();
  }
  // Without a fight no request can be served: an instant return is answered impossible and a
  // checkpoint request dropped.
  if (InstantReturnRequested.exchange(0) != 0) ReturnResult.store(kReturnImpossible);
  CheckpointRequested.store(0);
}

// For a while after a scene rebuild the host may still recreate stage objects.
void KeepAdopting() {
  if (AdoptCountdown == 0) return;
  AdoptRecreatedComponents();
  // The countdown stops early once adoption has found every recreated record; e.g. 3 with the mask
  // still non-zero becomes 2.
  AdoptCountdown = RebuiltMask != 0 ? AdoptCountdown - 1 : 0;
}

}  // namespace

void CheckpointManager(uint32_t reader) {
  // Advanced on every call, before any early return, so streamed entries can be aged by step in
  // CountFreshObjects.
  ++CheckpointStep;
  KeepAdopting();
  Fight fight{};
  if (!FightHolds(reader, &fight)) {
    FightLost(reader);
    return;
  }
  const uint32_t frame = PeekU32(HostPointer(reader) + kReaderFrame);
  // Until the recorder has reached the reader's frame nothing else runs this step, not even the
  // validity checks.
  if (PeekU32(HostPointer(fight.manager) + kRecorderFrame) != frame) return;
  KeepValid(fight, frame);
  PreviousFrame = frame;
  // The request stays pending, unconsumed, during a stage sequence or at frame 0, and meanwhile
  // blocks returns and hashing.
  if (CheckpointRequested.load() != 0 && (StageSequenceRunning() || frame == 0)) return;
  if (CheckpointRequested.exchange(0) == 0) {
    if (InstantReturnRequested.exchange(0) != 0) {
      AnswerReturn();
    } else if (CheckpointReady.load() != 0) {
      const auto ready = static_cast<uint32_t>(CheckpointReadyFrame.load());
      // Hashes go by distance from the point: with the point at frame 100, frame 103 hashes step
      // 3, recorded only if it is the next step due.
      if (frame > ready) HashCheckpointStep(frame - ready);
    }
    return;
  }
  SetCheckpoint(fight, frame);
}

// Leaves ReturnBarred as it is; AbandonAndBar adds the bar.
void AbandonCheckpoint() {
  if (CheckpointReady.load() == 0) return;
  ResetCheckpointLayout();
  CheckpointReady.store(0);
  SceneRebuilt = 0;
}

}  // namespace vesk::rollback
