// The console stages' own cinematic scenes: the 78 compiled-in scene rows, their
// registration as host resources under the new scene ids 1261 to 1338, the host's scene
// tables relocated into one block extended to id 1340, and the script commands that
// chain the AZUCHI scenes and let a TITAN scene break the wagon.
//
// The install prepares everything and queues its changes; the handlers run later on the
// host's game thread and do nothing until the registered count is set, which happens
// last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/host/host_call.h"
#include "maps/extra_stages/host/stage_interface.h"
#include "maps/extra_stages/installer/install_hooks.h"
#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/installer/plan/host_sites.h"
#include "maps/extra_stages/core/host_places.h"

namespace TarnMaps::ExtraStages {

// ---- the scene rows

inline constexpr size_t kConsoleSceneRows = 78;
inline constexpr uint32_t kFirstNewSceneId = 1261;  // 0x4ED
inline constexpr uint32_t kSceneResourceType = 47;
inline constexpr uint32_t kSceneDefinitionWords = 6;
inline constexpr uint32_t kSceneDefinitionBytes = 4 * kSceneDefinitionWords;
inline constexpr uint32_t kSceneDefinitionHead = 0xFFFF0000;  // + the new id
inline constexpr uint32_t kSceneDefinitionSecond = 0xFFFF00FF;
inline constexpr uint32_t kNoCharacter = 255;
inline constexpr uint32_t kStageSceneFlags = 0x201;
inline constexpr uint32_t kPowerBlowSceneFlags = 0x41;
inline constexpr uint32_t kCameraRecipeFlag = 0x40;
// The definition's u16 that names the stage's host id once registered.
inline constexpr size_t kDefinitionStageWord = 0xA;
// The definition's u16 character index and its flags byte.
inline constexpr size_t kDefinitionCharacterWord = 0xC;
inline constexpr size_t kDefinitionFlagsByte = 0x14;

// The row ranges of the table.
inline constexpr size_t kTitanFirstRow = 4;
inline constexpr size_t kTitanFirstCharacterRow = 6;
inline constexpr size_t kFireworksFirstRow = 42;
inline constexpr size_t kFallSceneRow = 0;     // scene A: AZUCHI1, SCN_4ED
inline constexpr size_t kLandingSceneRow = 3;  // scene B: AZUCHI2, SCN_4F0
inline constexpr size_t kTitanContinuationRow = 5;
inline constexpr uint32_t kTitanContinuationConsoleId = 0x524;

struct ConsoleSceneRow {
  uint32_t consoleId;  // 0: not known to this build
  uint32_t newId;
  ConsoleStage stage;
  ConsoleStageFile file;  // maps\PS4Stages\SCENES\SCN_<new id>.bin, type 47
  uint32_t definition[kSceneDefinitionWords];
};

std::span<const ConsoleSceneRow, kConsoleSceneRows> ConsoleSceneRows();

// ---- the relocated tables

inline constexpr uint32_t kRelocationBlockBytes = 78452;
inline constexpr uint32_t kSceneIdSlots = 80;  // the ids 1261..1340
inline constexpr uint32_t kStockIdBound = 1059;
inline constexpr uint32_t kRelocatedIdBound = 1139;
inline constexpr uint32_t kStockSceneBound = 1261;
inline constexpr uint32_t kRelocatedSceneBound = 1341;
inline constexpr uint32_t kStockDefinitionCount = 1019;
inline constexpr uint32_t kHighestSceneId = 0x53C;

// ---- host sites (host offsets)

inline constexpr uint32_t GameSceneIdBound = 0x332DBE;
inline constexpr uint32_t GameDefinitionCount = 0x366611;
inline constexpr uint32_t GameDefinitionBytes = 0x366660;
inline constexpr uint32_t GameDefinitionLastStage = 0xD397B8;  // u16 of record 1018
inline constexpr uint16_t kStockLastStageWord = 416;
inline constexpr uint32_t GameSceneLastEntry = 0xD13C30;      // i32, entry 1260 of 0xD12880
inline constexpr uint32_t GameScriptDispatch = 0x32AFF0;
inline constexpr uint32_t GameContinuationScenes = 0x9B948C;
inline constexpr uint32_t kContinuationScenes = 15;
inline constexpr uint32_t GameChainCommandHandler = 0x846960;    // commands 5 and 6
inline constexpr uint32_t GameSceneCommandHandler = 0x325960;    // command 0x13D
inline constexpr uint32_t kFallCommand = 5;
inline constexpr uint32_t kLandingCommand = 6;
inline constexpr uint32_t kSceneCommand = 0x13D;
inline constexpr uint32_t kWagonCommand = 0xED;
inline constexpr uint32_t GameStageInterfaceTable = 0x9AF618;
inline constexpr uint32_t GameLandingSlotHandler = 0x12CD40;
// The current sequence record (0 when none), its +4 and +8 the two players: a this-call
// on the script command's context (the hit object), nothing on the stack.
inline constexpr uint32_t GameSequenceQuery = 0x3244D0;
uint32_t SequenceRecord(uintptr_t context);
inline constexpr uint32_t kSequenceFirstPlayer = 4;
inline constexpr uint32_t kSequenceSecondPlayer = 8;
// A script command object: +0x28 points to the command's words.
inline constexpr uint32_t kCommandRecord = 0x28;
// The host's reader of a script command's float argument: this-call on the command's
// words with the argument's number, the float in ST0. Command 0xFA carries its value as
// argument 1, whether it is a TITAN strike or an AZUCHI2 roof impact.
inline constexpr uint32_t GameStrikeValue = 0x322780;
float StrikeValue(uintptr_t words);
inline constexpr uint32_t kWagonSceneCommand = 0x0BD40002;  // the record's second word
inline constexpr uint32_t kLandingAngleBits = 0xBFC90FDB;   // -pi/2

// ---- the install (steps 1 to 8 of the scene registration)

void InstallScenes(InstallContext& context);
bool TitanContinuationCheck(const InstallContext& context);
void InstallSceneChaining(InstallContext& context);

// ---- what the install leaves to the hooks

struct SceneRegistryEntry {
  bool registered;
  uint32_t resourceId;  // 65535: none
  const uint32_t* definition;
};
std::span<const SceneRegistryEntry, kConsoleSceneRows> SceneRegistry();
// 0 while the scenes are not installed; every hook tests it.
uint32_t RegisteredSceneCount();
uint32_t ChainedScene(uint32_t n);  // scene A (0) or B (1), 0 when unset
// The native slot 87 kept when the landing slot was queued (0: none).
uint32_t KeptLandingSlot();
// Where the wagon hook continues (0: the hook is not installed).
uint32_t WagonContinuation();
// The relocation block (0: none made); it is never freed.
uint32_t SceneRelocationBlock();
// Back to nothing installed.
void ResetConsoleScenes();
// The state the hooks read, for the tests that call them without an install.
void SetChainedScenesForTest(uint32_t count, uint32_t sceneA, uint32_t sceneB, uint32_t keptLandingSlot);
// A registered row's character and flags, as a measured stage pack would give them.
void SetSceneCharacterForTest(size_t row, uint16_t character, uint8_t flags);

// ---- game-time handlers (script commands: fastcall with the host's script context)

uint32_t VESK_FASTCALL ChainScene5(uintptr_t context);
uint32_t VESK_FASTCALL ChainScene6(uintptr_t context);
uint32_t VESK_FASTCALL WagonCommandHook(uintptr_t command);
void PostChainedScene(uint32_t n, uintptr_t context);
// Interface slot 87 of the stage-interface table: this-call (position out, angle out).
uint32_t VESK_THISCALL Azuchi2LandingSlot(uintptr_t self, uintptr_t position, uintptr_t angle);

// ---- the scene hooks (install steps 9 to 14)

inline constexpr uint32_t kTitanSoundCommand = 0xDC;
inline constexpr uint32_t GameTitanSoundCommand = 0x3266A0;  // the host's handler of 0xDC
inline constexpr uint32_t kStrikeCommand = 0xFA;
inline constexpr uint32_t kContinuationOperand = 3;      // behind 8B 34 8D
inline constexpr uint32_t kSceneTableEntries = 16;
// The three calls the scene hooks take over: the site, the stock displacement and the
// host callee it reaches.
inline constexpr uint32_t GameCameraRecipeCall = 0x2E396C;
inline constexpr uint32_t kCameraRecipeDisplacement = 0xFFFF4E9F;
inline constexpr uint32_t GameCameraRecipe = 0x2D8810;
inline constexpr uint32_t GameBallReactionCall = 0x3405C0;
inline constexpr uint32_t kBallReactionDisplacement = 0xFFFFCBDB;
inline constexpr uint32_t GameBallReaction = 0x33D1A0;
inline constexpr uint32_t GameSceneSelectorCall = 0x32874A;
inline constexpr uint32_t kSceneSelectorDisplacement = 0xFFE98901;
inline constexpr uint32_t GameSceneSelector = 0x1C1050;

// ---- the diagnostic traces' host places (scene_traces.h)

// The two ceiling gates' call sites, stock displacements and callees.
inline constexpr uint32_t GameCeilingGateACall = 0x3417A0;
inline constexpr uint32_t kCeilingGateADisplacement = 0xFFFFABCB;
inline constexpr uint32_t GameCeilingGateA = 0x33C370;
inline constexpr uint32_t GameCeilingGateBCall = 0x34182F;
inline constexpr uint32_t kCeilingGateBDisplacement = 0xFFF6EF7C;
inline constexpr uint32_t GameCeilingGateB = 0x2B07B0;
// The Dojo host's interface table the slot trace follows, and the natives two of its
// slots must hold.
inline constexpr uint32_t GameTracedInterface = 0xBFEAD4;
inline constexpr uint32_t kTraceCheckSlotA = 9;
inline constexpr uint32_t GameTraceCheckA = 0x105710;
inline constexpr uint32_t kTraceCheckSlotB = 74;
inline constexpr uint32_t GameTraceCheckB = 0x62A8C0;

// A host call the install takes over: the E8 at site with its stock displacement, and
// the call re-aimed at target.
bool HostCallIs(const InstallContext& context, uint32_t site, uint32_t displacement);
void QueueHostCall(InstallContext& context, uint32_t site, const void* target);

// Steps 9 to 14 with their lines, after the registered count is set.
void InstallSceneHooks(InstallContext& context);
bool InstallTitanSceneSounds(InstallContext& context);
bool InstallContinuationTable(InstallContext& context);
bool InstallCameraRecipes(InstallContext& context);
bool InstallBallReaction(InstallContext& context);
bool InstallSelectorHook(InstallContext& context);
bool InstallFaCommand(InstallContext& context);

// What an earlier queued record for command 0xDC or 0xFA makes of ours.
enum class SoundMerge { Queue, Kept, Refuse };
SoundMerge MergeSoundCommand(uint32_t native, uint32_t ours, const QueueRecord* earlier);
enum class FaMerge { Queue, Change, Refuse };
FaMerge MergeFaCommand(uint32_t native, uint32_t impact, uint32_t ours, const QueueRecord* earlier);

bool ContinuationTableInstalled();
const uint32_t* SceneTableCopy();  // 16 entries
void ResetSceneHooks();
void SetContinuationTableForTest(bool installed);

// Script commands 0xDC and 0xFA (fastcall, the command object in ECX).
uint32_t VESK_FASTCALL TitanSceneSoundOp(uintptr_t command);
uint32_t VESK_FASTCALL FaCommandHook(uintptr_t command, uintptr_t edx);
// The call hooks: cdecl, every argument handed on to the host callee.
uint32_t VESK_CDECL CameraRecipeHook(uintptr_t camera, uint32_t side, uint32_t flag);
uint32_t VESK_CDECL BallReactionHook(uint32_t side, uint32_t kind, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                     uint32_t e, uint32_t f);
uint32_t VESK_CDECL SceneSelectorHook(uint32_t stage, uint32_t character);

}  // namespace TarnMaps::ExtraStages
