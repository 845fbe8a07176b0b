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

bool ChallengeElementsWanted() { return false; }

void DrawChallengeElements(IDirect3DDevice9*, IDirect3DSurface9*, const D3DSURFACE_DESC&) {}

}  // namespace vesk::extra::VozoroZudozivu
