// The host places the frame loop reads, and the view of them that the decision takes:
// read once per update through guarded reads, where a fault reads as 0.
#pragma once

#include <cstdint>

#include "rollback/frame/host_checks.h"

namespace vesk::rollback {

// Offsets from the host's image base.
inline constexpr uint32_t kGameUpdateCallback = 0xF79E7C;  // per-image update function
inline constexpr uint32_t kStockUpdateFunction = 0x3F4DB0;
inline constexpr uint32_t kGameStepRecords = 0x108B448;   // 4 records: +0 mode index, +8 step count part
inline constexpr uint32_t kStepRecordSize = 16;
inline constexpr uint32_t kStepRecordCount = 4;
inline constexpr uint32_t kStepRecordSteps = 8;
inline constexpr uint32_t kGameStepModes = 0x9C1DB0;  // rows by mode index: +0 steps, +4 scene multiplier
inline constexpr uint32_t kStepModeSize = 12;
inline constexpr uint32_t kStepModeMultiplier = 4;
inline constexpr uint32_t kGameFightLive = 0xFCDE54;
inline constexpr uint32_t kGameSpeedA = 0xD2EA10;
inline constexpr uint32_t kGameSpeedB = 0xF9CEC0;
inline constexpr uint32_t kGamePauseByte = 0x10879B1;
inline constexpr uint32_t kGameClockA = 0xEDAA24;
inline constexpr uint32_t kGameClockCopy = 0xEDAA34;
inline constexpr uint32_t kGameRecorderPtr = 0xFCE790;  // GameReplayManager: +8 mode, +12 reader, +0x1C frame
inline constexpr uint32_t kRecorderMode = 8;
inline constexpr uint32_t kRecorderReader = 12;
inline constexpr uint32_t kRecorderFrame = 0x1C;
inline constexpr uint32_t kGameMode = 0x1087A4C;
inline constexpr uint32_t kOnlineGameMode = 4;
inline constexpr uint32_t kGamePlayerBlocks = 0xFD0540;
inline constexpr uint32_t kPlayerBlockSize = 0x6C8;
inline constexpr uint32_t kPlayerLife = 0x2C;
inline constexpr uint32_t kGameRoundByte = 0x10885DA;
// The fighters' body positions (12 bytes each), the game's random generator and the
// four input slots the fighters read (one pad record each): what both the photo and
// the desync check read, and the takeover writes.
inline constexpr uint32_t kGameP1Position = 0xFCBB00;
inline constexpr uint32_t kGameP2Position = 0xFCBC80;
inline constexpr uint32_t kGameRng = 0x1087AB0;
inline constexpr uint32_t GameSlotBlock = 0x10878F8;
inline constexpr uint32_t kGameStageScenePtr = 0x2072580;  // +0x0C leads to an object whose first word is its class
inline constexpr uint32_t kStageSceneObject = 0x0C;
// GameFightStepCall's target, which the fight-step call stub calls and the takeover hooks.
inline constexpr uint32_t GameFightLoop = 0x337A10;

struct HostView {
  uint8_t fightLive = 0;  // GameFightLive
  uint8_t paused = 0;     // GamePauseByte
  float speedA = 1.0f;
  float speedB = 1.0f;
  // The stage scene's class table less the host base; 0 when a pointer on the way is null.
  uint32_t stageClass = 0;
};

HostView ReadHostView();
uint32_t ReadStageClass();
float PeekHostF32(uint32_t offset);

}  // namespace vesk::rollback
