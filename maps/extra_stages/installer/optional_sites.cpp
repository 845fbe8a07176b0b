/*
 * Queues optional host changes. Each one is guarded by a stock check of the host site it touches,
 * and most also by a switch. When a check differs, it logs one line and leaves out only that
 * change, never refusing the install. Writes go into the context's shared queue, and code goes
 * only into the context's block, so Installer::Run applies them with everything else in one
 * transaction. PrepareFloorHost queues nothing; it fills the floor state that the floor host
 * reads.
 */
#include "maps/extra_stages/installer/optional_sites.h"

#include <iterator>

#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/core/settings.h"

namespace TarnMaps::ExtraStages {
namespace {

constexpr uint32_t kCleanupJumpLength = 6;  // E9 and 90 over the 6-byte load

// The Crimson stages' camera tables of the stage pack (their digests: stage-pack data).
constexpr uint32_t kCameraType = 4;
constexpr uint32_t kCameraSize = 784;
constexpr ConsoleStageFile kCrimsonCameraFiles[] = {
    {"maps\\PS4Stages\\CRIMSON\\CRIMSON.CAM", kCameraType, kCameraSize, ""},
    {"maps\\PS4Stages\\CRIMSON\\CRIMSON2.CAM", kCameraType, kCameraSize, ""},
};
// Paired by index with kCrimsonCameraFiles: the first file goes to kCrimsonStage, the second to
// kCrimson2Stage.
constexpr uint32_t kCameraRows[] = {kCrimsonStage, kCrimson2Stage};

}  // namespace

void QueueConsoleAudio(InstallContext& context, const InstallHooks& hooks) {
  if (!ReadGimmickSwitch(EsKey::Gimmicks_Console_Audio)) return;
  if (!FallRowSoundStock(context.hostBase)) {
    EsLog("Console audio: shared fall row 37 check differs, wall sound off.");
    return;
  }
  // A passing check without a hook queues nothing.
  if (hooks.sharedFallRowHook != nullptr) {
    context.QueueJump(GameFallRowSound, HostWordOf(hooks.sharedFallRowHook), kStockJumpLength);
  }
}

void QueueSoundDiagnostic(InstallContext& context, const InstallHooks& hooks) {
  if (!ReadGimmickSwitch(EsKey::Scenes_SoundDiag)) return;
  if (!SoundCommandStock(context.hostBase)) {
    EsLog("Scene sound diag off: opcode 0xDF differs.");
    return;
  }
  // The hook receives the stock handler's host address; a result of 0 leaves the command table
  // unchanged.
  const uint32_t handler = hooks.sceneSoundDiag ? hooks.sceneSoundDiag(context.At(GameSoundCommandHandler)) : 0;
  if (handler != 0) context.queue->QueueU32(context.At(ScriptCommandAt(kSoundScriptCommand)), handler);
}

void QueueStartPositions(InstallContext& context, const InstallHooks& hooks) {
  if (!GimmickSwitch(EsKey::Gimmicks_CONSOLE_StartPositions)) return;
  if (!StartPositionLookupStock(context.hostBase)) {
    EsLog("Start positions: 0x535000 differs, not hooked.");
    return;
  }
  // The start points are filled even when no lookup hook is set.
  FillConsoleStartPoints();
  if (hooks.consoleStartPosition == nullptr) return;
  context.QueueJump(GameStartPositionLookup, HostWordOf(hooks.consoleStartPosition), kStockJumpLength);
  EsLog("Start positions: PS4 console start points hooked (0x535000).");
}

bool PrepareFloorHost(InstallContext& context, const InstallHooks& hooks) {
  const auto height = FloorHeightFrom(EsIniText(EsText::Gimmicks_AZUCHI2_Floor));
  const FloorHostEntries& entries = hooks.floorHost;
  // The configured height and all three floor entries must be present, otherwise the floor host is
  // not used.
  if (!height || entries.factory == nullptr || entries.heightSlot == nullptr || entries.normalSlot == nullptr)
    return false;
  StageInterfaceCopy copy;
  // Copies words from the host interface table until one falls outside the host code range.
  const uint32_t slots = CopyInterfaceSlots(context.hostBase, &copy);
  if (!FloorSlotsNative(copy, slots, context.hostBase)) {
    EsLogf("AZUCHI2: Dojo floor slots not found (%u slots), floor left native.", static_cast<unsigned>(slots));
    return false;
  }
  // Only the copy is changed; the host table stays as it was, and the state keeps the copy, the
  // height and the plain factory.
  copy.slots[kFloorHeightSlot] = HostWordOf(entries.heightSlot);
  copy.slots[kFloorNormalSlot] = HostWordOf(entries.normalSlot);
  Azuchi2FloorState() = {copy, *height, context.plainFactory};
  EsLogf("AZUCHI2: floor height %.3f on slots 9/10 (%u slots).", static_cast<double>(*height),
         static_cast<unsigned>(slots));
  return true;
}

void QueueCrimsonCameras(InstallContext& context, const InstallHooks& hooks) {
  // Two free ids must remain after the stage files, and both camera files must verify; otherwise
  // nothing is queued.
  const bool ready = CrimsonCameraRowsStock(context.hostBase) &&
                     context.FreeIdsLeft() >= std::size(kCrimsonCameraFiles) &&
                     hooks.verifyFile(kCrimsonCameraFiles[0]) && hooks.verifyFile(kCrimsonCameraFiles[1]);
  if (!ready) {
    EsLog("Crimson: camera rows not in the expected state, left unchanged.");
    return;
  }
  uint32_t ids[std::size(kCrimsonCameraFiles)] = {};
  for (size_t camera = 0; camera < std::size(kCrimsonCameraFiles); ++camera) {
    // The FreeIdsLeft check above guarantees that this id exists.
    ids[camera] = *context.TakeFreeId();
    context.QueueResource(ids[camera], kCrimsonCameraFiles[camera]);
  }
  for (size_t camera = 0; camera < std::size(kCameraRows); ++camera) {
    // Overwrites the stage-table column of each Crimson row, which CrimsonCameraRowsStock found
    // still holding kDojoStageTable.
    context.queue->QueueU32(context.At(StageRowAt(kCameraRows[camera]) + 4 * kStageTableColumn), ids[camera]);
  }
  EsLog("Crimson: PS4 camera tables for rows 44/45.");
}

void QueueLowerLevel(InstallContext& context) {
  if (!ReadGimmickSwitch(EsKey::Gimmicks_AZUCHI1_Lower)) return;
  const uint32_t azuchi1 = StageIdOf(ConsoleStage::Azuchi1);
  const uint32_t azuchi2 = StageIdOf(ConsoleStage::Azuchi2);
  // An id not below kHostStageIds means the stage has no host id, for example when Azuchi 2 is
  // switched off.
  if (azuchi1 >= kHostStageIds || azuchi2 >= kHostStageIds || !LowerLevelsStock(context.hostBase, azuchi1, azuchi2)) {
    EsLog("AZUCHI1: lower-level table not in its stock state (or Azuchi 2 off), no lower level.");
    return;
  }
  // AZUCHI1 now leads down to AZUCHI2, which ends the chain the way the Crimson pair's second row
  // does.
  context.queue->QueueU32(context.At(LowerLevelAt(azuchi1)), azuchi2);
  context.queue->QueueU32(context.At(LowerLevelAt(azuchi2)), kLowerLevelEnd);
  EsLogf("AZUCHI1: lower level = AZUCHI2 (stage %lu -> %lu).", static_cast<unsigned long>(azuchi1),
         static_cast<unsigned long>(azuchi2));
}

void QueuePetalRelay(InstallContext& context, const InstallHooks& hooks) {
  if (context.acceptedCount == 0 || hooks.petalCleanupRelay == nullptr) return;
  // Receives the bytes the jump will cover, which the relay replays before jumping back.
  uint8_t displaced[kCleanupDisplaced] = {};
  if (!GeneralCleanupStock(context.hostBase, displaced)) {
    EsLog("AZUCHI2 petal field: 0x7F3620 deja modifie, relais de nettoyage non pose.");
    return;
  }
  CodeCursor relay = context.block.Cursor(kPetalRelayRegion);
  EmitPetalRelay(relay, HostWordOf(hooks.petalCleanupRelay), displaced, context.hostBase);
  // A relay that overran its region is left unused, and the site is not hooked.
  if (relay.Overrun()) return;
  context.QueueJump(GameGeneralCleanup, context.block.Address(kPetalRelayRegion.offset), kCleanupJumpLength);
  EsLog("AZUCHI2 petal field: relais de nettoyage 0x7F3620 pose.");
}

}  // namespace TarnMaps::ExtraStages
