// What the install leaves behind for the console-stage code that runs later on the
// host's threads: the host ids the stages received, the TITAN sound bank, the AZUCHI
// alias ids, the gimmick switch bytes, the console start points and the AZUCHI2 floor
// copy. The part thread writes them before its transaction makes any hook reachable;
// the host's threads only read them afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "maps/extra_stages/core/settings.h"
#include "maps/extra_stages/core/stage_table.h"

namespace TarnMaps::ExtraStages {

// The stage table's order.
enum class ConsoleStage : uint8_t { Fireworks, Azuchi1, Azuchi2, Titan };

inline constexpr uint32_t kNoStageId = 65535;
inline constexpr uint32_t kNoAliasId = 255;
inline constexpr uint32_t kDefaultTitanSoundBank = 49;
// The TITAN sounds follow its stage id only when that id can name a sound bank.
inline constexpr uint32_t kTitanSoundBankMaxId = 72;

// 65535 until the stage is queued by an install that has not been undone.
uint32_t StageIdOf(ConsoleStage stage);
void SetStageId(ConsoleStage stage, uint32_t hostStageId);

// The bank of the TITAN console sounds: 49, or the TITAN id once TITAN is installed.
uint32_t TitanSoundBank();
void SetTitanSoundBank(uint32_t bank);

// The AZUCHI1 and AZUCHI2 ids that the AZUCHI menu alias plays (255 = no alias).
uint32_t AzuchiAliasId(ConsoleStage stage);
void SetAzuchiAliasIds(uint32_t azuchi1, uint32_t azuchi2);

// [Scenes] TestKey as read by the install.
uint32_t SceneTestKey();
void SetSceneTestKey(uint32_t key);

// The gimmick switches are read once, by the install, before any console-stage host
// exists: ReadGimmickSwitch reads the settings and keeps the byte that GimmickSwitch
// answers from then on.
bool ReadGimmickSwitch(EsKey key);
bool GimmickSwitch(EsKey key);
// A check of the host that rules a gimmick out turns its byte off for the rest of the
// install's life.
void TurnGimmickSwitchOff(EsKey key);

// A start record of the host's start-position data (18 bytes, packed).
#pragma pack(push, 1)
struct StartRecord {
  uint32_t id;
  float x;
  float z;
  uint32_t angle;  // 65536 = a full turn
  uint16_t word;
};
#pragma pack(pop)
static_assert(sizeof(StartRecord) == 18);
static_assert(offsetof(StartRecord, angle) == 12 && offsetof(StartRecord, word) == 16);

// FIREWORKS, AZUCHI1, AZUCHI2, TITAN; zero until the start-position site was found stock.
std::span<const StartRecord, kConsoleStageCount> ConsoleStartPoints();
void FillConsoleStartPoints();

// The host's stage-interface class table as a copy of the plug-in: the word before the
// table, then at most 255 slots.
inline constexpr size_t kInterfaceSlotsMax = 255;
struct StageInterfaceCopy {
  uint32_t wordBefore;
  uint32_t slots[kInterfaceSlotsMax];
};
static_assert(sizeof(StageInterfaceCopy) == 1024);

// AZUCHI2 on the floor-adjusted Dojo host: the interface copy with the floor slots, the
// floor height and the controller the floor host builds on.
struct Azuchi2Floor {
  StageInterfaceCopy copy;
  float height;
  uint32_t previousController;
};
Azuchi2Floor& Azuchi2FloorState();

// Back to "nothing installed": every ready byte 0, stage ids 65535, the sound bank 49,
// the alias ids 255. What a refused or undone install leaves.
void ResetInstalledStages();

}  // namespace TarnMaps::ExtraStages
