// Two answers the install may put in place outside the console-stage hosts: the
// floor-adjusted Dojo host that carries AZUCHI2 on a chosen floor height when it has no
// console host of its own, and the start-position lookup that puts fighters on the
// console start points. Game thread only; the counters change by atomic adds.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"
#include "maps/extra_stages/slots/host_places.h"

namespace TarnMaps::ExtraStages {

// The host's start-position data behind GameStartPositions.
inline constexpr uint32_t kRecordsBegin = 0x4C;
inline constexpr uint32_t kRecordsEnd = 0x50;
inline constexpr uint32_t kStartPositionBytes = 20;
inline constexpr uint32_t kStartPositionStage = 4;
inline constexpr uint32_t kStartPositionId = 6;
inline constexpr uint32_t kStartRecordBytes = 18;  // the lookup table's own records

// A stage object's interface class pointer.
inline constexpr uint32_t kStageInterfaceClass = 0x64;

// ---- the floor-adjusted Dojo host

// Slot 9 (this-call: x, z, u32 flag) and slot 10 (x, z, out normal, u32 flag) of the
// floor copy: the chosen height, counted.
float VESK_THISCALL FloorHeightSlot(uint32_t self, float x, float z, uint32_t flag);
float VESK_THISCALL FloorNormalSlot(uint32_t self, float x, float z, uint32_t normal, uint32_t flag);
// cdecl, as the host calls a stage factory: the controller before it builds the stage,
// whose native interface class becomes the floor copy.
uint32_t VESK_CDECL FloorDojoFactory(uint32_t a, uint32_t b, uint32_t c, uint32_t d);

// ---- the start positions

// this-call on the lookup's table (u32 requested id) -> the start record or 0: the
// console record on a ready console stage for id 0 or the stage's mapped id, else the
// table's own 18-byte record of that id.
uint32_t VESK_THISCALL ConsoleStartPosition(uint32_t self, uint32_t requestedId);

// The start id of the first host record of the stage; -1 when there is none.
int32_t MappedStartId(uint32_t stage);

}  // namespace TarnMaps::ExtraStages
