// The spectators' stream during an online phase. The host writes one record per frame
// for the lobby's spectators, also for predicted frames that a rollback later changes;
// the plug-in keeps its own ring of what the host writes and sends records only of
// confirmed frames, in frame order, with the stage zone and a camera change as first
// written. On a spectator's machine a received zone switch that would put the stage in
// the wrong zone is corrected.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/host/host_call.h"
#include "rollback/stage/stage_sites.h"

namespace vesk::rollback {

// GameSpectatorStream and its fields (offsets in the object).
inline constexpr uint32_t kGameSpectatorStream = 0xF8F208;
inline constexpr uint32_t kStreamRoleWord = 0x000;
inline constexpr uint32_t kStreamSlots = 0x110;
inline constexpr uint32_t kStreamSlotIndex = 0xCB0;
inline constexpr uint32_t kStreamPending = 0xCD4;
inline constexpr uint32_t kStreamSyncBlock = 0xCF8;
inline constexpr uint32_t kStreamCamera = 0xD18;  // 16 bytes, then the u32 at 0xD28
inline constexpr uint32_t kStreamZoneSent = 0xD68;
inline constexpr uint32_t kStreamZoneToggle = 0xD6C;
inline constexpr uint32_t kStreamSlotCount = 24;
inline constexpr uint32_t kStreamRecordSize = 124;
inline constexpr uint32_t kRecordSyncAt = 90;
inline constexpr uint32_t kRecordZoneAt = 106;
inline constexpr uint32_t kSyncBlockSize = 16;
inline constexpr uint32_t kZoneBlockSize = 18;
inline constexpr uint32_t kCameraBlockSize = 20;
inline constexpr uint32_t kStreamRole = 1;
inline constexpr uint32_t kGameZoneByte = 0x2072821;

// Host functions: thiscall on the stream object, unless cdecl.
inline constexpr uint32_t kHostStreamStep = 0x5260D0;
inline constexpr uint32_t kHostStreamIdle = 0x525D90;  // 0: the host's stream function must run
inline constexpr uint32_t kHostStreamWrite = 0x526060;
inline constexpr uint32_t kHostStreamSend = 0x525230;
inline constexpr uint32_t kHostZoneBlockWrite = 0x5252D0;
inline constexpr uint32_t kHostRecordApply = 0x5253B0;
inline constexpr uint32_t kGameZoneQuery = 0x313140;        // cdecl
inline constexpr uint32_t kHostZoneBlockFill = 0x33A520;    // cdecl

inline constexpr uint32_t kSpectatorRingSize = 128;
// Records sent per frame during a phase and in the flushing call after it; a backlog
// larger than kStreamJumpBehind is cut to the last kStreamPhaseBatch.
inline constexpr uint32_t kStreamPhaseBatch = 12;
inline constexpr uint32_t kStreamFlushBatch = 24;
inline constexpr uint32_t kStreamJumpBehind = 116;
inline constexpr uint32_t kUnknownZone = 0xFFFFFFFF;

struct SpectatorRecord {
  uint32_t frame;
  uint32_t zone;
  uint8_t zoneByte;
  uint8_t zoneBlockTaken;
  uint8_t cameraKept;
  uint8_t syncFilled;
  uint8_t keptCamera[kCameraBlockSize];
  uint8_t record[kStreamRecordSize];
};

struct SpectatorStream {
  bool started = false;  // the plug-in's replacement drives the stream
  bool capturedOnce = false;
  uint32_t lastCaptured = 0;
  uint32_t newestCaptured = 0;
  uint32_t lastSent = 0;
  uint32_t sentZone = kUnknownZone;
  // Spectator side.
  uint32_t lastZone = kUnknownZone;
  uint32_t lastToggle = kUnknownZone;
};

extern SpectatorRecord SpectatorRing[kSpectatorRingSize];
extern SpectatorStream Stream;

// The replacements of the four host calls (this: the stream object).
void SpectatorStreamCapture(uintptr_t self);
uintptr_t SpectatorStreamWrite(uintptr_t self);
uint8_t SpectatorStreamStep(uintptr_t self);
void SpectatorStageZoneSend(uintptr_t self, uintptr_t block);
void SpectatorZoneReceived(uintptr_t self, uintptr_t record);

// The zone a received switch must leave the stage in, given the pre-phase zone q and the
// toggle t after the switch; kUnknownZone when the rule does not apply.
uint32_t ReceivedZoneTarget(uint32_t prePhaseZone, uint32_t toggle);

// The state as the plug-in starts (tests).
void ResetSpectatorState();

}  // namespace vesk::rollback
