// The three console kinds that get a host class of their own (TITAN, AZUCHI1,
// FIREWORKS): their node names and ids and their init operations, and how a class's
// node-name table tells its kind.
#pragma once

#include <cstdint>
#include <optional>

#include "maps/extra_stages/core/stage_data.h"
#include "maps/extra_stages/installer/plan/stage_plan.h"

namespace TarnMaps::ExtraStages {

struct Ps4HostSpec {
  const char* name;
  StageTable nodeNames;  // one string pointer per name
  uint32_t firstNodeId;
  uint32_t endNodeId;  // first + number of names
  uint32_t nameCount;
  StageTable initOps;  // 16 bytes per op
  uint32_t opCount;
};

const Ps4HostSpec& HostSpecOf(HostKind kind);

// The host address of a loaded node-name table.
uint32_t NodeNamesAddress(StageTable table);

// AZUCHI1 with its ceiling: a copy of its names with three ceiling names appended,
// made from the loaded table at each call; the copy's address.
inline constexpr uint32_t kAzuchi1CeilingNames = 3;
inline constexpr uint32_t kAzuchi1CeilingEndNodeId = 0x0E83003E;
uint32_t Azuchi1CeilingNames();

// TITAN, AZUCHI1 (its table or the ceiling copy) or FIREWORKS; any other table (the
// AZUCHI2 roof host's) has no kind.
std::optional<HostKind> KindOfNames(uint32_t nodeNames);

}  // namespace TarnMaps::ExtraStages
