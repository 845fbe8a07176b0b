/*
 * Arms a rollback phase. PreparePhotos reseeds the effect generators while Core.reseeded is unset,
 * builds the photo layout and stage rows, arms the clock and prepares the photo ring. It then
 * copies the scanned heap objects into the pool, saves the stage blocks, resets the per-phase
 * counters and takes the first photo. If the layout or the ring fails, it logs the reason and
 * returns before ArmPhase runs. The armed message is logged once per Core.phaseLogAllowed.
 */
#include "rollback/phase/arming/prepare_photos.h"

#include <windows.h>

#include "common/memory/guarded.h"
#include "rollback/diagnostics/log.h"
#include "rollback/frame/settings.h"
#include "rollback/frame/shared_state.h"
#include "rollback/frame/stage_classes.h"
#include "rollback/loop/decision/predicates.h"
#include "rollback/loop/state/host_view.h"
#include "rollback/loop/state/loop_state.h"
#include "rollback/memory/host_memory.h"
#include "rollback/objects/heap/heap_scan.h"
#include "rollback/phase/arming/effect_seeds.h"
#include "rollback/phase/step/phase_state.h"
#include "rollback/phase/step/slot_stores.h"
#include "rollback/phase/arming/stage_rows.h"
#include "rollback/photo/photo_layout.h"
#include "rollback/photo/photo_ring.h"
#include "rollback/physics/physics_layout.h"
#include "rollback/scene/scene_state.h"
#include "rollback/stage/objects/stage_object.h"
#include "rollback/stage/recognition/stage_class.h"
#include "rollback/stage/sequences/scene_ring.h"
#include "rollback/stage/stores/pose_store.h"

namespace vesk::rollback {
namespace {

constexpr float kFramesPerSecond = 60.0f;

void WriteClock(float seconds) {
  const uintptr_t base = GetHostBase();
  GuardedWrite(base + kGameClockA, &seconds, sizeof seconds);
  GuardedWrite(base + kGameClockCopy, &seconds, sizeof seconds);
}

void ArmClock(uint32_t stageClass, uint32_t frame) {
  ClockBaseFrame = frame;
  ClockBaseTime = PeekHostF32(kGameClockA);
  const bool clockStage = stageClass == kHautFlowClass || stageClass == kSecondClockStage;
  ImageClockArmed = HorlogeImage != 0 && clockStage ? 1 : 0;
  // With HorlogeImageMode2, the clock is rewritten from the frame count (frame 600 gives 10
  // seconds). Otherwise it is rewritten with the value just read.
  if (ImageClockArmed != 0) WriteClock(ArmingClock(HorlogeImageMode2 != 0, frame, ClockBaseTime));
}

// The scan may have run ahead in the netcode step; it is finished here, consumed, and
// every object's bytes go to the pool.
void TakeHeapObjects() {
  if (!EnsureObjectPool()) return;
  AcquireSRWLockExclusive(&HeapScanLock);
  // A scan that never started in the netcode step is started here and run without limit, so every
  // record is present below.
  if (!HeapObjects().started) StartHeapObjectScan();
  ContinueHeapObjectScan(kUnlimitedScan);
  ForgetHeapObjectScan();
  const HeapObjectScan& scan = HeapObjects();
  for (uint32_t i = 0; i < scan.count; ++i)
    SafeRead(ObjectPool() + scan.records[i].poolOffset, scan.records[i].address, scan.records[i].size);
  ReleaseSRWLockExclusive(&HeapScanLock);
}

void TakeStageBlocks(uint32_t stageClass, uint32_t frame) {
  StageBlockKept = FindStageObjectBlock();
  if (StageBlockKept) SaveStageObjectBlock(frame);
  BuildPhysicsSceneLayout();
  FindStreamedObjectBlocks();
  // Only kSpecialStageB searches the host heaps. On other stages, entries already listed are
  // marked as not from a host heap before they are saved.
  if (stageClass == kSpecialStageB) {
    FindStageDataBlocks();
  } else {
    for (uint32_t i = 0; i < StageDataBlockCount; ++i) StageDataBlocks[i].hostHeap = 0;
  }
  SaveStageDataBlocks(frame);
}

// A barrier event before the arming keeps prediction off until its settle window ends.
void CarryPendingBarrier(uint32_t frame) {
  if (!Core.barrierPending) return;
  const uint32_t end = Core.pendingBarrierFrame + SettleWindow();
  // Example: a barrier at frame 100 with a settle window of 30 gives end 130. Arming at 120 sets
  // RollbackBarrier to 130, while arming at 130 or later carries nothing.
  if (frame >= end) return;
  RollbackBarrier = end;
  if (FinApresBascule == 0) return;
  Core.window = {};
  Core.window.open = true;
  Core.window.startFrame = frame;
  Core.window.reason = kReasonSceneEvent;
  Core.window.lastActiveFrame = frame;
}

void ArmPhase(uint32_t frame) {
  // The previous phase's state is cleared first, because CarryPendingBarrier may set
  // RollbackBarrier and reopen the window afterwards.
  RollbackBarrier = 0;
  OfflineSafeFrame = 0;
  EventPassed.exchange(0);
  Core.window.open = false;
  CarryPendingBarrier(frame);
  PhaseArmed.store(1);
  PhaseStartFrame = frame;
  Core.expectedNext = frame + 1;
  NextFrame = frame + 1;
  LastCheckedFrame = LastConfirmedDone = CurrentFrame = frame;
  Resimulating = 0;
  RestoreScheduled = 0;
  // Inside a carried barrier with no phase active, the next frame is marked offline-safe.
  if (frame + 1 <= RollbackBarrier && PhaseActive.load() == 0) OfflineSafeFrame = frame + 1;
  KoBlockArmed.exchange(0);
  KoBlockCount.exchange(0);
  StepPredicted.exchange(0);
  EventWithheld.exchange(0);
  FirstBlockedKoFrame.store(0);
  FirstWithheldEventFrame.store(0);
}

void TakeFirstPhoto(uint32_t frame) {
  CapturePhoto(frame);
  CaptureSideRecords(frame, false);
  uint32_t nodes[kMaxSceneEvents];
  SaveSceneEventList(frame, nodes, ListSceneEvents(nodes));
}

}  // namespace

float ArmingClock(bool fromFightStart, uint32_t frame, float clockNow) {
  return fromFightStart ? static_cast<float>(frame) / kFramesPerSecond : clockNow;
}

void PreparePhotos(uint32_t reader, uint32_t manager, uint32_t frame) {
  if (!Core.reseeded) {
    Core.reseeded = true;
    ReseedEffectGenerators(frame);
  }
  LastOffSpeedFrame = 0;
  const char* reason = nullptr;
  if (!PreparePhotoLayout(reader, manager, frame, &reason)) {
    LogPrintf("Photos non preparees a l'image %u : %s", frame, reason);
    return;
  }
  const uint32_t stageClass = StageClassOffset();
  PoseControllerCount = 0;
  AddStageRows(stageClass);
  ArmClock(stageClass, frame);
  if (!PreparePhotoRing()) {
    LogPrintf("Photos non preparees a l'image %u : anneau de %u octets par photo impossible", frame,
              Layout(LayoutSide::Photo).slotSize);
    return;
  }
  TakeHeapObjects();
  TakeStageBlocks(stageClass, frame);
  ArmPhase(frame);
  TakeFirstPhoto(frame);
  if (!Core.phaseLogAllowed) return;
  Core.phaseLogAllowed = false;
  LogPrintf("Phase de rollback armee a l'image %u : %u plages, %u octets par photo, zone %X", frame,
            Layout(LayoutSide::Photo).rangeCount, Layout(LayoutSide::Photo).slotSize, stageClass);
}

}  // namespace vesk::rollback
