/*
 * Holds the plain globals that the install writes and that later console-stage code reads. The
 * setters simply store their values, and ResetInstalledStages puts the stage ids, the sound bank
 * and the alias ids back to their defaults. Stage ids and start points are indexed in ConsoleStage
 * order.
 */
#include "maps/extra_stages/installer/install_state.h"

#include <algorithm>

#include "maps/extra_stages/core/extra_stages.h"

namespace TarnMaps::ExtraStages {
namespace {

constexpr size_t kSwitchCount = static_cast<size_t>(EsKey::Count);

// One entry per ConsoleStage, each 65535 until SetStageId.
uint32_t g_stageIds[kConsoleStageCount] = {kNoStageId, kNoStageId, kNoStageId, kNoStageId};
uint32_t g_titanSoundBank = kDefaultTitanSoundBank;
uint32_t g_aliasAzuchi1 = kNoAliasId;
uint32_t g_aliasAzuchi2 = kNoAliasId;
uint32_t g_sceneTestKey = 0;
// One byte per EsKey, indexed by the key's value. Each stays 0 until ReadGimmickSwitch stores the
// setting.
uint8_t g_switches[kSwitchCount] = {};
StartRecord g_startPoints[kConsoleStageCount] = {};
Azuchi2Floor g_floor = {};

// The console start points: FIREWORKS, AZUCHI1, AZUCHI2, TITAN.
constexpr uint16_t kStartWord = 0x4000;
// Rows follow ConsoleStage order. With 65536 to a full turn, TITAN's 0x8000 is a half turn.
constexpr StartRecord kConsoleStartPoints[kConsoleStageCount] = {
    {0x7F00, -6.625f, -10.931f, 0x5E93, kStartWord},
    {0x7F01, 0.0f, 0.0f, 0, kStartWord},
    {0x7F02, 0.0f, 2.0f, 0, kStartWord},
    {0x7F03, 0.0f, 0.0f, 0x8000, kStartWord},
};

}  // namespace

uint32_t StageIdOf(ConsoleStage stage) { return g_stageIds[static_cast<size_t>(stage)]; }
void SetStageId(ConsoleStage stage, uint32_t hostStageId) { g_stageIds[static_cast<size_t>(stage)] = hostStageId; }

uint32_t TitanSoundBank() { return g_titanSoundBank; }
void SetTitanSoundBank(uint32_t bank) { g_titanSoundBank = bank; }

uint32_t AzuchiAliasId(ConsoleStage stage) {
  // Any stage other than the two AZUCHI stages answers 255.
  return stage == ConsoleStage::Azuchi2 ? g_aliasAzuchi2 : stage == ConsoleStage::Azuchi1 ? g_aliasAzuchi1 : kNoAliasId;
}

void SetAzuchiAliasIds(uint32_t azuchi1, uint32_t azuchi2) {
  g_aliasAzuchi1 = azuchi1;
  g_aliasAzuchi2 = azuchi2;
}

uint32_t SceneTestKey() { return g_sceneTestKey; }
void SetSceneTestKey(uint32_t key) { g_sceneTestKey = key; }

bool ReadGimmickSwitch(EsKey key) {
  const bool on = EsSwitch(key);
  g_switches[static_cast<size_t>(key)] = on ? 1 : 0;
  return on;
}

bool GimmickSwitch(EsKey key) { return g_switches[static_cast<size_t>(key)] != 0; }

void TurnGimmickSwitchOff(EsKey key) { g_switches[static_cast<size_t>(key)] = 0; }

std::span<const StartRecord, kConsoleStageCount> ConsoleStartPoints() { return g_startPoints; }

void FillConsoleStartPoints() {
  // Until this runs, ConsoleStartPoints reads all-zero records.
  std::copy(std::begin(kConsoleStartPoints), std::end(kConsoleStartPoints), g_startPoints);
}

Azuchi2Floor& Azuchi2FloorState() { return g_floor; }

// The switch bytes, scene key, start points and floor copy are left as they are.
void ResetInstalledStages() {
  std::fill(HostReadyBytes().begin(), HostReadyBytes().end(), uint8_t{0});
  std::fill(std::begin(g_stageIds), std::end(g_stageIds), kNoStageId);
  g_titanSoundBank = kDefaultTitanSoundBank;
  SetAzuchiAliasIds(kNoAliasId, kNoAliasId);
}

}  // namespace TarnMaps::ExtraStages
