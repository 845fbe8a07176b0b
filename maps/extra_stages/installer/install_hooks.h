// The install's working state, and the hook points through which the console-stage
// pieces of the other extra-stage modules take part in it.
//
// The install runs its steps in a fixed order; at some of them a module that is not
// part of this build would add its own changes (the console-stage host classes, the
// menu answers and tiles, the pools, the scenes, the console audio, the start-position
// and floor overrides, the AZUCHI2 roof host and petal field, the TITAN barrel
// reaction). Each of them is a hook point below: an empty one adds nothing, and the
// install goes on as the host would be without that piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "maps/extra_stages/core/stage_table.h"
#include "maps/extra_stages/core/verify_cache.h"
#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/installer/plan/host_sites.h"
#include "maps/extra_stages/installer/plan/stage_plan.h"
#include "maps/extra_stages/installer/transaction/code_block.h"
#include "maps/extra_stages/installer/transaction/patch_queue.h"

namespace TarnMaps::ExtraStages {

struct AcceptedStage {
  const ConsoleStageRow* row = nullptr;
  ConsoleStage stage = ConsoleStage::Fireworks;
  uint32_t extrasAddress = 0;  // host address of its extras record; 0 without extras
};

struct InstallContext {
  uintptr_t hostBase = 0;
  bool tiles = false;
  bool (*verifyFile)(const ConsoleStageFile& record) = nullptr;  // the install's payload check
  PatchQueue* queue = nullptr;
  DirectWrites* direct = nullptr;
  CodeBlock block;

  AcceptedStage accepted[kConsoleStageCount];
  size_t acceptedCount = 0;
  std::vector<uint32_t> freeIds;  // ascending; handed out from nextFreeId on
  size_t nextFreeId = 0;

  MenuList menu{};               // the 27 entries the block's list starts as
  uint32_t newTiles = 0;         // tiles added behind them
  GatewayTargets gateways;       // where the answer chains continue
  StageLoadSite stageLoad;       // the pool chain's place before or after Crimson
  CodeCursor nameChain;          // name answers (region 0x200)
  CodeCursor availabilityChain;  // availability answers (region 0x400)
  CodeCursor levelCount;         // level-count answers (region 0xD00)

  uint32_t plainFactory = 0;                 // the plain Dojo clone's factory
  uint32_t kindFactory[kHostKinds] = {};     // TITAN, AZUCHI1, FIREWORKS console hosts
  uint32_t azuchi2Factory = 0;               // the AZUCHI2 roof host

  // The host address of a host offset.
  uint32_t At(uint32_t offset) const { return static_cast<uint32_t>(hostBase + offset); }
  // A jump of length bytes (E9, then NOPs) over the host offset, to target.
  void QueueJump(uint32_t siteOffset, uint32_t target, uint32_t length);
  // A file's resource entry {path, type, "NO_LINK", -1} and its size entry {size, 0}.
  void QueueResource(uint32_t id, const ConsoleStageFile& file);

  std::optional<uint32_t> TakeFreeId() {
    if (nextFreeId >= freeIds.size()) return std::nullopt;
    return freeIds[nextFreeId++];
  }
  size_t FreeIdsLeft() const { return freeIds.size() - nextFreeId; }
};

using VerifyFile = bool (*)(const ConsoleStageFile& record);
using InstallStepHook = void (*)(InstallContext& context);
using StageStepHook = void (*)(InstallContext& context, const AcceptedStage& stage);

// The functions of the floor-adjusted Dojo host that hosts AZUCHI2 on a chosen floor.
struct FloorHostEntries {
  const void* factory = nullptr;
  const void* heightSlot = nullptr;
  const void* normalSlot = nullptr;
};

struct InstallHooks {
  // The payload check of a console-stage file.
  VerifyFile verifyFile = &VerifyWithCache;
  // Console audio: the shared fall-row sound hook the jump over the host's function
  // leads to.
  const void* sharedFallRowHook = nullptr;
  // Scene sound diagnostic: the handler of script command 0xDF, given the native one.
  uint32_t (*sceneSoundDiag)(uint32_t nativeHandler) = nullptr;
  // Ceiling and interface-slot traces: written at once through context.direct.
  InstallStepHook diagnosticTraces = nullptr;
  // The plain Dojo clone in the block's region 0x800: its factory, or 0 when the host's
  // Dojo class differs (with its own line). Without it no console stage is installed.
  uint32_t (*clonePlainHost)(InstallContext& context) = nullptr;
  // A kind's console host class in the block's region 0x1000 + 0x400 x kind, with its
  // interface slots and its own line: its factory, or 0 (the plain clone stays).
  uint32_t (*buildHostClass)(InstallContext& context, HostKind kind) = nullptr;
  // The AZUCHI2 roof host in the block's region 0x2000: its factory or 0.
  uint32_t (*initAzuchi2Host)(InstallContext& context) = nullptr;
  // Menu: level-count answers (and the AZUCHI levels), the Crimson stages' name and
  // availability answers, a stage's tile and answers, the new tiles, the thumbnails,
  // the AZUCHI alias, and the stage-load pool chain (true when region 0x600 holds it).
  InstallStepHook levelCountAnswers = nullptr;
  InstallStepHook crimsonAnswers = nullptr;
  StageStepHook placeStageTile = nullptr;
  StageStepHook stageAnswers = nullptr;
  InstallStepHook menuTiles = nullptr;
  InstallStepHook thumbnails = nullptr;
  InstallStepHook azuchiAlias = nullptr;
  bool (*poolChain)(InstallContext& context) = nullptr;
  // The console start-position override the jump over the host's lookup leads to.
  const void* consoleStartPosition = nullptr;
  FloorHostEntries floorHost;
  // The console scenes (their files take the next free resource ids).
  InstallStepHook scenes = nullptr;
  // The AZUCHI2 petal field's cleanup relay body.
  const void* petalCleanupRelay = nullptr;
  // The TITAN barrel reaction: true when its two calls were queued.
  bool (*titanBarrelReaction)(InstallContext& context) = nullptr;
};

// The hook points as this build fills them: the payload check, and every console-stage
// module that joins the install.
const InstallHooks& BuiltInstallHooks();

// One line of the part's log, formatted.
void EsLogf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace TarnMaps::ExtraStages
