#include "maps/extra_stages/installer/installer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "maps/extra_stages/core/extra_stages.h"

namespace TarnMaps::ExtraStages {
namespace {

PatchQueue g_queue;
uint32_t g_installedBlock = 0;

constexpr size_t kLogLineMax = 512;
constexpr char kNoLinkText[] = "NO_LINK";
constexpr uint32_t kLevelCountJumpLength = 7;  // E9 and 90 90 over the 7-byte prologue
constexpr uint32_t kCleanupJumpLength = 6;     // E9 and 90 over the 6-byte load

// The Crimson stages' camera tables of the stage pack (their digests: stage-pack data).
constexpr uint32_t kCameraType = 4;
constexpr uint32_t kCameraSize = 784;
constexpr ConsoleStageFile kCrimsonCameraFiles[] = {
    {"maps\\PS4Stages\\CRIMSON\\CRIMSON.CAM", kCameraType, kCameraSize, ""},
    {"maps\\PS4Stages\\CRIMSON\\CRIMSON2.CAM", kCameraType, kCameraSize, ""},
};
constexpr uint32_t kCameraRows[] = {kCrimsonStage, kCrimson2Stage};

// The switches read into their bytes before the host checks, in this order.
constexpr EsKey kGimmickSwitches[] = {
    EsKey::Gimmicks_TITAN_SceneCommands,      EsKey::Gimmicks_TITAN_TextureEffects,
    EsKey::Gimmicks_FIREWORKS_AmbientResearch, EsKey::Gimmicks_FIREWORKS_Effects,
    EsKey::Gimmicks_FIREWORKS_Braziers,       EsKey::Gimmicks_FIREWORKS_PropReactions,
    EsKey::Gimmicks_FIREWORKS_Coconuts,       EsKey::Gimmicks_FIREWORKS_CoconutPhysics,
    EsKey::Gimmicks_FIREWORKS_HideInitNodes,  EsKey::Gimmicks_CONSOLE_SoundPositions,
    EsKey::Gimmicks_TITAN_PosDiag,            EsKey::Gimmicks_CONSOLE_StartPositions,
    EsKey::Gimmicks_FIREWORKS_BallTargetAnim, EsKey::Gimmicks_TITAN_AdditionalEffects,
    EsKey::Gimmicks_AZUCHI1_AdditionalEffects, EsKey::Gimmicks_AZUCHI1_TextureEffects,
    EsKey::Gimmicks_TITAN_Sounds,             EsKey::Gimmicks_AZUCHI1_Sounds,
    EsKey::Gimmicks_FIREWORKS_Sounds,         EsKey::Gimmicks_AZUCHI2_Sounds,
};

struct KindSwitches {
  HostKind kind;
  EsKey init;
  EsKey solid;
  EsKey ps4;
};
constexpr KindSwitches kKindSwitches[kHostKinds] = {
    {HostKind::Titan, EsKey::Gimmicks_TITAN_Init, EsKey::Gimmicks_TITAN_Solid, EsKey::Gimmicks_TITAN_PS4},
    {HostKind::Azuchi1, EsKey::Gimmicks_AZUCHI1_Init, EsKey::Gimmicks_AZUCHI1_Solid, EsKey::Gimmicks_AZUCHI1_PS4},
    {HostKind::Fireworks, EsKey::Gimmicks_FIREWORKS_Init, EsKey::Gimmicks_FIREWORKS_Solid,
     EsKey::Gimmicks_FIREWORKS_PS4},
};

constexpr EsKey kStageSwitches[kConsoleStageCount] = {EsKey::Stages_FIREWORKS, EsKey::Stages_AZUCHI1,
                                                      EsKey::Stages_AZUCHI2, EsKey::Stages_TITAN};

void EsLogf(const char* format, ...) {
  char line[kLogLineMax];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  EsLog(line);
}

uint32_t HostOffsetAddress(uintptr_t hostBase, uint32_t offset) { return static_cast<uint32_t>(hostBase + offset); }

// One run of the install over its context.
class Installer {
 public:
  explicit Installer(const InstallHooks& hooks) : hooks_(hooks) {
    context_.hostBase = HostBase();
    context_.tiles = TilesSwitch();
    context_.queue = &g_queue;
    context_.direct = &direct_;
  }

  bool Run();

 private:
  uintptr_t Base() const { return context_.hostBase; }
  uint32_t At(uint32_t offset) const { return HostOffsetAddress(Base(), offset); }
  PatchQueue& Queue() { return *context_.queue; }

  void QueueJump(uint32_t siteOffset, uint32_t target, uint32_t length);
  void QueueResource(uint32_t id, const ConsoleStageFile& file);

  void ConsoleAudio();
  void SoundDiagnostic();
  void Traces();
  bool HostChecks();
  bool MenuCheck();
  bool StageLoadCheck();
  void ChooseStages();
  bool Accepts(const ConsoleStageRow& row);
  bool TakeFreeIds();
  bool PrepareBlock();
  void BuildHosts();
  void LevelCount();
  void QueueStage(size_t index);
  void StartPositionsOnce();
  uint32_t Controller(const AcceptedStage& stage);
  bool FloorHost();
  void CrimsonCameras();
  void LowerLevel();
  void CloseChains();
  void PetalRelay();
  bool SealBlock();
  void MenuSize();
  void TitanBarrel();
  bool Apply();
  void Applied();

  bool Refuse(const char* line);
  bool Abandon();

  const InstallHooks& hooks_;
  DirectWrites direct_;
  InstallContext context_;
  uint8_t stageCountFound_ = 0;
  bool startPositionsDone_ = false;
  bool poolChain_ = false;
};

void Installer::QueueJump(uint32_t siteOffset, uint32_t target, uint32_t length) {
  uint8_t bytes[vesk::kMaxDetourLength] = {};
  if (!vesk::BuildJumpPatch(Base() + siteOffset, target, length, bytes)) return;
  Queue().Queue(At(siteOffset), {bytes, length});
}

// The file's resource entry {path, type, "NO_LINK", -1} and its size entry {size, 0}.
void Installer::QueueResource(uint32_t id, const ConsoleStageFile& file) {
  const uint32_t entry[kAssetEntryBytes / 4] = {HostWordOf(file.path), file.resourceType, HostWordOf(kNoLinkText),
                                                kFreeEntryWord};
  const uint32_t size[kFlagEntryBytes / 4] = {file.size, 0};
  Queue().Queue(At(AssetEntryAt(id)), {reinterpret_cast<const uint8_t*>(entry), sizeof entry});
  Queue().Queue(At(FlagEntryAt(id)), {reinterpret_cast<const uint8_t*>(size), sizeof size});
}

bool Installer::Run() {
  Queue().Clear();
  ResetInstalledStages();
  g_installedBlock = 0;

  ConsoleAudio();
  SoundDiagnostic();
  Traces();
  for (EsKey key : kGimmickSwitches) ReadGimmickSwitch(key);
  if (!HostChecks()) return false;
  ChooseStages();
  if (!TakeFreeIds() || !PrepareBlock()) return false;
  SetSceneTestKey(static_cast<uint32_t>(EsIniInt(EsKey::Scenes_TestKey)));
  ReadGimmickSwitch(EsKey::Gimmicks_TITAN_Titan);
  ReadGimmickSwitch(EsKey::Gimmicks_FIREWORKS_Anims);
  BuildHosts();
  LevelCount();
  if (hooks_.crimsonAnswers != nullptr) hooks_.crimsonAnswers(context_);
  for (size_t index = 0; index < context_.acceptedCount; ++index) QueueStage(index);
  if (context_.tiles && hooks_.menuTiles != nullptr) hooks_.menuTiles(context_);
  CrimsonCameras();
  if (context_.acceptedCount != 0 && hooks_.scenes != nullptr) hooks_.scenes(context_);
  LowerLevel();
  if (context_.tiles && hooks_.thumbnails != nullptr) hooks_.thumbnails(context_);
  CloseChains();
  poolChain_ = hooks_.poolChain != nullptr && hooks_.poolChain(context_);
  PetalRelay();
  if (!SealBlock()) return false;
  MenuSize();
  QueueJump(GameNameGateway, context_.block.Address(kNameChainRegion.offset), kStockJumpLength);
  QueueJump(GameAvailabilityGateway, context_.block.Address(kAvailabilityChainRegion.offset), kStockJumpLength);
  if (context_.acceptedCount != 0 && poolChain_) {
    const bool crimson = context_.stageLoad.status == StageLoadStatus::Crimson;
    QueueJump(GameStageLoadSite, context_.block.Address(kPoolChainRegion.offset),
              crimson ? kStockJumpLength : kPrologueJumpLength);
  }
  TitanBarrel();
  if (Queue().Overflow()) return Refuse("Refused: patch queue capacity exceeded; no game patches applied.");
  if (!Apply()) return false;
  Applied();
  return true;
}

// ---- steps 1 to 3: optional sites checked before anything else

void Installer::ConsoleAudio() {
  if (!ReadGimmickSwitch(EsKey::Gimmicks_Console_Audio)) return;
  if (!FallRowSoundStock(Base())) {
    EsLog("Console audio: shared fall row 37 check differs, wall sound off.");
    return;
  }
  if (hooks_.sharedFallRowHook != nullptr) {
    QueueJump(GameFallRowSound, HostWordOf(hooks_.sharedFallRowHook), kStockJumpLength);
  }
}

void Installer::SoundDiagnostic() {
  if (!ReadGimmickSwitch(EsKey::Scenes_SoundDiag)) return;
  if (!SoundCommandStock(Base())) {
    EsLog("Scene sound diag off: opcode 0xDF differs.");
    return;
  }
  const uint32_t handler = hooks_.sceneSoundDiag ? hooks_.sceneSoundDiag(At(GameSoundCommandHandler)) : 0;
  if (handler != 0) Queue().QueueU32(At(ScriptCommandAt(kSoundScriptCommand)), handler);
}

void Installer::Traces() {
  ReadGimmickSwitch(EsKey::Gimmicks_CEILING_Trace);
  ReadGimmickSwitch(EsKey::Gimmicks_CEILING_VtTrace);
  if (hooks_.diagnosticTraces != nullptr) hooks_.diagnosticTraces(context_);
}

// ---- step 5: the sites whose difference refuses the whole install

bool Installer::HostChecks() {
  if (!LevelCountStock(Base())) return Refuse("Refused: stage level-count function differs.");
  if (!MenuCheck()) return false;
  if (!ReadGatewayTargets(Base(), &context_.gateways)) return Refuse("Refused: name/availability gateways missing.");
  return StageLoadCheck();
}

bool Installer::MenuCheck() {
  stageCountFound_ = ReadStageCount(Base());
  if (!context_.tiles) {
    EsLog("Menu left to Tarn-StageSlots ([Menu] Tiles=0).");
    return true;
  }
  switch (ReadCrimsonMenu(Base(), &context_.menu)) {
    case MenuStatus::Ok:
      return true;
    case MenuStatus::NotCrimsonMenu:
      return Refuse("Refused: menu is not the 27-entry DNZ+Crimson menu.");
    case MenuStatus::EntriesDiffer:
      break;
  }
  return Refuse("Refused: menu entries differ.");
}

bool Installer::StageLoadCheck() {
  context_.stageLoad = ReadStageLoadSite(Base());
  switch (context_.stageLoad.status) {
    case StageLoadStatus::Stock:
    case StageLoadStatus::Crimson:
      return true;
    case StageLoadStatus::UnknownJump:
      return Refuse("Refused: unknown pool gateway.");
    case StageLoadStatus::Differs:
      break;
  }
  return Refuse("Refused: pool entry differs.");
}

// ---- steps 6 and 7: the stages and their resource ids

bool Installer::Accepts(const ConsoleStageRow& row) {
  for (uint32_t file = 0; file < row.fileCount; ++file) {
    if (!hooks_.verifyFile(row.files[file])) {
      EsLogf("Skipped %s: payload missing or hash differs.", row.name);
      return false;
    }
  }
  if (!HostEntriesStock(row, Base())) {
    EsLogf("Skipped %s: host id %lu is not in its stock state.", row.name,
           static_cast<unsigned long>(row.hostStageId));
    return false;
  }
  if (context_.tiles && InMenu(row.hostStageId, context_.menu)) {
    EsLog("Skipped: host already in menu.");
    return false;
  }
  return true;
}

void Installer::ChooseStages() {
  const auto rows = ConsoleStageRows();
  for (size_t index = 0; index < rows.size(); ++index) {
    if (EsIniInt(kStageSwitches[index]) == 0 || !Accepts(rows[index])) continue;
    context_.accepted[context_.acceptedCount++] = {&rows[index], static_cast<ConsoleStage>(index), 0};
  }
  // The console stages are hosted by clones of the host's Dojo class; a build without
  // them leaves every console stage out rather than give one no host.
  if (context_.acceptedCount != 0 && hooks_.clonePlainHost == nullptr) {
    EsLog("Console stages need the Dojo host class, which this build does not have.");
    context_.acceptedCount = 0;
  }
  if (context_.acceptedCount == 0) EsLog("Console stages disabled; preserving Crimson 1/2 support only.");
}

bool Installer::TakeFreeIds() {
  context_.freeIds = FreeStageDebugIds(Base());
  size_t files = 0;
  for (size_t index = 0; index < context_.acceptedCount; ++index) files += context_.accepted[index].row->fileCount;
  if (context_.freeIds.size() < files) return Refuse("Refused: not enough free stage_debug resource ids.");
  return true;
}

// ---- steps 8 to 12: the block, the hosts and the first answers

bool Installer::PrepareBlock() {
  if (!context_.block.Allocate()) return Abandon();
  if (!context_.tiles) context_.menu = ReadStageList(Base());
  std::memcpy(context_.block.At(kStageListRegion.offset), context_.menu.data(), sizeof context_.menu);
  context_.nameChain = context_.block.Cursor(kNameChainRegion);
  context_.availabilityChain = context_.block.Cursor(kAvailabilityChainRegion);
  context_.levelCount = context_.block.Cursor(kLevelCountRegion);
  if (context_.acceptedCount == 0) return true;
  context_.plainFactory = hooks_.clonePlainHost(context_);
  return context_.plainFactory != 0 || Abandon();
}

void Installer::BuildHosts() {
  if (context_.acceptedCount == 0) return;
  for (const KindSwitches& kind : kKindSwitches) {
    ReadGimmickSwitch(kind.init);
    ReadGimmickSwitch(kind.solid);
    if (ReadGimmickSwitch(kind.ps4) && hooks_.buildHostClass != nullptr) {
      context_.kindFactory[static_cast<size_t>(kind.kind)] = hooks_.buildHostClass(context_, kind.kind);
    }
  }
  if (hooks_.initAzuchi2Host != nullptr) context_.azuchi2Factory = hooks_.initAzuchi2Host(context_);
}

void Installer::LevelCount() {
  if (hooks_.levelCountAnswers != nullptr) hooks_.levelCountAnswers(context_);
  EmitLevelCountRelay(context_.levelCount, Base());
  QueueJump(GameStageLevelCount, context_.block.Address(kLevelCountRegion.offset), kLevelCountJumpLength);
}

// ---- step 13: one accepted stage

void Installer::QueueStage(size_t index) {
  AcceptedStage& stage = context_.accepted[index];
  const ConsoleStageRow& row = *stage.row;
  const uint32_t id = row.hostStageId;
  HostReadyBytes()[id] = 1;
  SetStageId(stage.stage, id);
  StartPositionsOnce();
  if (stage.stage == ConsoleStage::Titan && id <= kTitanSoundBankMaxId) {
    SetTitanSoundBank(id);
    EsLogf("TITAN: PS4 sounds 0x4031xxxx -> stage bank %lu.", static_cast<unsigned long>(id));
  }
  if (context_.tiles && hooks_.placeStageTile != nullptr) hooks_.placeStageTile(context_, stage);

  uint32_t fileIds[kMaxStageFiles] = {};
  for (uint32_t file = 0; file < row.fileCount; ++file) {
    fileIds[file] = context_.TakeFreeId().value_or(kNoResource);
    QueueResource(fileIds[file], row.files[file]);
  }
  const uint32_t extrasOffset = kExtrasRegion.offset + kExtrasRecordSize * static_cast<uint32_t>(index);
  if (row.extrasCount != 0) stage.extrasAddress = context_.block.Address(extrasOffset);
  const StageEntries entries = PlanStageEntries(row, {fileIds, row.fileCount}, stage.extrasAddress);
  if (row.extrasCount != 0) std::memcpy(context_.block.At(extrasOffset), entries.extras, sizeof entries.extras);
  Queue().Queue(At(StageRowAt(id)), {reinterpret_cast<const uint8_t*>(entries.row), sizeof entries.row});
  Queue().QueueU32(At(ControllerAt(id)), Controller(stage));
  Queue().QueueU32(At(AudioEntryAt(id)), entries.soundBank);
  if (hooks_.stageAnswers != nullptr) hooks_.stageAnswers(context_, stage);
  EsLogf("Stage %s -> host id %lu (%lu files, extras %lu).", row.name, static_cast<unsigned long>(id),
         static_cast<unsigned long>(row.fileCount), static_cast<unsigned long>(row.extrasCount));
}

void Installer::StartPositionsOnce() {
  if (startPositionsDone_ || !GimmickSwitch(EsKey::Gimmicks_CONSOLE_StartPositions)) return;
  startPositionsDone_ = true;
  if (!StartPositionLookupStock(Base())) {
    EsLog("Start positions: 0x535000 differs, not hooked.");
    return;
  }
  FillConsoleStartPoints();
  if (hooks_.consoleStartPosition == nullptr) return;
  QueueJump(GameStartPositionLookup, HostWordOf(hooks_.consoleStartPosition), kStockJumpLength);
  EsLog("Start positions: PS4 console start points hooked (0x535000).");
}

uint32_t Installer::Controller(const AcceptedStage& stage) {
  const auto kind = HostKindOf(stage.stage);
  const uint32_t kindFactory = kind ? context_.kindFactory[static_cast<size_t>(*kind)] : 0;
  const uint32_t azuchi1Factory = context_.kindFactory[static_cast<size_t>(HostKind::Azuchi1)];
  const ControllerOptions options{stage.stage, kindFactory != 0, context_.azuchi2Factory != 0, azuchi1Factory != 0,
                                  stage.stage == ConsoleStage::Azuchi2 &&
                                      ReadGimmickSwitch(EsKey::Gimmicks_AZUCHI2_PS4)};
  const bool floor = WantsFloorHost(options) && FloorHost();
  switch (ChooseController(options, floor)) {
    case ControllerSource::KindHost:
      return kindFactory;
    case ControllerSource::Azuchi2Host:
      return context_.azuchi2Factory;
    case ControllerSource::Azuchi1Host:
      EsLog("AZUCHI2: Azuchi PS4 controller (landing of the fall scene).");
      return azuchi1Factory;
    case ControllerSource::FloorDojo:
      return HostWordOf(hooks_.floorHost.factory);
    case ControllerSource::PlainDojo:
      break;
  }
  return context_.plainFactory;
}

bool Installer::FloorHost() {
  const auto height = FloorHeightFrom(EsIniText(EsText::Gimmicks_AZUCHI2_Floor));
  const FloorHostEntries& entries = hooks_.floorHost;
  if (!height || entries.factory == nullptr || entries.heightSlot == nullptr || entries.normalSlot == nullptr)
    return false;
  StageInterfaceCopy copy;
  const uint32_t slots = CopyInterfaceSlots(Base(), &copy);
  if (!FloorSlotsNative(copy, slots, Base())) {
    EsLogf("AZUCHI2: Dojo floor slots not found (%u slots), floor left native.", static_cast<unsigned>(slots));
    return false;
  }
  copy.slots[kFloorHeightSlot] = HostWordOf(entries.heightSlot);
  copy.slots[kFloorNormalSlot] = HostWordOf(entries.normalSlot);
  Azuchi2FloorState() = {copy, *height, context_.plainFactory};
  EsLogf("AZUCHI2: floor height %.3f on slots 9/10 (%u slots).", static_cast<double>(*height),
         static_cast<unsigned>(slots));
  return true;
}

// ---- steps 15 to 21

void Installer::CrimsonCameras() {
  const bool ready = CrimsonCameraRowsStock(Base()) && context_.FreeIdsLeft() >= std::size(kCrimsonCameraFiles) &&
                     hooks_.verifyFile(kCrimsonCameraFiles[0]) && hooks_.verifyFile(kCrimsonCameraFiles[1]);
  if (!ready) {
    EsLog("Crimson: camera rows not in the expected state, left unchanged.");
    return;
  }
  uint32_t ids[std::size(kCrimsonCameraFiles)] = {};
  for (size_t camera = 0; camera < std::size(kCrimsonCameraFiles); ++camera) {
    ids[camera] = *context_.TakeFreeId();
    QueueResource(ids[camera], kCrimsonCameraFiles[camera]);
  }
  for (size_t camera = 0; camera < std::size(kCameraRows); ++camera) {
    Queue().QueueU32(At(StageRowAt(kCameraRows[camera]) + 4 * kCameraWord), ids[camera]);
  }
  EsLog("Crimson: PS4 camera tables for rows 44/45.");
}

void Installer::LowerLevel() {
  if (!ReadGimmickSwitch(EsKey::Gimmicks_AZUCHI1_Lower)) return;
  const uint32_t azuchi1 = StageIdOf(ConsoleStage::Azuchi1);
  const uint32_t azuchi2 = StageIdOf(ConsoleStage::Azuchi2);
  if (azuchi1 >= kHostStageIds || azuchi2 >= kHostStageIds || !LowerLevelsStock(Base(), azuchi1, azuchi2)) {
    EsLog("AZUCHI1: lower-level table not in its stock state (or Azuchi 2 off), no lower level.");
    return;
  }
  Queue().QueueU32(At(LowerLevelAt(azuchi1)), azuchi2);
  Queue().QueueU32(At(LowerLevelAt(azuchi2)), kLowerLevelEnd);
  EsLogf("AZUCHI1: lower level = AZUCHI2 (stage %lu -> %lu).", static_cast<unsigned long>(azuchi1),
         static_cast<unsigned long>(azuchi2));
}

void Installer::CloseChains() {
  if (hooks_.azuchiAlias != nullptr) hooks_.azuchiAlias(context_);
  context_.nameChain.PutRel32(vesk::kOpJump, context_.gateways.name);
  context_.availabilityChain.PutRel32(vesk::kOpJump, context_.gateways.availability);
}

void Installer::PetalRelay() {
  if (context_.acceptedCount == 0 || hooks_.petalCleanupRelay == nullptr) return;
  uint8_t displaced[kCleanupDisplaced] = {};
  if (!GeneralCleanupStock(Base(), displaced)) {
    EsLog("AZUCHI2 petal field: 0x7F3620 deja modifie, relais de nettoyage non pose.");
    return;
  }
  CodeCursor relay = context_.block.Cursor(kPetalRelayRegion);
  EmitPetalRelay(relay, HostWordOf(hooks_.petalCleanupRelay), displaced, Base());
  if (relay.Overrun()) return;
  QueueJump(GameGeneralCleanup, context_.block.Address(kPetalRelayRegion.offset), kCleanupJumpLength);
  EsLog("AZUCHI2 petal field: relais de nettoyage 0x7F3620 pose.");
}

// ---- steps 22 to 29

bool Installer::SealBlock() {
  for (const CodeCursor* chain : {&context_.nameChain, &context_.availabilityChain, &context_.levelCount}) {
    if (chain->Overrun()) return Refuse("Refused: generated code does not fit its block region.");
  }
  return context_.block.MakeExecutable() || Abandon();
}

void Installer::MenuSize() {
  if (!context_.tiles) return;
  const uint8_t entries = static_cast<uint8_t>(kMenuEntries + context_.newTiles);
  Queue().QueueU32(At(GameStageListPtr), context_.block.Address(kStageListRegion.offset));
  Queue().QueueU8(At(GameStageCount), entries);
  Queue().QueueU8(At(GameStageTileLimitB), entries);
  Queue().QueueU8(At(GameStageTileLimitA), static_cast<uint8_t>(kCrimsonTileLimitA - context_.newTiles));
}

void Installer::TitanBarrel() {
  if (StageIdOf(ConsoleStage::Titan) == kNoStageId || hooks_.titanBarrelReaction == nullptr) return;
  EsLog(hooks_.titanBarrelReaction(context_) ? "TITAN: PS4 barrel reaction kind11 and motions6457-645A restored."
                                             : "TITAN: barrel reaction guards differ; native selection retained.");
}

bool Installer::Apply() {
  const vesk::TransactionResult result = Queue().Apply();
  if (result.applied) return true;
  ResetInstalledStages();
  direct_.Restore();
  // A change that could not be put back may still lead into the block: it stays.
  if (!result.rollbackComplete) {
    EsLog("Apply failed; rollback incomplete; restart required.");
    return false;
  }
  context_.block.Free();
  EsLog("Apply failed; all changes rolled back.");
  return false;
}

void Installer::Applied() {
  g_installedBlock = context_.block.Address(0);
  const unsigned menu = context_.tiles ? static_cast<unsigned>(kMenuEntries + context_.newTiles) : stageCountFound_;
  const char* chain = "unchanged";
  if (context_.acceptedCount != 0 && poolChain_) {
    chain = context_.stageLoad.status == StageLoadStatus::Crimson ? "before/after Crimson" : "stock";
  }
  EsLogf("Applied v2.5o23-water1-spec2 (original Fireworks water shader setup): %u stage(s), menu %u entries, pool "
         "chain %s.",
         static_cast<unsigned>(context_.acceptedCount), menu, chain);
}

bool Installer::Refuse(const char* line) {
  EsLog(line);
  return Abandon();
}

// Nothing of the install stays: the diagnostic writes go back, no stage is ready, and
// the block (not yet reachable from the host) is released.
bool Installer::Abandon() {
  direct_.Restore();
  ResetInstalledStages();
  Queue().Clear();
  context_.block.Free();
  return false;
}

}  // namespace

bool InstallExtraStages() { return InstallExtraStagesWith(BuiltInstallHooks()); }

bool InstallExtraStagesWith(const InstallHooks& hooks) { return Installer(hooks).Run(); }

const PatchQueue& InstallPatchQueue() { return g_queue; }

uint32_t InstalledCodeBlock() { return g_installedBlock; }

}  // namespace TarnMaps::ExtraStages
