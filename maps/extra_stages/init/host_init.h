// What every console-stage initialiser does around its own steps: the opening that
// counts the nodes, makes the host live (extension lists, tag, native solid list) and
// runs the kind's init ops, and the closing blocks (console audio, the solid objects'
// component slot, the summary line). Game thread only, inside stage initialisation.
#pragma once

#include <cstdint>
#include <string>

#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/core/settings.h"
#include "maps/extra_stages/init/host_places.h"
#include "maps/extra_stages/installer/plan/stage_plan.h"
#include "maps/extra_stages/runtime/node_runtime.h"

namespace TarnMaps::ExtraStages {

inline constexpr uint32_t kOpenBodyWord = 9;
inline constexpr size_t kInitSummaryMax = 239;

// What a kind's initialiser reads and gives its shared blocks (rows in HostKind order).
struct HostInitKind {
  AudioProfile profile;
  uint32_t bindingKind;  // BindConsoleRecords' stage index
  EsKey init;
  EsKey solid;
};
const HostInitKind& HostInitKindOf(HostKind kind);

struct HostInitRun {
  uint32_t bound = 0;  // non-null entries of the node array
  uint32_t total = 0;  // the node count; 0 without an array or from 1024 nodes
  bool opsRan = false;
  uint32_t counters[kInitOpKinds] = {};
};

// The common opening: the node tally, the host counted live once, its empty solid and
// body lists, body word 9 and tag, the native solid list, and the init ops when the
// kind's Init switch is on.
HostInitRun OpenHostInit(uintptr_t host, HostKind kind);

// The console-audio block: the kind's console-audio host word (Console_Audio on), the
// console chain of this kind taken over, and the binding records (the kind's sounds on).
void ConsoleAudioBlock(uintptr_t host, HostKind kind);

// The solid block: with the kind's Solid switch, the solid list goes into the host's
// solid-object slot when it is free. The text for the summary ("" with the switch off).
const char* SolidBlock(uintptr_t host, HostKind kind);

// The summary line (at most 239 characters) and its logging.
std::string HostInitSummary(HostKind kind, const HostInitRun& run, const char* kindText, const char* solidText);
void LogHostInitSummary(HostKind kind, const HostInitRun& run, const char* kindText, const char* solidText);

}  // namespace TarnMaps::ExtraStages
