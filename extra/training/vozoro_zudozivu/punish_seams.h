// Where the Present hook and the dummy's AI call hand over to the per-frame logic, the
// challenge elements and the exercise driver. Until those are built, the seams leave
// the host's behaviour as it is: no logic, no challenge element, the host's own AI.
#pragma once

#include <d3d9.h>

#include <cstdint>

#include "common/host/host_call.h"
#include "extra/frame/frame.h"
#include "extra/training/vozoro_zudozivu/overlay_geometry.h"

// The per-frame logic, once per presented frame before anything is drawn.
void Punish_Frame();

// Replaces the host's dummy AI at its call site; both arguments are the host's stack
// arguments, removed by the caller.
VESK_EXTRA_EXPORT uint8_t Punish_DummyAiHook(uintptr_t context, uintptr_t dummyContext);

namespace vesk::extra::VozoroZudozivu {

inline constexpr uint32_t kDisplayMinimal = 1;
// 0 off, 1 minimal, 2 details.
uint32_t DisplayMode();

// Whether any challenge element (list, strip, exercise box, flash) wants drawing now,
// and their drawing on the back buffer.
bool ChallengeElementsWanted();
void DrawChallengeElements(IDirect3DDevice9* device, IDirect3DSurface9* target, const D3DSURFACE_DESC& description);

}  // namespace vesk::extra::VozoroZudozivu
