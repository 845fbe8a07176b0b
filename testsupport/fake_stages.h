// The host's stage tables as the stock game holds them, and the changes of the Danger
// Zone and Crimson parts that the extra-stage part waits for, for the stage tests.
// Written from the test's own reading of the stock game, not from the plug-in's tables.
#pragma once

#include <cstdint>

namespace vesk::test::stages {

inline constexpr uint32_t GameStageRows = 0xBBBEA8;          // 60 bytes per host stage id
inline constexpr uint32_t GameStageControllers = 0x2072658;  // u32 per host stage id
inline constexpr uint32_t GameStageAudioTable = 0xBBB908;    // u32 per host stage id
inline constexpr uint32_t kStageRowWords = 15;
inline constexpr uint32_t kStageRowBytes = 4 * kStageRowWords;

inline constexpr uint32_t GameNameGateway = 0x7250F0;
inline constexpr uint32_t GameAvailabilityGateway = 0x724D50;
inline constexpr uint32_t GameStageLoadSite = 0x436820;
inline constexpr uint32_t GameStageCount = 0x7280C3;

// What the stock game holds for one of the four ids that receive a console stage.
struct StockStage {
  uint32_t id;
  uint32_t row[kStageRowWords];
  uint32_t controllerOffset;  // host offset of the stage's controller; 0: a null entry
  uint32_t audio;
};

// FIREWORKS 18, AZUCHI1 23, AZUCHI2 32, TITAN 28.
extern const StockStage kStockConsoleIds[4];

// The stage rows, controller entries (host base + offset) and audio entries of the four ids.
void WriteStockStageTables();

// The jumps the Danger Zone and Crimson parts leave at the name, availability and
// stage-load sites, and the stage-select count Crimson raises (25 stock, 27 after it).
void WriteDependencyChanges(uint8_t stageCount = 27);
// The three sites without their jumps and the stock count of 25.
void WriteStockDependencySites();

// ---- the host as the extra-stage installer finds it

inline constexpr uint32_t GameAssetTable = 0xDDACF0;  // 16 bytes per resource id
inline constexpr uint32_t GameFlagTable = 0xE68708;   // 8 bytes per resource id
inline constexpr uint32_t GameLowerLevels = 0xBE7560;  // u32 per stage id
inline constexpr uint32_t GameStageListPtr = 0x7280C9;
inline constexpr uint32_t GameStageTileLimitA = 0x72AA7E;
inline constexpr uint32_t GameStageTileLimitB = 0x72AA82;
inline constexpr uint32_t GameStageLevelCount = 0x724C60;
inline constexpr uint32_t GameStartPositionLookup = 0x135000;
inline constexpr uint32_t GameGeneralCleanup = 0x3F3620;
inline constexpr uint32_t GameFallRowSound = 0x434F30;
inline constexpr uint32_t GameScriptCommands = 0xD0E048;
inline constexpr uint32_t GameStageInterfaceVtbl = 0x9AF4BC;
inline constexpr uint32_t kFirstStageDebugId = 14859;
inline constexpr uint32_t kLastStageDebugId = 15047;

// The 27 stage ids of the menu after the Danger Zone and Crimson parts: the host's 25,
// then 43 and 44.
extern const uint32_t kCrimsonMenu[27];

// Host addresses of the pieces the Danger Zone and Crimson parts keep in their own
// pages, laid by WriteInstallerHost into a free area of the fake host.
struct InstallerHostLayout {
  uint32_t nameStub;         // the name gateway's target
  uint32_t availabilityStub;  // the availability gateway's target
  uint32_t crimsonStub;      // the stage-load stub the Crimson jump leads to
  uint32_t crimsonPoolHook;  // the hook that stub calls
  uint32_t stageList;        // the 27-entry list
  uint32_t stageDebugText;   // "stage_debug", the link of every free resource
};
InstallerHostLayout InstallerLayout();

// Every site and table the extra-stage installer reads, as the stock game holds them
// once the Danger Zone and Crimson parts are applied: the console ids' stock entries,
// the gateway jumps, the 27-entry menu, the Crimson stage-load jump and stub, the
// stock code at the level-count, start-position, general-cleanup and fall-row sound
// functions, script command 0xDF, the stage-interface table (its Dojo floor slots on 9
// and 10), the resources 14859..15047 free as "stage_debug", the Crimson rows' Dojo
// stage table in column 11 and the lower-level table.
void WriteInstallerHost();

// The host's Dojo stage class, whose copies host the console stages: its class table,
// init, constructor and factory at their host offsets (testsupport/fake_dojo.h).
void WriteDojoClass();

// ---- the host as the Danger Zone parts find it

inline constexpr uint32_t GameStockStageList = 0xC107F0;   // 25 u32 stage ids
inline constexpr uint32_t GameStageMenuSiteA = 0x724D50;   // the availability function
inline constexpr uint32_t kDojoControllerOffset = 0x2879A0;
inline constexpr uint32_t kStage13ControllerOffset = 0x638A00;
inline constexpr uint32_t kDangerZoneControllerOffset = 0x107080;
inline constexpr uint32_t kBankResource = 22738;  // stage 43's sound bank

// The host's 25 stage-select ids, in order.
extern const uint32_t kStockMenu[25];
// The first 13 words of the stock rows of stages 27 (Dojo), 13 and 43.
extern const uint32_t kDojoRow[13];
extern const uint32_t kStage13Row[13];
extern const uint32_t kDangerZoneRow[13];

// What the stock game keeps for a resource the Danger Zone parts take.
struct StockResource {
  uint32_t id;
  uint32_t type;
  uint32_t flags[2];
  const char* storedName;  // the fake host's own stored name
};
// The eleven free resources 22699..22709, then the sound bank 22738.
extern const StockResource kDangerZoneResources[12];

// Every table and code site the Danger Zone parts read, as the stock game holds them:
// the rows of stages 27, 13 and 43, the stage select's list, count, list operand and
// carousel code, the availability function's prologue, the twelve resources with their
// stored names and "dummy" links, and stage 43's audio entry 22738. The controller
// entries of stages 27, 13 and 43 are null: the host fills them during its start-up.
void WriteDangerZoneStock();
// The controller entries of stages 27, 13 and 43 as the host fills them.
void WriteStockControllers();

// Makes host code at offset jump to a function of the test (x86-64: mov rax, imm64;
// jmp rax), so that a call the plug-in makes to that host function lands there.
void PlantHostFunction(uint32_t offset, const void* function);

}  // namespace vesk::test::stages
