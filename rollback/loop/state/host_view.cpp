/*
 * Reads the host values the frame loop decides on: a float at a host offset, and the stage class
 * as its table address relative to the host base. ReadHostView gathers fight, pause, speeds and
 * stage class into one snapshot.
 */
#include "rollback/loop/state/host_view.h"

#include "rollback/memory/host_memory.h"

namespace vesk::rollback {

float PeekHostF32(uint32_t offset) {
  float value = 0.0f;
  SafeRead(&value, GetHostBase() + offset, sizeof value);
  return value;
}

uint32_t ReadStageClass() {
  const uint32_t scene = PeekHostU32(kGameStageScenePtr);
  // Any null pointer on the chain gives 0, which the predicates treat as an unknown stage.
  if (scene == 0) return 0;
  const uint32_t object = PeekU32(scene + kStageSceneObject);
  if (object == 0) return 0;
  const uint32_t table = PeekU32(object);
  if (table == 0) return 0;
  return table - static_cast<uint32_t>(GetHostBase());
}

HostView ReadHostView() {
  HostView view;
  view.fightLive = PeekHostU8(kGameFightLive);
  view.paused = PeekHostU8(kGamePauseByte);
  view.speedA = PeekHostF32(kGameSpeedA);
  view.speedB = PeekHostF32(kGameSpeedB);
  view.stageClass = ReadStageClass();
  return view;
}

}  // namespace vesk::rollback
