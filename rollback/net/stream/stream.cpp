/*
 * Carries a spectator stream out of the host's stream object while rollback runs.
 * SpectatorStreamWrite wraps the host's record write, putting back a kept camera on rewritten
 * frames. SpectatorStreamCapture copies each recorded frame's slot, sync block and zone into
 * SpectatorRing, indexed by frame. SpectatorStreamStep replaces the host step: it copies ring
 * records up to StreamEnd, the last confirmed and checked frame, into the host's current slot in
 * batches and calls the host's send for each. The zone hooks keep zone changes of predicted frames
 * out of the stream when sending and correct the zone switch when receiving.
 */
#include "rollback/net/stream/stream.h"

#include <cstring>

#include "common/memory/guarded.h"
#include "rollback/frame/settings.h"
#include "rollback/frame/shared_state.h"
#include "rollback/loop/state/host_view.h"
#include "rollback/loop/state/loop_state.h"
#include "rollback/memory/host_memory.h"
#include "rollback/net/desync/desync.h"
#include "rollback/net/online/online_state.h"
#include "rollback/scene/scene_rows.h"
#include "rollback/scene/scene_state.h"

namespace vesk::rollback {
namespace {

using StreamFn = uint8_t(VESK_THISCALL*)(uintptr_t);
using StreamWriteFn = uint32_t(VESK_THISCALL*)(uintptr_t);
using StreamSendFn = void(VESK_THISCALL*)(uintptr_t);
using StreamArgFn = void(VESK_THISCALL*)(uintptr_t, uintptr_t);
using ZoneFn = uint32_t(VESK_CDECL*)();
using ZoneQueryFn = uint8_t(VESK_CDECL*)(uint32_t);
using ZoneFillFn = void(VESK_CDECL*)(uintptr_t, uint32_t);
using ZoneSwitchFn = void(VESK_CDECL*)(uint32_t);
using ZoneApplyFn = void(VESK_CDECL*)();

// The zones the corrections handle.
constexpr uint32_t kZoneCount = 2;

template <typename Fn>
Fn Host(uint32_t offset) {
  return HostFunction<Fn>(GetHostBase() + offset);
}

uint8_t* Field(uintptr_t self, uint32_t offset) { return reinterpret_cast<uint8_t*>(self + offset); }

uint32_t FieldU32(uintptr_t self, uint32_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, Field(self, offset), sizeof value);
  return value;
}

void SetFieldU32(uintptr_t self, uint32_t offset, uint32_t value) {
  std::memcpy(Field(self, offset), &value, sizeof value);
}

// The record slot chosen by the index field: base plus index times record size.
uint8_t* CurrentSlot(uintptr_t self) {
  return Field(self, kStreamSlots + kStreamRecordSize * FieldU32(self, kStreamSlotIndex));
}

bool SlotValid(uintptr_t self) { return FieldU32(self, kStreamSlotIndex) < kStreamSlotCount; }

bool PhaseRuns() { return PhaseActive.load() != 0; }

// Signed difference of wrapping frame counters: Distance(0xFFFFFFFF, 1) is 2, so order tests hold
// across a wrap.
int32_t Distance(uint32_t from, uint32_t to) { return static_cast<int32_t>(to - from); }

// The recorder's frame while it records in mode 1; false without one.
bool RecorderFrame(uint32_t* frame) {
  const uint32_t recorder = PeekHostU32(kGameRecorderPtr);
  // Any mode other than kRecorderReadingMode gives no frame, and the capture is skipped.
  if (recorder == 0 || PeekU32(recorder + kRecorderMode) != kRecorderReadingMode) return false;
  *frame = PeekU32(recorder + kRecorderFrame);
  return true;
}

uint32_t CurrentZone() { return Host<ZoneFn>(kGameCurrentZone)(); }

uint8_t HostStep(uintptr_t self) { return Host<StreamFn>(kHostStreamStep)(self); }

// The ring slot is the frame modulo the ring size. Its frame field tells whether it still holds
// that frame or an older one with the same index.
SpectatorRecord& Entry(uint32_t frame) { return SpectatorRing[frame % kSpectatorRingSize]; }

void FillPreviousSync(uintptr_t self, uint32_t frame) {
  // Only the frame right after the last capture fills the previous record's sync block, and only
  // once, while syncFilled is still 0.
  if (!Stream.capturedOnce || frame != Stream.lastCaptured + 1) return;
  SpectatorRecord& previous = Entry(Stream.lastCaptured);
  if (previous.frame != Stream.lastCaptured || previous.syncFilled != 0) return;
  std::memcpy(previous.record + kRecordSyncAt, Field(self, kStreamSyncBlock), kSyncBlockSize);
  previous.syncFilled = 1;
}

void TakeZone(SpectatorRecord& e) {
  const auto query = Host<ZoneQueryFn>(kGameZoneQuery);
  // If either zone query answers nonzero, the host fills a whole zone block into the record.
  // Otherwise only the zone number and zone byte are kept, and SendRecordZone rebuilds the block
  // when sending.
  if (query(0) != 0 || query(1) != 0) {
    e.zoneBlockTaken = 1;
    Host<ZoneFillFn>(kHostZoneBlockFill)(reinterpret_cast<uintptr_t>(e.record + kRecordZoneAt), kZoneBlockSize);
    return;
  }
  e.zoneBlockTaken = 0;
  e.zone = CurrentZone();
  e.zoneByte = PeekHostU8(kGameZoneByte);
}

bool CaptureApplies(uintptr_t self) {
  return FluxSpectateurConfirme != 0 && PhaseRuns() && FieldU32(self, kStreamRoleWord) == kStreamRole &&
         *Field(self, kStreamPending) != 0 && SlotValid(self);
}

// The zone block of a record whose zone was not taken at capture: written by the host
// as if the zone had just been sent from the record's own zone.
void SendRecordZone(uintptr_t self, const SpectatorRecord& e, uint8_t* slot) {
  if (e.zoneBlockTaken != 0) return;
  // Flips the toggle when the zone last sent differs from the record's zone, so receivers see a
  // zone change.
  if (FieldU32(self, kStreamZoneSent) != e.zone) SetFieldU32(self, kStreamZoneToggle, FieldU32(self, kStreamZoneToggle) ^ 1);
  uint8_t* zoneByte = reinterpret_cast<uint8_t*>(GetHostBase() + kGameZoneByte);
  // The host's zone byte and zone-sent field take the record's values only around the host call
  // and are restored afterwards.
  const uint8_t saved = *zoneByte;
  *zoneByte = e.zoneByte;
  SetFieldU32(self, kStreamZoneSent, CurrentZone());
  Host<StreamArgFn>(kHostZoneBlockWrite)(self, reinterpret_cast<uintptr_t>(slot + kRecordZoneAt));
  SetFieldU32(self, kStreamZoneSent, e.zone);
  *zoneByte = saved;
  Stream.sentZone = e.zone;
}

// The last frame that may go out: confirmed, checked, before any held-back frame, and
// with the following frame captured when each record carries the next sync block.
uint32_t StreamEnd() {
  uint32_t end = Stream.newestCaptured;
  // Outside an armed phase, every captured frame may go out.
  if (!PhaseRuns() || PhaseArmed.load() == 0) return end;
  uint32_t last = LastCheckedFrame < CurrentFrame ? LastCheckedFrame : CurrentFrame;
  const uint32_t held = FirstHeldBackFrame();
  // Example: last checked 100, current 103 and first held-back 98 give 97; with the next-sync
  // setting on, 96.
  if (held != 0 && held <= last) last = held - 1;
  if (FluxSynchroSuivante != 0) last -= 1;
  // Keeps the earlier of newestCaptured and last, so end never moves past a captured frame.
  if (Distance(end, last) < 0) end = last;
  return end;
}

uint32_t SendConfirmed(uintptr_t self, uint32_t end) {
  const uint32_t batch = PhaseRuns() ? kStreamPhaseBatch : kStreamFlushBatch;
  uint32_t sent = 0;
  while (sent < batch && Distance(Stream.lastSent, end) > 0 && SlotValid(self)) {
    const uint32_t g = Stream.lastSent + 1;
    const SpectatorRecord& e = Entry(g);
    // During a phase, a captured record still missing its next sync block stops the batch. A frame
    // never captured is passed over without a send.
    if (e.frame == g && e.syncFilled == 0 && PhaseRuns()) break;
    Stream.lastSent = g;
    if (e.frame != g) continue;
    uint8_t* slot = CurrentSlot(self);
    std::memcpy(slot, e.record, kStreamRecordSize);
    SendRecordZone(self, e, slot);
    Host<StreamSendFn>(kHostStreamSend)(self);
    ++sent;
  }
  return sent;
}

void StopStream() {
  Stream.started = false;
  Stream.capturedOnce = false;
}

// Both host calls under a handler: a fault ends the correction.
void SwitchZone(uint32_t zone) {
  auto body = [zone] {
    Host<ZoneSwitchFn>(kGameZoneSwitch)(zone);
    Host<ZoneApplyFn>(kGameZoneApply)();
  };
  GuardedRun(body);
}

// With a known pre-phase zone and a toggle of 0 or 1, the target is fixed. Otherwise the zone seen
// before the apply is restored, if it changed, is one of the two handled zones and differs from
// the one the host left.
void CorrectReceivedZone(uint32_t z0, uint32_t toggle) {
  const uint32_t z1 = CurrentZone();
  const uint32_t target = ReceivedZoneTarget(PrePhaseZone.load(), toggle);
  if (target != kUnknownZone) {
    if (z1 != target) SwitchZone(target);
    return;
  }
  if (z0 != Stream.lastZone && z0 < kZoneCount && z1 != z0) SwitchZone(z0);
}

}  // namespace

SpectatorRecord SpectatorRing[kSpectatorRingSize];
SpectatorStream Stream;

void SpectatorStreamCapture(uintptr_t self) {
  uint32_t frame = 0;
  if (!CaptureApplies(self) || !RecorderFrame(&frame)) return;
  FillPreviousSync(self, frame);
  Stream.lastCaptured = frame;
  Stream.capturedOnce = true;
  SpectatorRecord& e = Entry(frame);
  std::memcpy(e.record, CurrentSlot(self), kStreamRecordSize);
  // When records carry the next frame's sync block, the block copied now is provisional until
  // FillPreviousSync overwrites it.
  e.syncFilled = FluxSynchroSuivante != 0 ? 0 : 1;
  std::memcpy(e.record + kRecordSyncAt, Field(self, kStreamSyncBlock), kSyncBlockSize);
  TakeZone(e);
  // A ring slot reused for a new frame forgets the camera kept for the old one.
  if (e.frame != frame) e.cameraKept = 0;
  e.frame = frame;
  if (!Stream.started) {
    Stream.started = true;
    // The first capture starts sending at this frame, so lastSent is set one before it.
    Stream.lastSent = frame - 1;
    Stream.newestCaptured = frame;
  } else if (Distance(Stream.newestCaptured, frame) > 0) {
    Stream.newestCaptured = frame;
  }
}

// A frame written again after a rollback whose first write carried a camera change
// keeps that change: the spectators saw the first write's camera.
uintptr_t SpectatorStreamWrite(uintptr_t self) {
  uint8_t saved[kCameraBlockSize];
  std::memcpy(saved, Field(self, kStreamCamera), sizeof saved);
  // The block counts as changed when its first two 32-bit words differ.
  bool changed = FieldU32(self, kStreamCamera) != FieldU32(self, kStreamCamera + sizeof(uint32_t));
  bool restored = false;
  uint32_t frame = 0;
  SpectatorRecord* e = nullptr;
  if (FluxSpectateurConfirme != 0 && PhaseRuns() && FieldU32(self, kStreamRoleWord) == kStreamRole &&
      RecorderFrame(&frame)) {
    e = &Entry(frame);
    // Restores only when this write carries no change of its own, the frame was written before
    // with a change, and FluxCameraGardee is on.
    if (!changed && e->frame == frame && e->cameraKept != 0 && FluxCameraGardee != 0) {
      std::memcpy(Field(self, kStreamCamera), e->keptCamera, kCameraBlockSize);
      std::memcpy(saved, e->keptCamera, kCameraBlockSize);
      changed = true;
      restored = true;
    }
  }
  const uintptr_t written = Host<StreamWriteFn>(kHostStreamWrite)(self);
  if (written == 0) {
    // After a failed write, a restored camera is zeroed rather than left in the object.
    if (restored) std::memset(Field(self, kStreamCamera), 0, kCameraBlockSize);
    return written;
  }
  SpectatorStreamCapture(self);
  // frame 0 is excluded because it is also the value left when no recorder frame was read.
  if (e != nullptr && frame != 0 && e->frame == frame) {
    e->cameraKept = changed ? 1 : 0;
    std::memcpy(e->keptCamera, saved, kCameraBlockSize);
  }
  return written;
}

uint8_t SpectatorStreamStep(uintptr_t self) {
  if (!Stream.started) return HostStep(self);
  // An idle answer of 0 from the host ends the stream and hands back to the host step.
  if (Host<StreamFn>(kHostStreamIdle)(self) == 0) {
    StopStream();
    return HostStep(self);
  }
  uint8_t pendingRecord[kStreamRecordSize];
  // Outside the phase, the host's pending record is saved, the backlog is flushed, and the record
  // is put back for the host's own step.
  const bool keep = !PhaseRuns() && *Field(self, kStreamPending) != 0 && SlotValid(self);
  if (keep) std::memcpy(pendingRecord, CurrentSlot(self), sizeof pendingRecord);
  const uint32_t end = StreamEnd();
  // Falling more than kStreamJumpBehind frames behind skips ahead to one batch before end, and the
  // older frames are never sent.
  if (Distance(Stream.lastSent, end) > static_cast<int32_t>(kStreamJumpBehind)) Stream.lastSent = end - kStreamPhaseBatch;
  const uint32_t sent = SendConfirmed(self, end);
  *Field(self, kStreamPending) = 0;
  if (PhaseRuns()) return sent > 0 ? 1 : 0;
  StopStream();
  if (!keep) return sent > 0 ? 1 : 0;
  std::memcpy(CurrentSlot(self), pendingRecord, sizeof pendingRecord);
  *Field(self, kStreamPending) = 1;
  return HostStep(self);
}

// On a predicted frame the host's function sees no zone change, and what it leaves in
// the zone-sent field is discarded: the zone goes out only from confirmed frames.
void SpectatorStageZoneSend(uintptr_t self, uintptr_t block) {
  const auto write = Host<StreamArgFn>(kHostZoneBlockWrite);
  if (!PhaseRuns()) {
    write(self, block);
    Stream.sentZone = FieldU32(self, kStreamZoneSent);
    return;
  }
  // The first call in a phase only records the zone the object last sent, without writing.
  if (Stream.sentZone == kUnknownZone) {
    Stream.sentZone = FieldU32(self, kStreamZoneSent);
    return;
  }
  // A confirmed frame is written from the zone last sent, so a real change is seen and kept.
  if (CurrentFrame <= LastRemoteFrame) {
    SetFieldU32(self, kStreamZoneSent, Stream.sentZone);
    write(self, block);
    Stream.sentZone = FieldU32(self, kStreamZoneSent);
    return;
  }
  // On a predicted frame, a zone-sent value equal to the current zone shows the host no change,
  // and the stored value is put back afterwards.
  SetFieldU32(self, kStreamZoneSent, CurrentZone());
  write(self, block);
  SetFieldU32(self, kStreamZoneSent, Stream.sentZone);
}

void SpectatorZoneReceived(uintptr_t self, uintptr_t record) {
  const uint32_t t0 = FieldU32(self, kStreamZoneToggle);
  const uint32_t z0 = CurrentZone();
  // The zone before a toggle is refreshed only when the toggle moved since the last call or no
  // zone is known yet.
  if (Stream.lastToggle != t0 || Stream.lastZone == kUnknownZone) Stream.lastZone = z0;
  Host<StreamArgFn>(kHostRecordApply)(self, record);
  const uint32_t t1 = FieldU32(self, kStreamZoneToggle);
  if (t1 == t0) {
    Stream.lastToggle = t1;
    return;
  }
  CorrectReceivedZone(z0, t1);
  Stream.lastZone = CurrentZone();
  Stream.lastToggle = t1;
}

uint32_t ReceivedZoneTarget(uint32_t prePhaseZone, uint32_t toggle) {
  if (prePhaseZone >= kZoneCount || toggle >= kZoneCount) return kUnknownZone;
  // Example: pre-phase zone 1 with toggle 1 gives 0, and with toggle 0 gives 1. Any value outside
  // 0..1 gives kUnknownZone.
  return toggle == 0 ? prePhaseZone : 1 - prePhaseZone;
}

void ResetSpectatorState() {
  for (SpectatorRecord& e : SpectatorRing) e = SpectatorRecord{};
  Stream = SpectatorStream{};
}

}  // namespace vesk::rollback
