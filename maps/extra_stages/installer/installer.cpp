/*
 * Drives one install of the console stages into the host. Installer::Run first checks the host
 * sites that must be stock, then picks the stages whose payloads verify and takes free resource
 * ids. It fills a private code block, queues every host write in the shared g_queue, and applies
 * that queue as one transaction. Any failing step goes through Refuse or Abandon, which restore
 * direct writes, reset installed stages, clear the queue and free the block, so Run returns false
 * with nothing kept. Optional steps come through InstallHooks function pointers and are skipped
 * when their pointer is null. g_queue and g_installedBlock outlive the Installer and are read back
 * through InstallPatchQueue and InstalledCodeBlock.
 */
#include "maps/extra_stages/installer/installer.h"

#include <cstring>

#include "common/code/x86_code.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/installer/optional_sites.h"

namespace TarnMaps::ExtraStages {
namespace {

// Shared by every run: Run clears it first, and after a run it still holds that run's records for
// InstallPatchQueue.
PatchQueue g_queue;
// Set only by Applied after a successful transaction; Run zeroes it at the start, so a run that
// fails reports 0.
uint32_t g_installedBlock = 0;

constexpr uint32_t kLevelCountJumpLength = 7;  // E9 and 90 90 over the 7-byte prologue

// The switches read into their bytes before the host checks, in this order.
constexpr EsKey kGimmickSwitches[] = {
    EsKey::Gimmicks_TITAN_SceneCommands,
    EsKey::Gimmicks_TITAN_TextureEffects,
    EsKey::Gimmicks_FIREWORKS_AmbientResearch,
    EsKey::Gimmicks_FIREWORKS_Effects,
    EsKey::Gimmicks_FIREWORKS_Braziers,
    EsKey::Gimmicks_FIREWORKS_PropReactions,
    EsKey::Gimmicks_FIREWORKS_Coconuts,
    EsKey::Gimmicks_FIREWORKS_CoconutPhysics,
    EsKey::Gimmicks_FIREWORKS_HideInitNodes,
    EsKey::Gimmicks_CONSOLE_SoundPositions,
    EsKey::Gimmicks_TITAN_PosDiag,
    EsKey::Gimmicks_CONSOLE_StartPositions,
    EsKey::Gimmicks_FIREWORKS_BallTargetAnim,
    EsKey::Gimmicks_TITAN_AdditionalEffects,
    EsKey::Gimmicks_AZUCHI1_AdditionalEffects,
    EsKey::Gimmicks_AZUCHI1_TextureEffects,
    EsKey::Gimmicks_TITAN_Sounds,
    EsKey::Gimmicks_AZUCHI1_Sounds,
    EsKey::Gimmicks_FIREWORKS_Sounds,
    EsKey::Gimmicks_AZUCHI2_Sounds,
};

// The three switches BuildHosts reads for one host kind; only ps4 decides whether a class is built
// for that kind.
struct KindSwitches {
  HostKind kind;
  EsKey init;
  EsKey solid;
  EsKey ps4;
};
// Indexed by position, not by kind; BuildHosts uses each entry's kind field to choose the
// kindFactory slot.
constexpr KindSwitches kKindSwitches[kHostKinds] = {
    {HostKind::Titan, EsKey::Gimmicks_TITAN_Init, EsKey::Gimmicks_TITAN_Solid, EsKey::Gimmicks_TITAN_PS4},
    {HostKind::Azuchi1, EsKey::Gimmicks_AZUCHI1_Init, EsKey::Gimmicks_AZUCHI1_Solid, EsKey::Gimmicks_AZUCHI1_PS4},
    {HostKind::Fireworks, EsKey::Gimmicks_FIREWORKS_Init, EsKey::Gimmicks_FIREWORKS_Solid,
     EsKey::Gimmicks_FIREWORKS_PS4},
};

// Read by ChooseStages at the same index as ConsoleStageRows(), so this order must match the order
// of the rows.
constexpr EsKey kStageSwitches[kConsoleStageCount] = {EsKey::Stages_FIREWORKS, EsKey::Stages_AZUCHI1,
                                                      EsKey::Stages_AZUCHI2, EsKey::Stages_TITAN};

// One run of the install over its context.
class Installer {
 public:
  // Direct writes go to this installer's own direct_, so Apply and Abandon can restore them; the
  // queue is always the global one.
  explicit Installer(const InstallHooks& hooks) : hooks_(hooks) {
    context_.hostBase = HostBase();
    context_.tiles = TilesSwitch();
    context_.verifyFile = hooks.verifyFile;
    context_.queue = &g_queue;
    context_.direct = &direct_;
  }

  bool Run();

 private:
  uintptr_t Base() const { return context_.hostBase; }
  PatchQueue& Queue() { return *context_.queue; }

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
  uint32_t Controller(const AcceptedStage& stage);
  void CloseChains();
  bool SealBlock();
  void MenuSize();
  void TitanBarrel();
  bool Apply();
  void Applied();

  bool Refuse(const char* line);
  bool Abandon();

  // Held by reference, so the hooks must outlive the installer; InstallExtraStagesWith keeps both
  // within one expression.
  const InstallHooks& hooks_;
  DirectWrites direct_;
  InstallContext context_;
  // The stage count found by MenuCheck; Applied logs it as the menu size when tiles are off.
  uint8_t stageCountFound_ = 0;
  // The result of the poolChain hook; it decides whether the stage-load site is redirected and how
  // Applied words the pool chain.
  bool poolChain_ = false;
};

// The order matters here. Host checks run before the block is allocated. The block is made
// executable in SealBlock before Apply writes the jumps that lead into it. Nothing reaches the
// host before Apply, and an overflowed queue refuses the install rather than apply part of it.
bool Installer::Run() {
  // Clears what an earlier run left behind, including a successful one, so the records and the
  // block address describe only this run.
  Queue().Clear();
  ResetInstalledStages();
  g_installedBlock = 0;

  QueueConsoleAudio(context_, hooks_);
  QueueSoundDiagnostic(context_, hooks_);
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
  // Accepted stages take free ids in index order; only index 0 also queues the start positions.
  for (size_t index = 0; index < context_.acceptedCount; ++index) QueueStage(index);
  if (context_.tiles && hooks_.menuTiles != nullptr) hooks_.menuTiles(context_);
  QueueCrimsonCameras(context_, hooks_);
  if (context_.acceptedCount != 0 && hooks_.scenes != nullptr) hooks_.scenes(context_);
  QueueLowerLevel(context_);
  if (context_.tiles && hooks_.thumbnails != nullptr) hooks_.thumbnails(context_);
  CloseChains();
  poolChain_ = hooks_.poolChain != nullptr && hooks_.poolChain(context_);
  QueuePetalRelay(context_, hooks_);
  if (!SealBlock()) return false;
  MenuSize();
  // The name and availability gateways now enter the block chains, which CloseChains ended with
  // jumps to the gateway targets read earlier.
  context_.QueueJump(GameStageMenuSiteB, context_.block.Address(kNameChainRegion.offset), kStockJumpLength);
  context_.QueueJump(GameStageMenuSiteA, context_.block.Address(kAvailabilityChainRegion.offset),
                     kStockJumpLength);
  // Redirected only when stages were accepted and the pool chain hook succeeded. Over a Crimson
  // stub, the stock jump length replaces the existing jump; otherwise the prologue length covers
  // the stock prologue.
  if (context_.acceptedCount != 0 && poolChain_) {
    const bool crimson = context_.stageLoad.status == StageLoadStatus::Crimson;
    context_.QueueJump(GameStageLoadSite, context_.block.Address(kPoolChainRegion.offset),
                       crimson ? kStockJumpLength : kPrologueJumpLength);
  }
  TitanBarrel();
  // Checked after the last record is queued, because a queue that overflowed has lost records; the
  // whole install is then refused.
  if (Queue().Overflow()) return Refuse("Refused: patch queue capacity exceeded; no game patches applied.");
  if (!Apply()) return false;
  Applied();
  return true;
}

void Installer::Traces() {
  ReadGimmickSwitch(EsKey::Gimmicks_CEILING_Trace);
  ReadGimmickSwitch(EsKey::Gimmicks_CEILING_VtTrace);
  if (hooks_.diagnosticTraces != nullptr) hooks_.diagnosticTraces(context_);
}

// ---- the sites whose difference refuses the whole install

bool Installer::HostChecks() {
  // The checks stop at the first difference, before the block is allocated.
  if (!LevelCountStock(Base())) return Refuse("Refused: stage level-count function differs.");
  if (!MenuCheck()) return false;
  if (!ReadGatewayTargets(Base(), &context_.gateways)) return Refuse("Refused: name/availability gateways missing.");
  return StageLoadCheck();
}

bool Installer::MenuCheck() {
  // Read whatever the tiles setting is, because Applied logs it when tiles are off.
  stageCountFound_ = ReadStageCount(Base());
  // With tiles off, the menu is not checked; PrepareBlock then copies the stock list into the
  // block instead.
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
  // Both Stock and Crimson pass. A Crimson result also carries the hook address of the stub, and
  // Run chooses the jump length from the status.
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

// ---- the stages and their resource ids

bool Installer::Accepts(const ConsoleStageRow& row) {
  // A failing stage is skipped, not refused. Every file must verify, the host id entries must be
  // stock and, with tiles on, the host must not already be in the menu.
  for (uint32_t file = 0; file < row.fileCount; ++file) {
    if (!hooks_.verifyFile(row.files[file])) {
      EsLogf("Skipped %s: payload missing or hash differs.", row.name);
      return false;
    }
  }
  if (!HostEntriesStock(row, Base())) {
    EsLogf("Skipped %s: host id %lu is not in its stock state.", row.name, static_cast<unsigned long>(row.hostStageId));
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
  bool wantedWithoutHost = false;
  for (size_t index = 0; index < rows.size(); ++index) {
    // A switch value of 0 leaves the stage out; any other value asks for it.
    if (EsIniInt(kStageSwitches[index]) == 0) continue;
    // The console stages are hosted by clones of the host's Dojo class; a build without
    // them leaves every console stage out rather than give one no host.
    if (hooks_.clonePlainHost == nullptr) {
      wantedWithoutHost = true;
      continue;
    }
    // accepted keeps the row order; extrasAddress starts at 0 and is set later in QueueStage.
    if (Accepts(rows[index]))
      context_.accepted[context_.acceptedCount++] = {&rows[index], static_cast<ConsoleStage>(index), 0};
  }
  if (wantedWithoutHost) EsLog("Console stages need the Dojo host class, which this build does not have.");
  if (context_.acceptedCount == 0) EsLog("Console stages disabled; preserving Crimson 1/2 support only.");
}

// Needs one free id per file of each accepted stage; for example, two stages with 3 and 2 files
// need 5 ids. The Crimson camera ids are not counted here; QueueCrimsonCameras checks its own.
bool Installer::TakeFreeIds() {
  context_.freeIds = FreeStageDebugIds(Base());
  size_t files = 0;
  for (size_t index = 0; index < context_.acceptedCount; ++index) files += context_.accepted[index].row->fileCount;
  if (context_.freeIds.size() < files) return Refuse("Refused: not enough free stage_debug resource ids.");
  return true;
}

// ---- the block, the hosts and the first answers

bool Installer::PrepareBlock() {
  // An allocation failure abandons the install without a log line.
  if (!context_.block.Allocate()) return Abandon();
  // With tiles on, the menu was already filled by ReadCrimsonMenu; either way the list is copied
  // into the block region.
  if (!context_.tiles) context_.menu = ReadStageList(Base());
  std::memcpy(context_.block.At(kStageListRegion.offset), context_.menu.data(), sizeof context_.menu);
  context_.nameChain = context_.block.Cursor(kNameChainRegion);
  context_.availabilityChain = context_.block.Cursor(kAvailabilityChainRegion);
  context_.levelCount = context_.block.Cursor(kLevelCountRegion);
  // With no stage there is no Dojo clone to make; the block still carries the gateway chains and
  // the level count.
  if (context_.acceptedCount == 0) return true;
  context_.plainFactory = hooks_.clonePlainHost(context_);
  // clonePlainHost is non-null here, because ChooseStages accepts no stage without it. A factory
  // of 0 means the clone failed.
  return context_.plainFactory != 0 || Abandon();
}

void Installer::BuildHosts() {
  if (context_.acceptedCount == 0) return;
  // All three switches are read for every kind. A kind factory is built only when its ps4 switch
  // is on, and otherwise stays 0, so Controller falls back to another host.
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
  // The relay goes after whatever the answers hook put on the level-count cursor, and ends the
  // region with the stock prologue and the jump back behind it.
  EmitLevelCountRelay(context_.levelCount, Base());
  context_.QueueJump(GameStageLevelCount, context_.block.Address(kLevelCountRegion.offset), kLevelCountJumpLength);
}

// ---- one accepted stage

void Installer::QueueStage(size_t index) {
  AcceptedStage& stage = context_.accepted[index];
  const ConsoleStageRow& row = *stage.row;
  const uint32_t id = row.hostStageId;
  // Marks the host id ready and records it for the stage before any tile or answers hook runs.
  HostReadyBytes()[id] = 1;
  SetStageId(stage.stage, id);
  if (index == 0) QueueStartPositions(context_, hooks_);
  // Only Titan ids up to kTitanSoundBankMaxId get the sound bank; a higher id keeps the default.
  if (stage.stage == ConsoleStage::Titan && id <= kTitanSoundBankMaxId) {
    SetTitanSoundBank(id);
    EsLogf("TITAN: PS4 sounds 0x4031xxxx -> stage bank %lu.", static_cast<unsigned long>(id));
  }
  if (context_.tiles && hooks_.placeStageTile != nullptr) hooks_.placeStageTile(context_, stage);

  uint32_t fileIds[kMaxStageFiles] = {};
  for (uint32_t file = 0; file < row.fileCount; ++file) {
    // TakeFreeIds has already checked that there are enough ids, so kNoResource is only a
    // fallback.
    fileIds[file] = context_.TakeFreeId().value_or(kNoResource);
    context_.QueueResource(fileIds[file], row.files[file]);
  }
  // Each accepted stage has its own extras slot by index; for example, index 2 uses
  // kExtrasRegion.offset + 2 * kExtrasRecordSize.
  const uint32_t extrasOffset = kExtrasRegion.offset + kExtrasRecordSize * static_cast<uint32_t>(index);
  // The address is set before planning, so the planned row can point at the extras; stages without
  // extras keep 0.
  if (row.extrasCount != 0) stage.extrasAddress = context_.block.Address(extrasOffset);
  const StageEntries entries = PlanStageEntries(row, {fileIds, row.fileCount}, stage.extrasAddress);
  if (row.extrasCount != 0) std::memcpy(context_.block.At(extrasOffset), entries.extras, sizeof entries.extras);
  // The row, the controller and the sound bank reach the host tables only through the queue,
  // addressed by host id.
  Queue().Queue(context_.At(StageRowAt(id)), {reinterpret_cast<const uint8_t*>(entries.row), sizeof entries.row});
  Queue().QueueU32(context_.At(ControllerAt(id)), Controller(stage));
  Queue().QueueU32(context_.At(AudioEntryAt(id)), entries.soundBank);
  if (hooks_.stageAnswers != nullptr) hooks_.stageAnswers(context_, stage);
  EsLogf("Stage %s -> host id %lu (%lu files, extras %lu).", row.name, static_cast<unsigned long>(id),
         static_cast<unsigned long>(row.fileCount), static_cast<unsigned long>(row.extrasCount));
}

// Returns the factory word the host row uses for the stage. ChooseController decides from which
// factories exist and from the floor flag, and PlainDojo falls back to the cloned plain host.
uint32_t Installer::Controller(const AcceptedStage& stage) {
  const auto kind = HostKindOf(stage.stage);
  // A stage without a host kind gets kindFactory 0.
  const uint32_t kindFactory = kind ? context_.kindFactory[static_cast<size_t>(*kind)] : 0;
  const uint32_t azuchi1Factory = context_.kindFactory[static_cast<size_t>(HostKind::Azuchi1)];
  const ControllerOptions options{
      stage.stage, kindFactory != 0, context_.azuchi2Factory != 0, azuchi1Factory != 0,
      stage.stage == ConsoleStage::Azuchi2 && ReadGimmickSwitch(EsKey::Gimmicks_AZUCHI2_PS4)};
  // PrepareFloorHost runs only when the options want a floor host; if it returns false, the floor
  // stays native.
  const bool floor = WantsFloorHost(options) && PrepareFloorHost(context_, hooks_);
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

void Installer::CloseChains() {
  if (hooks_.azuchiAlias != nullptr) hooks_.azuchiAlias(context_);
  // Each chain ends with a jump to its gateway target, so the host's own handling follows the
  // block's answers.
  context_.nameChain.PutRel32(vesk::kOpJump, context_.gateways.name);
  context_.availabilityChain.PutRel32(vesk::kOpJump, context_.gateways.availability);
}

// ---- the block sealed, the last jumps, the transaction

bool Installer::SealBlock() {
  // Any overrun refuses the install before the block becomes executable; QueuePetalRelay checks
  // the petal relay region itself.
  for (const CodeCursor* chain : {&context_.nameChain, &context_.availabilityChain, &context_.levelCount}) {
    if (chain->Overrun()) return Refuse("Refused: generated code does not fit its block region.");
  }
  return context_.block.MakeExecutable() || Abandon();
}

void Installer::MenuSize() {
  if (!context_.tiles) return;
  // The menu grows by the tiles placed, and limit A shrinks by the same count; for example,
  // newTiles 2 gives kMenuEntries + 2 entries and kCrimsonTileLimitA - 2.
  const uint8_t entries = static_cast<uint8_t>(kMenuEntries + context_.newTiles);
  // Points the host at the block's copy of the list, which PrepareBlock filled.
  Queue().QueueU32(context_.At(GameStageListPtr), context_.block.Address(kStageListRegion.offset));
  Queue().QueueU8(context_.At(GameStageCount), entries);
  Queue().QueueU8(context_.At(GameStageTileLimitB), entries);
  Queue().QueueU8(context_.At(GameStageTileLimitA), static_cast<uint8_t>(kCrimsonTileLimitA - context_.newTiles));
}

void Installer::TitanBarrel() {
  // Runs only when QueueStage gave Titan a stage id.
  if (StageIdOf(ConsoleStage::Titan) == kNoStageId || hooks_.titanBarrelReaction == nullptr) return;
  EsLog(hooks_.titanBarrelReaction(context_) ? "TITAN: PS4 barrel reaction kind11 and motions6457-645A restored."
                                             : "TITAN: barrel reaction guards differ; native selection retained.");
}

bool Installer::Apply() {
  const vesk::TransactionResult result = Queue().Apply();
  if (result.applied) return true;
  // On any failure, the stage state and the direct writes are undone before the block is
  // considered.
  ResetInstalledStages();
  direct_.Restore();
  // A change that could not be put back may still lead into the block: it stays.
  if (!result.rollbackComplete) {
    EsLog("Apply failed; rollback incomplete; restart required.");
    return false;
  }
  // Released only after a complete rollback, since then nothing in the host leads into the block.
  context_.block.Free();
  EsLog("Apply failed; all changes rolled back.");
  return false;
}

void Installer::Applied() {
  // The only place that publishes the block address.
  g_installedBlock = context_.block.Address(0);
  // With tiles on, the logged size is the grown menu; otherwise it is the count MenuCheck found.
  const unsigned menu = context_.tiles ? static_cast<unsigned>(kMenuEntries + context_.newTiles) : stageCountFound_;
  const char* chain = "unchanged";
  if (context_.acceptedCount != 0 && poolChain_) {
    chain = context_.stageLoad.status == StageLoadStatus::Crimson ? "before/after Crimson" : "stock";
  }
  EsLogf(
      "Applied v2.5o23-water1-spec2 (original Fireworks water shader setup): %u stage(s), menu %u entries, pool "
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

// The temporary Installer lives for the whole Run call, which keeps its reference to hooks valid.
bool InstallExtraStagesWith(const InstallHooks& hooks) { return Installer(hooks).Run(); }

const PatchQueue& InstallPatchQueue() { return g_queue; }

uint32_t InstalledCodeBlock() { return g_installedBlock; }

}  // namespace TarnMaps::ExtraStages
