// The host sites and tables the extra-stage install reads and changes, and the checks
// that tell whether each one is in the state the install expects: the stock game as
// the Danger Zone and Crimson parts leave it. Every read is guarded; a site that
// cannot be read counts as differing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "maps/extra_stages/installer/install_state.h"
#include "maps/extra_stages/installer/transaction/code_block.h"
#include "maps/frame/host_tables.h"

namespace TarnMaps::ExtraStages {

// ---- host tables (host offsets): the shared ones of maps/frame/host_tables.h

using TarnMaps::AssetEntryAt;
using TarnMaps::AudioEntryAt;
using TarnMaps::ControllerAt;
using TarnMaps::FlagEntryAt;
using TarnMaps::GameAssetTable;
using TarnMaps::GameFlagTable;
using TarnMaps::GameStageAudioTable;
using TarnMaps::GameStageControllers;
using TarnMaps::GameStageRows;
using TarnMaps::kAssetEntryBytes;
using TarnMaps::kFlagEntryBytes;
using TarnMaps::kStageRowBytes;
using TarnMaps::StageRowAt;

inline constexpr uint32_t GameLowerLevels = 0xBE7560;  // u32 per stage id
inline uint32_t LowerLevelAt(uint32_t id) { return GameLowerLevels + 4 * id; }

// ---- the stage-select menu as the Crimson part leaves it

using TarnMaps::GameStageListPtr;     // the list's address, an instruction operand
using TarnMaps::GameStageTileLimitA;  // the carousel byte: 0xEF with 27 tiles
using TarnMaps::GameStageTileLimitB;  // the tile count byte
using TarnMaps::kDangerZoneStage;
inline constexpr size_t kMenuEntries = 27;
inline constexpr uint8_t kCrimsonTileLimitA = 0xEF;
inline constexpr uint32_t kCrimsonStage = 44;
inline constexpr uint32_t kCrimson2Stage = 45;

using MenuList = std::array<uint32_t, kMenuEntries>;

enum class MenuStatus : uint8_t { Ok, NotCrimsonMenu, EntriesDiffer };

// The count, tile and carousel bytes of the 27-entry menu, then the list itself, whose
// entries 25 and 26 are the Danger Zone and Crimson stages.
MenuStatus ReadCrimsonMenu(uintptr_t hostBase, MenuList* list);
// The 27 entries at the list's address; zeros where it cannot be read.
MenuList ReadStageList(uintptr_t hostBase);
uint8_t ReadStageCount(uintptr_t hostBase);

// ---- the level-count function, its jump and the relay the jump leads to

inline constexpr uint32_t GameStageLevelCount = 0x724C60;
inline constexpr size_t kLevelCountPrologue = 7;  // 55 8B EC 80 7D 0C 00
bool LevelCountStock(uintptr_t hostBase);
// The function's own first 7 bytes and the jump back behind them.
void EmitLevelCountRelay(CodeCursor& cursor, uintptr_t hostBase);

// ---- the name and availability gateways: the Danger Zone parts' jumps

struct GatewayTargets {
  uint32_t name = 0;
  uint32_t availability = 0;
};
// Both sites must hold a 5-byte jump; their targets continue the answer chains.
bool ReadGatewayTargets(uintptr_t hostBase, GatewayTargets* targets);

// ---- the stage-load site: the Crimson part's pool jump, or the stock prologue

enum class StageLoadStatus : uint8_t { Stock, Crimson, UnknownJump, Differs };
struct StageLoadSite {
  StageLoadStatus status = StageLoadStatus::Differs;
  uint32_t crimsonPoolHook = 0;  // the hook the Crimson stub calls
};
StageLoadSite ReadStageLoadSite(uintptr_t hostBase);
inline constexpr size_t kStockJumpLength = 5;
inline constexpr size_t kPrologueJumpLength = 6;  // E9 and 90 over 55 8B EC 83 EC 18

// ---- optional sites

// The shared fall-row sound function: 55 8B EC A0 <wall-sound byte> 3C 08 ... 38 at
// +0x18 and the fall-row table at +0x1A; the wall-sound byte and the rows it reads.
inline constexpr uint32_t GameFallRowSound = 0x434F30;
inline constexpr uint32_t GameWallSoundIndex = 0xEA22A0;  // u8
inline constexpr uint32_t GameFallRowTable = 0x2054292;
inline constexpr uint32_t GameFallRowEntries = 0x2054290;  // 88 bytes per index
bool FallRowSoundStock(uintptr_t hostBase);

// Script command 0xDF of the host's command table and its native handler.
inline constexpr uint32_t GameScriptCommands = 0xD0E048;
// The host's handlers of script commands 0xFA (a scalar argument) and 0xED (none).
inline constexpr uint32_t GameScriptScalarHandler = 0x325E20;
inline constexpr uint32_t GameScriptEmptyHandler = 0x325DF0;
inline constexpr uint32_t kSoundScriptCommand = 0xDF;
inline constexpr uint32_t GameSoundCommandHandler = 0x3267D0;
inline uint32_t ScriptCommandAt(uint32_t command) { return GameScriptCommands + 4 * command; }
bool SoundCommandStock(uintptr_t hostBase);

// The host's start-position lookup, stock: 55 8B EC 8B 41 4C 8B 49 50.
inline constexpr uint32_t GameStartPositionLookup = 0x135000;
bool StartPositionLookupStock(uintptr_t hostBase);

// The host's general cleanup, which starts with the 6-byte load 8B 15 <address>.
inline constexpr uint32_t GameGeneralCleanup = 0x3F3620;
inline constexpr size_t kCleanupDisplaced = 6;
bool GeneralCleanupStock(uintptr_t hostBase, uint8_t displaced[kCleanupDisplaced]);
// pushad, a call of the relay body, popad, the displaced load and a jump back.
void EmitPetalRelay(CodeCursor& cursor, uint32_t body, const uint8_t displaced[kCleanupDisplaced],
                    uintptr_t hostBase);

// The native stage-interface class table: its leading slots that point into the host's
// code, at most 255, copied with the word before it.
inline constexpr uint32_t GameStageInterfaceVtbl = 0x9AF4BC;
inline constexpr uint32_t kHostCodeBegin = 0x1000;
inline constexpr uint32_t kHostCodeEnd = 0x965E3B;
uint32_t CopyInterfaceSlots(uintptr_t hostBase, StageInterfaceCopy* copy);
// The Dojo's floor answers on slots 9 and 10.
inline constexpr uint32_t kFloorHeightSlot = 9;
inline constexpr uint32_t kFloorNormalSlot = 10;
inline constexpr uint32_t GameDojoFloorHeight = 0x273A60;
inline constexpr uint32_t GameDojoFloorNormal = 0x273A70;
bool FloorSlotsNative(const StageInterfaceCopy& copy, uint32_t slotCount, uintptr_t hostBase);

// The lower-level table as the stock game and Crimson leave it: 255 for both AZUCHI
// ids, 45 for stage 44 and 74 for stage 45.
bool LowerLevelsStock(uintptr_t hostBase, uint32_t azuchi1, uint32_t azuchi2);
inline constexpr uint32_t kNoLowerLevel = 255;
inline constexpr uint32_t kLowerLevelEnd = 74;

// Column 11 (the stage table) of rows 44 and 45 holds the Dojo's 14596, as Crimson leaves it.
bool CrimsonCameraRowsStock(uintptr_t hostBase);

}  // namespace TarnMaps::ExtraStages
