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

// Makes host code at offset jump to a function of the test (x86-64: mov rax, imm64;
// jmp rax), so that a call the plug-in makes to that host function lands there.
void PlantHostFunction(uint32_t offset, const void* function);

}  // namespace vesk::test::stages
