/*
 * Decides and makes the instant return. After refusing during a stage sequence, Decide scans the
 * checkpoint's records against the live host. It looks for streamed objects made since the point,
 * heap objects freed or retyped, records whose serialized bytes changed, watched words, the
 * breakable object, the tank and the zone. From that scan it refuses with a reason, restores in
 * place, or asks for a scene rebuild, which RebuildForReturn performs before the layout rows are
 * written. Once the rows are restored and read back, the records are streamed back into their
 * objects, and after a rebuild the adoption of recreated objects is armed through RebuiltMask and
 * AdoptCountdown.
 */
#include "rollback/takeover/checkpoints/checkpoint_return.h"

#include <cstring>
#include <iterator>

#include "common/host/host_address.h"
#include "rollback/diagnostics/log.h"
#include "rollback/memory/host_memory.h"
#include "rollback/objects/tracking/recent_objects.h"
#include "rollback/photo/photo_layout.h"
#include "rollback/photo/photo_ring.h"
#include "rollback/takeover/checkpoints/checkpoint_capture.h"
#include "rollback/takeover/checkpoints/checkpoint_manager.h"
#include "rollback/takeover/checkpoints/checkpoint_tables.h"
#include "rollback/takeover/checkpoints/return_checks.h"
#include "rollback/takeover/checkpoints/return_repairs.h"
#include "rollback/takeover/checkpoints/return_sites.h"
#include "rollback/takeover/checkpoints/scene_rebuild.h"
#include "rollback/takeover/control/takeover_state.h"

namespace vesk::rollback {
namespace {

// What one return found before deciding.
struct ReturnScan {
  // One flag per record index, set by FindChangedRecords and read by the same index in
  // CheckWatchedFields, CheckBreakable, CheckChangedTank and RestoreChangedCopies.
  uint8_t changed[kStageObjectRecords];
  uint32_t changedCount;
  uint32_t fresh;  // streamed objects made since the point
  uint32_t destroyed;
  // Freed heap objects above kLargeObjectBytes; they are also counted in destroyed, so destroyed
  // == largeFreed means only large objects were freed and none retyped.
  uint32_t largeFreed;
  bool reset;
  bool zoneChanged;
  uint32_t zone;
  bool rebuildStageChanged;  // a changed record of GameRebuildStageClass
  bool rebuildStage;         // some record of GameRebuildStageClass
  // The reasons for a rebuild: bench, tank and breakable each mark a known object whose change a
  // rebuild can undo.
  bool bench;
  bool tank;
  bool breakable;
  const char* refusal;
};

// Stores the reason and returns false, so a check can refuse in a single return statement.
bool Refused(ReturnScan& scan, const char* reason) {
  scan.refusal = reason;
  return false;
}

bool InStreamedList(uint32_t handle) {
  for (uint32_t i = 0; i < CheckpointParts.streamedCount; ++i) {
    if (CheckpointParts.streamedList[i] == handle) return true;
  }
  return false;
}

// An entry counts while within kNewObjectSteps of the current step and absent from the list at the
// point: one stamped at step 40 counts up to CheckpointStep 40 + kNewObjectSteps.
uint32_t CountFreshObjects() {
  uint32_t fresh = 0;
  for (const CheckpointStreamedEntry& entry : CheckpointStreamedObjects) {
    if (entry.object != 0 && entry.step + kNewObjectSteps >= CheckpointStep && !InStreamedList(entry.object)) ++fresh;
  }
  return fresh;
}

// The record's object serializes to other bytes than at the point.
bool RecordChanged(const StageObjectRecord& record) {
  uint32_t stream = 0;
  // The buffer is zeroed before the object streams into it; a stream that cannot be opened or
  // written counts as unchanged, and a changed record has another length or other bytes than
  // record.data.
  std::memset(CheckpointStreamBuffer(), 0, kCheckpointStreamBytes);
  if (!OpenCheckpointStream(kCheckpointStreamBytes, &stream) ||
      !TakeoverObjectStreamOut(record.object, record.table, stream))
    return false;
  const uint32_t written = CheckpointStreamPosition();
  return written != record.size || std::memcmp(CheckpointStreamBuffer(), record.data, written) != 0;
}

void FindChangedRecords(ReturnScan& scan) {
  for (uint32_t i = 0; i < CheckpointParts.recordCount; ++i) {
    const StageObjectRecord& record = CheckpointParts.records[i];
    // Only records whose handle still gives the same object and table are compared, so a moved
    // record is never marked changed.
    if (!RecordUnmoved(record) || !RecordChanged(record)) continue;
    scan.changed[i] = 1;
    ++scan.changedCount;
    if (RecordOfClass(record, kGameRebuildStageClass)) scan.rebuildStageChanged = true;
  }
}

bool AnyRecordOfClass(uint32_t classOffset) {
  for (uint32_t i = 0; i < CheckpointParts.recordCount; ++i) {
    if (RecordOfClass(CheckpointParts.records[i], classOffset)) return true;
  }
  return false;
}

// A watched word moved: the bench standing at the point with nothing else made or
// retyped, or the tank while it is ready, is rebuilt; anything else refuses.
bool WatchedWordMoved(ReturnScan& scan, const WatchedField& field, uint32_t previous) {
  // Calm means no zone change and no stage reset. The bench passes only with its word 1 at the
  // point, nothing fresh and every destroyed object a large freed one; the tank passes when
  // TankReady holds.
  const bool calm = !scan.zoneChanged && !scan.reset;
  if (field.table == kGameBenchClass && field.first == kBenchWord && previous == 1 && scan.fresh == 0 &&
      scan.destroyed == scan.largeFreed && calm) {
    scan.bench = true;
    return true;
  }
  if (field.table == kGameTankClass && field.first == kTankWatchedWord && calm && TankReady()) {
    scan.tank = true;
    return true;
  }
  return Refused(scan, "champ surveille modifie");
}

bool CheckWatchedFields(ReturnScan& scan) {
  // For each watched field, every changed record of its class and every copy of that object long
  // enough for the field, each word in [first, end) is compared live; an unreadable word is
  // skipped, and the first moved word WatchedWordMoved rejects refuses.
  for (const WatchedField& field : kWatchedFields) {
    for (uint32_t i = 0; i < CheckpointParts.recordCount; ++i) {
      const StageObjectRecord& record = CheckpointParts.records[i];
      if (scan.changed[i] == 0 || !RecordOfClass(record, field.table)) continue;
      for (uint32_t c = 0; c < CheckpointParts.copyCount; ++c) {
        const RawObjectCopy& copy = CheckpointParts.copies[c];
        if (copy.object != record.object || copy.size < field.end) continue;
        for (uint32_t offset = field.first; offset < field.end; offset += sizeof(uint32_t)) {
          uint32_t live = 0;
          const uint32_t previous = CopyWord(copy, offset);
          if (ReadHostWord(record.object + offset, &live) && live != previous &&
              !WatchedWordMoved(scan, field, previous))
            return false;
        }
      }
    }
  }
  return true;
}

bool CheckBreakable(ReturnScan& scan) {
  for (uint32_t i = 0; i < CheckpointParts.recordCount; ++i) {
    if (scan.changed[i] == 0 || !RecordOfClass(CheckpointParts.records[i], kGameBreakableClass)) continue;
    // Only the first changed breakable record is judged: with nothing fresh, only large objects
    // freed, zone and reset calm and the live object intact it gives the breakable reason;
    // otherwise it refuses.
    if (scan.fresh == 0 && scan.destroyed == scan.largeFreed && !scan.zoneChanged && !scan.reset &&
        BreakableIntact(true)) {
      scan.breakable = true;
      return true;
    }
    return Refused(scan, "objet cassable modifie");
  }
  return true;
}

// After a null result *copy holds null if any record of the class was tried, else its earlier
// value.
const StageObjectRecord* FirstRecordWithCopy(uint32_t classOffset, uint32_t bytes, const RawObjectCopy** copy) {
  for (uint32_t i = 0; i < CheckpointParts.recordCount; ++i) {
    const StageObjectRecord& record = CheckpointParts.records[i];
    if (!RecordOfClass(record, classOffset)) continue;
    *copy = FirstCopyOf(record.object, bytes);
    if (*copy != nullptr) return &record;
  }
  return nullptr;
}

// A second return to a point whose scene was rebuilt finds its reasons again.
bool RecheckRebuiltScene(ReturnScan& scan) {
  // With SceneRebuilt set the changed flags were not gathered, so the reasons come from the
  // copies. A breakable intact at the point must still be intact live, or the rebuild flag is
  // dropped and the return refused. Otherwise a bench word of 1, or a tank with a target that is
  // ready, gives the reason.
  if (BreakableIntact(false)) {
    if (!BreakableIntact(true)) {
      SceneRebuilt = 0;
      return Refused(scan, "objet cassable casse depuis la reconstruction");
    }
    scan.breakable = true;
    return true;
  }
  const RawObjectCopy* copy = nullptr;
  if (FirstRecordWithCopy(kGameBenchClass, kBenchCopyBytes, &copy) != nullptr && CopyWord(*copy, kBenchWord) == 1)
    scan.bench = true;
  if (FirstRecordWithCopy(kGameTankClass, kTankTargetCheckBytes, &copy) != nullptr &&
      CopyWord(*copy, kTankTarget) != kTankNoTarget && TankReady())
    scan.tank = true;
  return true;
}

bool CheckChangedTank(ReturnScan& scan) {
  for (uint32_t i = 0; i < CheckpointParts.recordCount; ++i) {
    if (scan.changed[i] == 0 || !RecordOfClass(CheckpointParts.records[i], kGameTankClass)) continue;
    // The first changed tank record decides: ready gives the tank reason, not ready refuses;
    // changes to no tank pass.
    if (!TankReady()) return Refused(scan, "reservoir pas pret");
    scan.tank = true;
    return true;
  }
  return true;
}

bool Contains(const uint32_t* values, size_t count, uint32_t value) {
  for (size_t i = 0; i < count; ++i) {
    if (values[i] == value) return true;
  }
  return false;
}

// The tank gone (state 5 or 6) since a point where it stood.
bool TankGone() {
  for (uint32_t i = 0; i < CheckpointParts.recordCount; ++i) {
    const StageObjectRecord& record = CheckpointParts.records[i];
    if (!RecordOfClass(record, kGameTankClass)) continue;
    for (uint32_t c = 0; c < CheckpointParts.copyCount; ++c) {
      const RawObjectCopy& copy = CheckpointParts.copies[c];
      if (copy.object != record.object || copy.size < kTankStateCopyBytes) continue;
      uint32_t live = 0;
      // Gone means the tank's state at the point lay below the first gone state and its live state
      // is one of kTankGoneStates.
      ReadHostWord(record.object + kTankState, &live);
      if (CopyWord(copy, kTankState) < kTankGoneStates[0] &&
          Contains(kTankGoneStates, std::size(kTankGoneStates), live))
        return true;
    }
  }
  return false;
}

// Steps up to the scene decision; false (with scan.refusal) to refuse.
bool Decide(ReturnScan& scan, bool* sceneRebuild) {
  // After a rebuild these counts and flags are not gathered and stay zero, since SceneRebuilt
  // alone forces another rebuild below.
  if (!SceneRebuilt) {
    scan.fresh = CountFreshObjects();
    scan.destroyed = CountDestroyedObjects(&scan.largeFreed);
    FindChangedRecords(scan);
  }
  scan.zone = CheckpointCurrentZone();
  // Only when the point's zone is below kRebuildZones can a zone change be seen.
  scan.zoneChanged = CheckpointZone < kRebuildZones && scan.zone != CheckpointZone;
  scan.rebuildStage = AnyRecordOfClass(kGameRebuildStageClass);
  const bool someChanged = scan.changedCount > 0;
  // These checks also set the bench and breakable reasons (and the tank reason), which the later
  // steps depend on.
  if (someChanged && (!CheckWatchedFields(scan) || !CheckBreakable(scan))) return false;
  if (SceneRebuilt && !scan.rebuildStage && !RecheckRebuiltScene(scan)) return false;
  // A change with no other reason falls to the tank check, which refuses only a changed tank that
  // is not ready; changes elsewhere pass and are restored without a rebuild.
  if (!scan.tank && someChanged && !scan.zoneChanged && !scan.reset && !scan.rebuildStage && !scan.breakable &&
      !scan.bench && !CheckChangedTank(scan))
    return false;
  if (scan.tank && TankGone()) {
    SceneRebuilt = 0;
    return Refused(scan, "reservoir detruit");
  }
  // A rebuild follows a reset, an earlier rebuild, any fresh or destroyed object, a zone change,
  // or a change with a rebuild-stage or rebuild reason; e.g. one destroyed object with no
  // rebuild-stage record and no reason refuses, while with a rebuild-stage record it rebuilds.
  const bool rebuild = scan.bench || scan.tank || scan.breakable;
  *sceneRebuild = scan.reset || SceneRebuilt || scan.fresh > 0 || scan.destroyed > 0 || scan.zoneChanged ||
                  (someChanged && (scan.rebuildStageChanged || rebuild));
  if (!*sceneRebuild) return true;
  if (!scan.rebuildStage && !rebuild) {
    SceneRebuilt = 0;
    return Refused(scan, "reconstruction sans raison");
  }
  // Even with a reason, a zone change is refused unless a rebuild-stage record is held.
  if (scan.zoneChanged && !scan.rebuildStage) return Refused(scan, "zone changee");
  return true;
}

// The object of the last tank record, 0 without one.
uint32_t LastTankObject() {
  uint32_t tank = 0;
  for (uint32_t i = 0; i < CheckpointParts.recordCount; ++i) {
    if (RecordOfClass(CheckpointParts.records[i], kGameTankClass)) tank = CheckpointParts.records[i].object;
  }
  return tank;
}

// Physics objects the rebuild made anew are left as the host made them.
void ExcludeMovedPhysics() {
  // For each physics row, its first two guards within guardCount are read live; a guard unreadable
  // or unlike its captured bytes excludes the row from the restore and the read-back.
  const PhotoLayout& layout = Layout(LayoutSide::Checkpoint);
  for (uint32_t p = 0; p < layout.physicsRowCount; ++p) {
    const PhysicsRow& row = layout.physicsRows[p];
    for (uint32_t g = row.firstGuard; g < row.firstGuard + 2 && g < layout.guardCount; ++g) {
      const PhotoGuard& guard = layout.guards[g];
      uint8_t bytes[kGuardBytes] = {};
      if (!SafeRead(bytes, HostPointer(guard.address), guard.size) || std::memcmp(bytes, guard.bytes, guard.size) != 0)
        SetCheckpointRowExcluded(row.row, true);
    }
  }
}

bool RebuildForReturn(const ReturnScan& scan) {
  const uint32_t tank = scan.tank ? LastTankObject() : 0;
  // The point's zone when it is rebuildable, else the current one.
  const uint32_t zone = CheckpointZone < kRebuildZones ? CheckpointZone : scan.zone;
  if (!RebuildScene(zone)) return false;
  ExcludeMovedPhysics();
  // A tank whose transitions cannot be replayed is still restored; the return goes on and only a
  // line is logged.
  if (tank != 0 && !ReplayTankTransitions(tank))
    LogLine("Reprise : le reservoir n'a pas retrouve son etat, il est restaure sans ses transitions.", false);
  // Set only after a rebuild succeeds; every later return to this checkpoint rebuilds again.
  SceneRebuilt = 1;
  return true;
}

// Every row not excluded holds the checkpoint's bytes.
bool RowsReadBack() {
  const PhotoLayout& layout = Layout(LayoutSide::Checkpoint);
  uint8_t* work = CheckpointWorkArea();
  // No work area or a failed snapshot counts as not read back.
  if (work == nullptr || !SnapshotCheckpointRanges(work)) return false;
  for (uint32_t i = 0; i < layout.rangeCount; ++i) {
    const PhotoRange& row = layout.ranges[i];
    if (layout.excluded[i] == 0 && std::memcmp(work + row.offset, CheckpointData() + row.offset, row.size) != 0)
      return false;
  }
  return true;
}

void StreamRecordsBack() {
  for (uint32_t i = 0; i < CheckpointParts.recordCount; ++i) {
    const StageObjectRecord& record = CheckpointParts.records[i];
    // Only records whose object, table and heap header are as at the point are streamed back; the
    // others are left alone.
    if (RecordUnmoved(record) && RecordHeaderUnchanged(record)) StreamRecordInto(record, record.object);
  }
}

void ResetTankCollisions() {
  for (uint32_t i = 0; i < CheckpointParts.recordCount; ++i) {
    const StageObjectRecord& record = CheckpointParts.records[i];
    // Each tank record still holding its object gets a collision reset and its node flags restored
    // after the rows are written.
    if (!RecordOfClass(record, kGameTankClass) || !RecordObjectHeld(record)) continue;
    CallTank(kGameTankCollisionReset, record.object);
    RestoreTankNodeFlags();
  }
}

bool Refuse(const char* reason) {
  TraceShort("Reprise : retour instantane refuse (%s).", reason);
  return false;
}

}  // namespace

bool ReturnToCheckpoint() {
  // A stage sequence refuses before any scan and drops a pending stage reset too.
  if (StageSequenceRunning()) {
    StageResetRequested.store(0);
    return Refuse("sequence de decor");
  }
  ReturnScan scan{};
  // The reset request is taken here whether or not the return is made.
  scan.reset = StageResetRequested.exchange(0) != 0;
  bool sceneRebuild = false;
  if (!Decide(scan, &sceneRebuild)) return Refuse(scan.refusal);
  // Exclusions from an earlier return are cleared before the guard check and the rebuild add new
  // ones.
  for (uint32_t row = 0; row < kMaxPhotoRanges; ++row) SetCheckpointRowExcluded(row, false);
  if (const char* reason = CheckpointGuardCheck(sceneRebuild)) return Refuse(reason);
  if (sceneRebuild && !RebuildForReturn(scan)) return Refuse("reconstruction du decor");
  // A write that fails or does not read back leaves the host partly restored, so the checkpoint is
  // dropped rather than kept as on a refusal.
  if (!RestoreCheckpointRanges(CheckpointData()) || !RowsReadBack()) {
    LogLine("Reprise : point de controle abandonne (ecriture du retour).", false);
    ReturnObject = 0;
    AbandonCheckpoint();
    return false;
  }
  // Back to the point's frame so KeepValid does not take the return for the replay going back.
  PreviousFrame = static_cast<uint32_t>(CheckpointReadyFrame.load());
  // Stable heap words are restored except after a rebuild made without the tank reason.
  if (!sceneRebuild || scan.tank) RestoreStableHeapWords();
  StreamRecordsBack();
  if (sceneRebuild) {
    // Adoption starts now and continues through KeepAdopting for up to kAdoptSteps steps while
    // recreated records remain to be found.
    RebuiltMask = RebuiltRecords();
    if (RebuiltMask != 0) AdoptRecreatedComponents();
    AdoptCountdown = RebuiltMask != 0 ? kAdoptSteps : 0;
    if (scan.tank) ResetTankCollisions();
  }
  ReturnObject = 0;
  ResetSceneFlags();
  // The changed flags go to RestoreChangedCopies only when no rebuild was made.
  if (!sceneRebuild && scan.changedCount > 0) RestoreChangedCopies(scan.changed);
  TraceShort("Reprise : retour instantane%s.", sceneRebuild ? " (decor reconstruit)" : "");
  return true;
}

}  // namespace vesk::rollback
