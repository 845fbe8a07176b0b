/*
 * Fills the install's hook table and gives InstallContext its queueing helpers. BuiltInstallHooks
 * builds the table on its first call and returns the same object afterwards; verifyFile keeps its
 * default. QueueJump and QueueResource turn host offsets into addresses and put bytes on the
 * context's patch queue instead of writing them. EsLogf formats one line and passes it to EsLog.
 */
#include "maps/extra_stages/installer/install_hooks.h"

#include <cstdarg>
#include <cstdio>

#include "common/code/x86_code.h"
#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/azuchi2/petal_field.h"
#include "maps/extra_stages/azuchi2/roof_host.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/driver/titan_barrel.h"
#include "maps/extra_stages/host/host_install.h"
#include "maps/extra_stages/menu/menu_install.h"
#include "maps/extra_stages/scenes/console_scenes.h"
#include "maps/extra_stages/scenes/scene_traces.h"
#include "maps/extra_stages/slots/floor_and_start.h"

namespace TarnMaps::ExtraStages {
namespace {

// Every console-stage module that joins the install fills its hook point here.
InstallHooks BuiltHooks() {
  InstallHooks hooks;
  hooks.sharedFallRowHook = reinterpret_cast<const void*>(&SharedFallRowHook);
  hooks.sceneSoundDiag = &PrepareSceneSoundDiag;
  hooks.diagnosticTraces = &InstallDiagnosticTraces;
  hooks.clonePlainHost = &ClonePlainHost;
  hooks.buildHostClass = &BuildHostClass;
  hooks.initAzuchi2Host = &InitAzuchi2HostStep;
  hooks.levelCountAnswers = &MenuLevelCountAnswers;
  hooks.crimsonAnswers = &MenuCrimsonAnswers;
  hooks.placeStageTile = &MenuPlaceStageTile;
  hooks.stageAnswers = &MenuStageAnswers;
  hooks.menuTiles = &MenuNewTiles;
  hooks.thumbnails = &MenuThumbnails;
  hooks.azuchiAlias = &MenuAzuchiAlias;
  hooks.poolChain = &MenuPoolChain;
  hooks.scenes = &InstallScenes;
  hooks.consoleStartPosition = reinterpret_cast<const void*>(&ConsoleStartPosition);
  hooks.floorHost = {reinterpret_cast<const void*>(&FloorDojoFactory), reinterpret_cast<const void*>(&FloorHeightSlot),
                     reinterpret_cast<const void*>(&FloorNormalSlot)};
  hooks.titanBarrelReaction = &InstallTitanBarrelReaction;
  hooks.petalCleanupRelay = reinterpret_cast<const void*>(&PetalCleanupRelay);
  return hooks;
}

constexpr size_t kLogLineMax = 512;
constexpr char kNoLinkText[] = "NO_LINK";

}  // namespace

void InstallContext::QueueJump(uint32_t siteOffset, uint32_t target, uint32_t length) {
  uint8_t bytes[vesk::kMaxDetourLength] = {};
  // If the patch cannot be built, nothing is queued and the site stays as it is. length must not
  // exceed kMaxDetourLength, since that many bytes of the buffer are queued.
  if (!vesk::BuildJumpPatch(hostBase + siteOffset, target, length, bytes)) return;
  queue->Queue(At(siteOffset), {bytes, length});
}

void InstallContext::QueueResource(uint32_t id, const ConsoleStageFile& file) {
  // Four words: the path's host word, the resource type, the host word of "NO_LINK", and the
  // free-entry word. The size entry beside it is {size, 0}.
  const uint32_t entry[kAssetEntryBytes / 4] = {HostWordOf(file.path), file.resourceType, HostWordOf(kNoLinkText),
                                                kFreeEntryWord};
  const uint32_t size[kFlagEntryBytes / 4] = {file.size, 0};
  queue->Queue(At(AssetEntryAt(id)), {reinterpret_cast<const uint8_t*>(entry), sizeof entry});
  queue->Queue(At(FlagEntryAt(id)), {reinterpret_cast<const uint8_t*>(size), sizeof size});
}

void EsLogf(const char* format, ...) {
  char line[kLogLineMax];
  va_list arguments;
  va_start(arguments, format);
  // vsnprintf cuts longer output to 511 characters and always ends the line with a terminator.
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  EsLog(line);
}

const InstallHooks& BuiltInstallHooks() {
  // A function-local static, built once, so every caller shares a single table.
  static const InstallHooks hooks = BuiltHooks();
  return hooks;
}

}  // namespace TarnMaps::ExtraStages
