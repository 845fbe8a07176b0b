// The scene hooks the install adds once the scenes are registered: the TITAN scene
// sounds (command 0xDC), the restored continuation table, the Power Blow camera
// recipes, the FIREWORKS ball reaction, the scene selector and the shared command 0xFA.
//
// The three call hooks replace an E8 whose callee the host calls with the plain C
// convention as far as its sites show; CallHookFn below is that one choice.
#include <cstring>

#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "maps/extra_stages/audio/console_audio.h"
#include "maps/extra_stages/azuchi2/roof_answers.h"
#include "maps/extra_stages/azuchi2/roof_host.h"
#include "maps/extra_stages/ball/fireworks_sync.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/core/host_at.h"
#include "maps/extra_stages/core/stage_data.h"
#include "maps/extra_stages/effects/effect_host.h"
#include "maps/extra_stages/host/host_class.h"
#include "maps/extra_stages/init/titan_sync.h"
#include "maps/extra_stages/installer/plan/host_sites.h"
#include "maps/extra_stages/scenes/console_scenes.h"
#include "maps/frame/part_helpers.h"

namespace TarnMaps::ExtraStages {
namespace {

using QueryFn = uint32_t(VESK_CDECL*)();
using SequenceFn = uint32_t(VESK_THISCALL*)(uintptr_t context);
using CommandFn = uint32_t(VESK_FASTCALL*)(uintptr_t command);
using CameraFn = uint32_t(VESK_CDECL*)(uintptr_t camera, uint32_t side, uint32_t flag);
using ReactionFn = uint32_t(VESK_CDECL*)(uint32_t side, uint32_t kind, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                         uint32_t e, uint32_t f);
using SelectorFn = uint32_t(VESK_CDECL*)(uint32_t stage, uint32_t character);
using StrikeFn = float(VESK_THISCALL*)(uintptr_t self, uint32_t argument);

// First word of a command record; RoutesTitanSound compares it with copy[0].
constexpr uint32_t kSoundCommandHead = 0x000600DC;
// The id's high 16 bits must equal this. The rewrite keeps the bits under kSoundIdKeep and ORs in
// the bank shifted by 16. Example: id 0x40310123 with bank 5 gives 0x40000123 | 0x00050000 =
// 0x40050123.
constexpr uint32_t kTitanSoundHigh = 0x4031;
constexpr uint32_t kSoundIdKeep = 0x4000FFFF;
constexpr uint32_t kSoundBankShift = 16;
// FaCommandHook compares these with the first and second words of the command, then reads the
// strike value as argument 1.
constexpr uint32_t kStrikeCommandHead = 0x000400FA;
constexpr uint32_t kStrikeCommandId = 0x0BD40001;
constexpr uint32_t kStrikeArgument = 1;
// Only sides 0 and 1 are accepted.
constexpr uint32_t kMaxSides = 2;
// On FIREWORKS, reaction kind 19 is handed on to the host as kind 14.
constexpr uint32_t kBallContactKind = 19;
constexpr uint32_t kBallMotionKind = 14;
constexpr uint32_t kFireworksStageId = 18;
// Characters above 254 (255 is kNoCharacter) go straight to the host selector.
constexpr uint32_t kMaxCharacter = 254;
constexpr uint32_t kPlayerCharacter = 4;  // byte of a fighter's block

// The camera fields a recipe fills: {recipe offset, camera offset, bytes}.
struct RecipeField {
  uint32_t from;
  uint32_t to;
  uint32_t bytes;
};
// The six fields take recipe bytes 0..16, 16..32, 32..48, 48..56, 56..64 and 64..68. Together they
// cover all 68 bytes of kRecipeBytes.
constexpr RecipeField kRecipeFields[] = {{0, 0x9FC, 16},  {16, 0x9DC, 16}, {32, 0x9EC, 16},
                                         {48, 0xA0C, 8},  {56, 0xA28, 8},  {64, 0xA30, 4}};
// Camera byte set to 1 after the recipe is copied in.
constexpr uint32_t kCameraRecipeSet = 0xA37;
constexpr uint32_t kRecipeBytes = 68;

// continuationTable gates TITAN rows in SceneSelectorHook. sceneTableCopy holds the host's 15
// scenes plus the new one, and the host dispatch reads it in place. lastStrikeHost lets a strike
// from a different TITAN host reset the sync state.
struct CallsState {
  bool continuationTable;
  uint32_t sceneTableCopy[kSceneTableEntries];
  uint32_t lastStrikeHost;
};
// Zero means nothing is installed; ResetSceneHooks returns to this state.
CallsState g_calls = {};

bool ScenesInstalled() { return RegisteredSceneCount() != 0; }
uint8_t HostByte(uintptr_t address) {
  // Starts at 0, so a failed read answers 0.
  uint8_t value = 0;
  ReadHostBytes(address, &value, sizeof value);
  return value;
}
uint32_t CurrentStage() { return HostAt<QueryFn>(GameCurrentStage)(); }
uint32_t CurrentScene() { return HostAt<QueryFn>(GameCurrentScene)(); }
uint32_t HandlerWord(const void* handler) { return HostWordOf(handler); }

bool TitanHostTagged() {
  const uint32_t host = TitanHost();
  return host != 0 && EffectWord(vesk::HostPointer(host) + offsetof(Ps4Host, tag)) == kPs4HostTag;
}

bool StageReady(uint32_t stage) { return ExtraStagesHostReady(stage) == 1; }

uint16_t DefinitionU16(const uint32_t* definition, size_t at) {
  uint16_t value = 0;
  // memcpy reads the u16 at any byte offset, whatever its alignment.
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(definition) + at, sizeof value);
  return value;
}
uint8_t DefinitionFlags(const uint32_t* definition) {
  return reinterpret_cast<const uint8_t*>(definition)[kDefinitionFlagsByte];
}

// The registered row of scene id, or kConsoleSceneRows.
size_t RegisteredRowOf(uint32_t scene) {
  // Example: scene 1265 gives row 4 if that row is registered. Scene 1339 gives 78 and falls
  // outside.
  if (scene < kFirstNewSceneId || scene >= kFirstNewSceneId + kConsoleSceneRows) return kConsoleSceneRows;
  const size_t row = scene - kFirstNewSceneId;
  return SceneRegistry()[row].registered ? row : kConsoleSceneRows;
}

// TITAN rows are 4..41 and FIREWORKS rows are 42..77.
bool IsTitanRow(size_t row) { return row >= kTitanFirstRow && row < kFireworksFirstRow; }
bool IsFireworksRow(size_t row) { return row >= kFireworksFirstRow && row < kConsoleSceneRows; }

// A character Power Blow row with its camera recipe.
bool RecipeRow(size_t row) {
  const uint32_t* definition = SceneRegistry()[row].definition;
  // A recipe row needs a definition, a real character (not 255) and the camera-recipe flag 0x40.
  return definition != nullptr && DefinitionU16(definition, kDefinitionCharacterWord) != kNoCharacter &&
         (DefinitionFlags(definition) & kCameraRecipeFlag) != 0;
}

bool TitanOwnsSounds(uint32_t host) {
  // The TITAN host holds the sounds either through an active TITAN audio chain, or when the
  // installed donor is TITAN's and belongs to this host.
  if (ConsoleChainActive(host, AudioProfile::Titan)) return true;
  const TitanDonorState& donor = TitanDonor();
  return DonorOwnerNow() == DonorOwner::Titan && donor.installed && donor.host == host;
}

// Command 0xDC is ours when it is a TITAN sound on the TITAN stage during one of its
// registered scenes, while the TITAN host holds its sounds.
bool RoutesTitanSound(uint32_t head, uint32_t id) {
  if (head != kSoundCommandHead || (id >> kSoundBankShift) != kTitanSoundHigh || !ScenesInstalled() ||
      !TitanHostTagged() || !TitanOwnsSounds(TitanHost())) {
    return false;
  }
  const uint32_t stage = CurrentStage();
  // The stage must be TITAN, lie below kHostStageIds before StageReady is asked, and equal the
  // active sound bank.
  if (stage != StageIdOf(ConsoleStage::Titan) || stage >= kHostStageIds || !StageReady(stage) ||
      stage != TitanSoundBank()) {
    return false;
  }
  const size_t row = RegisteredRowOf(CurrentScene());
  // The registered scene must be a TITAN row whose definition names this same stage.
  return row != kConsoleSceneRows && IsTitanRow(row) &&
         DefinitionU16(SceneRegistry()[row].definition, kDefinitionStageWord) == stage;
}

uint32_t RecordOld(const QueueRecord& record) {
  uint32_t value = 0;
  // Both records are compared by their first four bytes only, which is the command-table word.
  std::memcpy(&value, record.expected, sizeof value);
  return value;
}
uint32_t RecordNew(const QueueRecord& record) {
  uint32_t value = 0;
  std::memcpy(&value, record.replacement, sizeof value);
  return value;
}

bool ChangeRecord(InstallContext& context, uint32_t entry, uint32_t value) {
  uint8_t bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  // Rewrites the replacement bytes of the record already queued at entry instead of queueing a
  // second one.
  return context.queue->ChangeReplacement(entry, bytes);
}

void RecordTitanStrike(float value) {
  TitanSyncState& sync = TitanSync();
  const uint32_t host = TitanHost();
  // A strike from a host other than the last one resets the sync state and restarts at phase 1.
  if (host != g_calls.lastStrikeHost) {
    g_calls.lastStrikeHost = host;
    ResetTitanSyncState();
    sync.phase = 1;
  }
  // Outside received-state mode the strike also moves to phase 2, zeroes both frames and marks a
  // restart pending.
  if (!ReceivedStateMode()) {
    sync.phase = 2;
    sync.previousFrame = 0.0f;
    sync.currentFrame = 0.0f;
    sync.restartPending = 1;
  }
  sync.restartOffset = value;
  sync.figureActive = 0;
}

}  // namespace

// ---- the host calls the hooks take over

bool HostCallIs(const InstallContext& context, uint32_t site, uint32_t displacement) {
  // Five bytes: E8 followed by the little-endian stock displacement.
  uint8_t expected[vesk::kRel32Size] = {vesk::kOpCall};
  std::memcpy(expected + 1, &displacement, sizeof displacement);
  return HostBytesAre(context.hostBase + site, expected);
}

void QueueHostCall(InstallContext& context, uint32_t site, const void* target) {
  uint8_t call[vesk::kRel32Size];
  // The displacement is encoded from the site's own address. If encoding fails, nothing is queued.
  if (vesk::EncodeRel32(vesk::kOpCall, context.At(site), HandlerWord(target), call)) {
    context.queue->Queue(context.At(site), call);
  }
}

// ---- merges of a queued record for a command entry

FaMerge MergeFaCommand(uint32_t native, uint32_t impact, uint32_t ours, const QueueRecord* earlier) {
  if (earlier == nullptr) return FaMerge::Queue;
  // An earlier record is accepted only if it is a 4-byte replacement of the native handler.
  if (earlier->length != sizeof(uint32_t) || RecordOld(*earlier) != native) return FaMerge::Refuse;
  const uint32_t replacement = RecordNew(*earlier);
  // An earlier record that installs the AZUCHI2 impact handler or ours is changed to ours;
  // anything else is refused.
  return replacement == impact || replacement == ours ? FaMerge::Change : FaMerge::Refuse;
}

SoundMerge MergeSoundCommand(uint32_t native, uint32_t ours, const QueueRecord* earlier) {
  if (earlier == nullptr) return SoundMerge::Queue;
  if (earlier->length != sizeof(uint32_t) || RecordOld(*earlier) != native) return SoundMerge::Refuse;
  // An earlier record already placing ours is kept as it is.
  return RecordNew(*earlier) == ours ? SoundMerge::Kept : SoundMerge::Refuse;
}

// ---- the install steps

bool InstallTitanSceneSounds(InstallContext& context) {
  bool titan = false;
  // Install the route only if at least one TITAN row is registered.
  for (size_t row = kTitanFirstRow; row < kFireworksFirstRow; ++row) titan = titan || SceneRegistry()[row].registered;
  if (!titan) return false;
  const uint32_t ours = HandlerWord(reinterpret_cast<const void*>(&TitanSceneSoundOp));
  const uint32_t native = context.At(GameTitanSoundCommand);
  const uint32_t entry = ScriptCommandAt(kTitanSoundCommand);
  uint32_t value = 0;
  // An unreadable entry refuses. An entry already ours counts as done. Any other handler than the
  // native one refuses.
  if (!ReadHostBytes(context.hostBase + entry, &value, sizeof value)) return false;
  if (value == ours) return true;
  if (value != native) return false;
  switch (MergeSoundCommand(native, ours, context.queue->Find(context.At(entry)))) {
    case SoundMerge::Queue:
      context.queue->QueueU32(context.At(entry), ours);
      return true;
    case SoundMerge::Kept:
      return true;
    case SoundMerge::Refuse:
      return false;
  }
  return false;
}

bool InstallContinuationTable(InstallContext& context) {
  const size_t row = kTitanContinuationRow;
  // Needs the continuation row registered and the host's continuation check passed.
  if (!SceneRegistry()[row].registered || !TitanContinuationCheck(context)) return false;
  if (!ReadHostBytes(context.hostBase + GameContinuationScenes, g_calls.sceneTableCopy,
                     kContinuationScenes * sizeof(uint32_t))) {
    return false;
  }
  // The 16th entry, beyond the 15 host scenes, is the new id of the continuation row.
  g_calls.sceneTableCopy[kContinuationScenes] = ConsoleSceneRows()[row].newId;
  // Queues the disp32 three bytes into the dispatch's indexed load, so it reads this copy. The
  // copy lives in g_calls for the whole process.
  context.queue->QueueU32(context.At(GameScriptDispatch + kContinuationOperand), HostWordOf(g_calls.sceneTableCopy));
  // Set only after queueing. Until then, SceneSelectorHook skips the TITAN rows.
  g_calls.continuationTable = true;
  return true;
}

bool InstallCameraRecipes(InstallContext& context) {
  bool wanted = false;
  for (size_t row = kTitanFirstRow; row < kConsoleSceneRows; ++row) {
    // Any registered recipe row from row 4 on is enough to take over the camera call.
    wanted = wanted || (SceneRegistry()[row].registered && RecipeRow(row));
  }
  if (!wanted || !HostCallIs(context, GameCameraRecipeCall, kCameraRecipeDisplacement)) return false;
  QueueHostCall(context, GameCameraRecipeCall, reinterpret_cast<const void*>(&CameraRecipeHook));
  return true;
}

bool InstallBallReaction(InstallContext& context) {
  if (!HostCallIs(context, GameBallReactionCall, kBallReactionDisplacement)) return false;
  QueueHostCall(context, GameBallReactionCall, reinterpret_cast<const void*>(&BallReactionHook));
  return true;
}

bool InstallSelectorHook(InstallContext& context) {
  if (!HostCallIs(context, GameSceneSelectorCall, kSceneSelectorDisplacement)) return false;
  QueueHostCall(context, GameSceneSelectorCall, reinterpret_cast<const void*>(&SceneSelectorHook));
  return true;
}

bool InstallFaCommand(InstallContext& context) {
  const uint32_t ours = HandlerWord(reinterpret_cast<const void*>(&FaCommandHook));
  const uint32_t impact = HandlerWord(reinterpret_cast<const void*>(&Azuchi2Answers::Azuchi2SceneImpact));
  // entry is the command table slot as an address, while the read below uses the same slot through
  // hostBase.
  const uint32_t native = context.At(GameScriptScalarHandler);
  const uint32_t entry = context.At(ScriptCommandAt(kStrikeCommand));
  uint32_t value = 0;
  if (!ReadHostBytes(context.hostBase + ScriptCommandAt(kStrikeCommand), &value, sizeof value)) return false;
  if (value == ours) return true;
  // Either the native scalar handler or the AZUCHI2 impact handler may already hold the slot.
  if (value != native && value != impact) return false;
  KeepNativeScalarCommand(native);
  switch (MergeFaCommand(native, impact, ours, context.queue->Find(entry))) {
    case FaMerge::Queue:
      context.queue->QueueU32(entry, ours);
      return true;
    case FaMerge::Change:
      // Ours first runs the impact handler, so an earlier impact record can be replaced without
      // losing that behaviour.
      return ChangeRecord(context, entry, ours);
    case FaMerge::Refuse:
      return false;
  }
  return false;
}

// Each step is logged on its own. A refused step leaves that host path as it was.
void InstallSceneHooks(InstallContext& context) {
  EsLog(InstallTitanSceneSounds(context) ? "TITAN: scene sounds routed to the active host bank."
                                         : "TITAN: scene sound opcode unavailable; native handler retained.");
  EsLog(InstallContinuationTable(context)
            ? "TITAN: original Power Blow continuation table restored."
            : "TITAN: Power Blow continuation scene/table unavailable; native lookup retained.");
  EsLog(InstallCameraRecipes(context)
            ? "FIREWORKS/TITAN: original scene-specific Power Blow camera recipes restored."
            : "FIREWORKS/TITAN: Power Blow camera scene/call unavailable; native lookup retained.");
  EsLog(InstallBallReaction(context) ? "FIREWORKS: PS4 ball contact reaction restored (19 -> motion 6392)."
                                     : "FIREWORKS: ball reaction call unavailable; native selection retained.");
  EsLog(InstallSelectorHook(context) ? "Scenes: native F5 stage/character selector extended."
                                     : "Scenes: F5 selector call differs; native selector retained.");
  // Command 0xFA is taken only while the TITAN scene-command switch is on. The hook checks the
  // switch again at game time.
  if (!GimmickSwitch(EsKey::Gimmicks_TITAN_SceneCommands)) return;
  EsLog(InstallFaCommand(context) ? "Scenes: shared FA command for Azuchi tiles and Titan strike."
                                  : "Scenes: FA command differs; Titan strike hook not installed.");
}

bool ContinuationTableInstalled() { return g_calls.continuationTable; }
const uint32_t* SceneTableCopy() { return g_calls.sceneTableCopy; }
void ResetSceneHooks() { g_calls = {}; }
void SetContinuationTableForTest(bool installed) { g_calls.continuationTable = installed; }

// ---- the hooks

uint32_t VESK_FASTCALL TitanSceneSoundOp(uintptr_t command) {
  // The host's 0xDC handler runs on every path, and its answer is returned.
  const auto native = HostAt<CommandFn>(GameTitanSoundCommand);
  if (command == 0) return native(command);
  const uintptr_t slot = command + kCommandRecord;
  const uint32_t record = EffectWord(slot);
  if (record == 0) return native(command);
  uint32_t copy[kSceneDefinitionWords];
  // Copies the command's six words to a local buffer; only the first two are examined.
  std::memcpy(copy, reinterpret_cast<const void*>(vesk::HostPointer(record)), sizeof copy);
  if (!RoutesTitanSound(copy[0], copy[1])) return native(command);
  copy[1] = (copy[1] & kSoundIdKeep) | (TitanSoundBank() << kSoundBankShift);
  // The command points at the local copy with its rewritten id only during the native call. The
  // original record pointer is then put back.
  PutEffectWord(slot, HostWordOf(copy));
  const uint32_t answer = native(command);
  PutEffectWord(slot, record);
  return answer;
}

uint32_t VESK_CDECL CameraRecipeHook(uintptr_t camera, uint32_t side, uint32_t flag) {
  // The host recipe runs first. Ours then overwrites the listed camera fields, and the host's
  // answer is returned unchanged.
  const uint32_t answer = HostAt<CameraFn>(GameCameraRecipe)(camera, side, flag);
  if (camera == 0 || side >= kMaxSides || flag != 0 || !ScenesInstalled()) return answer;
  const size_t row = RegisteredRowOf(CurrentScene());
  if (row == kConsoleSceneRows || !(IsFireworksRow(row) || IsTitanRow(row)) || !RecipeRow(row)) return answer;
  const uint32_t stage = CurrentStage();
  if (stage >= kHostStageIds || !StageReady(stage)) return answer;
  const uint32_t* definition = SceneRegistry()[row].definition;
  // Reads the character byte from the given side's player block.
  const uint8_t character =
      HostByte(HostBase() + GamePlayerBlocks + kPlayerBlockBytes * side + kPlayerCharacter);
  // The definition must name both the current stage and this side's character.
  if (DefinitionU16(definition, kDefinitionStageWord) != stage ||
      DefinitionU16(definition, kDefinitionCharacterWord) != character) {
    return answer;
  }
  const std::span<uint8_t> recipe =
      TableBytes(IsFireworksRow(row) ? StageTable::FireworksPowerBlowCameraRecipe : StageTable::TitanPowerBlowCameraRecipe);
  // A table shorter than 68 bytes leaves the camera as the host filled it.
  if (recipe.size() < kRecipeBytes) return answer;
  uint8_t* target = reinterpret_cast<uint8_t*>(camera);
  for (const RecipeField& field : kRecipeFields) std::memcpy(target + field.to, recipe.data() + field.from, field.bytes);
  target[kCameraRecipeSet] = 1;
  return answer;
}

uint32_t VESK_CDECL BallReactionHook(uint32_t side, uint32_t kind, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                     uint32_t e, uint32_t f) {
  if (kind == kBallContactKind && side < kMaxSides && CurrentStage() == kFireworksStageId &&
      StageReady(kFireworksStageId)) {
    kind = kBallMotionKind;
  }
  return HostAt<ReactionFn>(GameBallReaction)(side, kind, a, b, c, d, e, f);
}

uint32_t VESK_CDECL SceneSelectorHook(uint32_t stage, uint32_t character) {
  if (character <= kMaxCharacter && ScenesInstalled()) {
    // Rows are searched in order and the first match wins. Without a match, or when the character
    // or install check fails, the host selector answers.
    for (size_t row = kTitanFirstRow; row < kConsoleSceneRows; ++row) {
      if (IsTitanRow(row) && !g_calls.continuationTable) continue;
      const SceneRegistryEntry& entry = SceneRegistry()[row];
      if (!entry.registered || !RecipeRow(row)) continue;
      if (DefinitionU16(entry.definition, kDefinitionStageWord) == stage &&
          DefinitionU16(entry.definition, kDefinitionCharacterWord) == character) {
        return ConsoleSceneRows()[row].newId;
      }
    }
  }
  return HostAt<SelectorFn>(GameSceneSelector)(stage, character);
}

uint32_t VESK_FASTCALL FaCommandHook(uintptr_t command, uintptr_t edx) {
  // The AZUCHI2 impact handler always runs first, and its answer is what the hook returns.
  const uint32_t answer = Azuchi2Answers::Azuchi2SceneImpact(command, edx);
  if (!GimmickSwitch(EsKey::Gimmicks_TITAN_SceneCommands) || !ScenesInstalled() || command == 0) return answer;
  const uint32_t record = EffectWord(command + kCommandRecord);
  if (record == 0) return answer;
  const uintptr_t words = vesk::HostPointer(record);
  // Only a strike command on the TITAN stage with a tagged TITAN host is recorded.
  if (EffectWord(words) != kStrikeCommandHead || EffectWord(words + 4) != kStrikeCommandId ||
      CurrentStage() != StageIdOf(ConsoleStage::Titan) || !TitanHostTagged()) {
    return answer;
  }
  RecordTitanStrike(StrikeValue(words));
  return answer;
}

float StrikeValue(uintptr_t words) { return HostAt<StrikeFn>(GameStrikeValue)(words, kStrikeArgument); }

uint32_t SequenceRecord(uintptr_t context) { return HostAt<SequenceFn>(GameSequenceQuery)(context); }

}  // namespace TarnMaps::ExtraStages
