// What the slot replacements share: the stage object behind an interface object, plain
// reads of host words (floats go through the effects' EffectFloat and PutEffectFloat),
// and the host's vertical ray.
#pragma once

#include <cstdint>

#include "common/host/host_address.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/core/host_places.h"

namespace TarnMaps::ExtraStages::slots {

// A node's position: x, y, z, w floats.
inline constexpr uint32_t kNodePositionZ = kNodePosition + 8;

// The stage object (+0x9C) of the interface object, whether it carries the tag or not;
// 0 for a null interface.
uint32_t StageOf(uint32_t self);
bool TaggedHost(uint32_t host);
// The stage object when it carries the tag, else 0.
uint32_t TaggedStageOf(uint32_t self);
uint32_t HostStageId(uint32_t host);

inline uint32_t Word(uint32_t address) { return EffectWord(address); }
void PutFloats(uint32_t address, const float (&values)[4]);

// An interaction-volume record: the position, the height and the fixed fields; the
// caller's other fields are left as they were.
void PutVolume(uint32_t record, const float (&position)[3], float height);

// The interface's own slot 9 at (x, z) with flag 0: the floor under a placement.
float OwnFloorHeight(uint32_t self, float x, float z);

// GameRayQuery straight down from y 100.0 to -100.0 at (x, z): the hit record (0 for
// none); point receives the hit point (zeroed first), normal starts as given.
uint32_t VerticalRay(uint32_t host, float x, float z, float (&point)[4], float (&normal)[4], uint8_t flag);

}  // namespace TarnMaps::ExtraStages::slots
