/*
 * Holds the fixed description of the three console host kinds and turns their node-name tables
 * into host addresses. kSpecs is indexed by HostKind, and compile-time checks tie each id span to
 * its name count and each table's size to four bytes per name and sixteen per init op.
 * Azuchi1CeilingNames rebuilds a global copy of the AZUCHI1 names with the ceiling names appended.
 * KindOfNames recognises that copy's address as AZUCHI1 too, so a class built on either table maps
 * back to the same kind.
 */
#include "maps/extra_stages/host/host_kinds.h"

#include <cstring>

#include "maps/extra_stages/installer/transaction/code_block.h"

namespace TarnMaps::ExtraStages {
namespace {

constexpr uint32_t kNameBytes = 4;
constexpr uint32_t kInitOpBytes = 16;

// Each end id minus first id gives the name count, e.g. TITAN 0x0BD4004D - 0x0BD40001 = 0x4C = 76.
constexpr Ps4HostSpec kSpecs[kHostKinds] = {
    {"TITAN", StageTable::TITANNames, 0x0BD40001, 0x0BD4004D, 76, StageTable::TITANOps, 126},
    {"AZUCHI1", StageTable::AZUCHI1Names, 0x0E830001, 0x0E83003B, 58, StageTable::AZUCHI1Ops, 237},
    {"FIREWORKS", StageTable::FIREWORKSNames, 0x43820001, 0x43820072, 113, StageTable::FIREWORKSOps, 23},
};

constexpr bool SpecFitsItsTables(const Ps4HostSpec& hostKind) {
  return hostKind.endNodeId - hostKind.firstNodeId == hostKind.nameCount &&
         kExtraStagesTables[static_cast<size_t>(hostKind.nodeNames)].size == kNameBytes * hostKind.nameCount &&
         kExtraStagesTables[static_cast<size_t>(hostKind.initOps)].size == kInitOpBytes * hostKind.opCount;
}
static_assert(SpecFitsItsTables(kSpecs[0]) && SpecFitsItsTables(kSpecs[1]) && SpecFitsItsTables(kSpecs[2]));

constexpr uint32_t kAzuchi1Names = 58;
// 0x0E830001 + 58 + 3 = 0x0E83003E, so the ceiling copy's three names extend AZUCHI1's id range
// exactly.
static_assert(kSpecs[1].firstNodeId + kAzuchi1Names + kAzuchi1CeilingNames == kAzuchi1CeilingEndNodeId);

const char* const kCeilingNames[kAzuchi1CeilingNames] = {"NML_azc_ceiling_01", "NML_azc_ceiling_02",
                                                         "NML_azc_ceiling_03"};

// Global storage keeps the returned address valid after the call; each call overwrites it, so all
// ceiling classes share one table and one address.
uint32_t g_ceilingNames[kAzuchi1Names + kAzuchi1CeilingNames] = {};

}  // namespace

const Ps4HostSpec& HostSpecOf(HostKind kind) { return kSpecs[static_cast<size_t>(kind)]; }

uint32_t NodeNamesAddress(StageTable table) { return HostWordOf(TableBytes(table).data()); }

uint32_t Azuchi1CeilingNames() {
  std::memcpy(g_ceilingNames, TableBytes(StageTable::AZUCHI1Names).data(), kNameBytes * kAzuchi1Names);
  // The ceiling names go in at indices 58 to 60, after the copied names, as host words of the
  // string pointers.
  for (uint32_t i = 0; i < kAzuchi1CeilingNames; ++i) g_ceilingNames[kAzuchi1Names + i] = HostWordOf(kCeilingNames[i]);
  return HostWordOf(g_ceilingNames);
}

std::optional<HostKind> KindOfNames(uint32_t nodeNames) {
  for (size_t kind = 0; kind < kHostKinds; ++kind) {
    if (nodeNames == NodeNamesAddress(kSpecs[kind].nodeNames)) return static_cast<HostKind>(kind);
  }
  // Matched by address only, after the three loaded tables have been tried.
  if (nodeNames == HostWordOf(g_ceilingNames)) return HostKind::Azuchi1;
  return std::nullopt;
}

}  // namespace TarnMaps::ExtraStages
