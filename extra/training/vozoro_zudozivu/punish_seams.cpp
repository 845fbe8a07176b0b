/*
 * Forwards the exported dummy AI hook to DriveDummy and reads the exercise driver's state: the
 * armed flag under the exercise lock, and the signal words as atomics.
 */
#include "extra/training/vozoro_zudozivu/punish_seams.h"

#include "extra/training/vozoro_zudozivu/logic/exercise_driver.h"
#include "extra/training/vozoro_zudozivu/vozoro_zudozivu.h"

uint8_t Punish_DummyAiHook(uintptr_t context, uintptr_t dummyContext) {
  return vesk::extra::VozoroZudozivu::DriveDummy(context, dummyContext);
}

namespace vesk::extra::VozoroZudozivu {

bool ExerciseArmed() {
  EnterCriticalSection(&ExerciseLock());
  const bool armed = Program().armed != 0;
  LeaveCriticalSection(&ExerciseLock());
  return armed;
}
uint32_t ExerciseStarts() { return Signals().exerciseStarts.load(); }
uint32_t ObservedMove() { return Signals().observedMove.load(); }
// A cue posted before the previous one is taken replaces it.
void PostPendingCue(uint32_t cue) { Signals().pendingCue.exchange(cue); }

}  // namespace vesk::extra::VozoroZudozivu
