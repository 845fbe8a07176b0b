#include "extra/training/vozoro_zudozivu/punish_seams.h"

#include "extra/training/vozoro_zudozivu/vozoro_zudozivu.h"

void Punish_Frame() {}

uint8_t Punish_DummyAiHook(uintptr_t context, uintptr_t dummyContext) {
  using DummyAi = uint8_t(VESK_CDECL*)(uintptr_t, uintptr_t);
  const uintptr_t host = vesk::extra::VozoroZudozivu::DummyAiFunction();
  if (host == 0) return 0;
  return vesk::HostFunction<DummyAi>(host)(context, dummyContext);
}

namespace vesk::extra::VozoroZudozivu {

uint32_t DisplayMode() { return kDisplayMinimal; }

ChallengeState ReadChallengeState() { return {}; }

bool ExerciseArmed() { return false; }
uint32_t ExerciseStarts() { return 0; }
uint32_t ObservedMove() { return 0; }
uint32_t BlockedMove() { return 0; }
uint32_t BlockedMoveCount() { return 0; }
void PostPendingCue(uint32_t) {}

bool EnsureOverlayDib(int, int) { return false; }
bool RenderChallengeList(IDirect3DDevice9*, int, int, int, int) { return false; }
IDirect3DTexture9* ChallengeListTexture() { return nullptr; }
void RenderChallengeStrip(uint8_t*, int, int, int, const PunishChallenge*, bool) {}
void RenderExerciseBox(uint8_t*, int, int, int, const PunishChallenge*, bool, bool) {}
void RenderSuccessFlash(uint8_t*, int, int, int) {}

}  // namespace vesk::extra::VozoroZudozivu
