// The HighFps module: the host draws more images per second than its 59.94 logic steps,
// each image carrying 0 to 4 of those steps; the host's per-image input reading and
// effect timing follow that decision, its half-rate screens can run at full rate, and
// the rollback plug-in learns through HighFps_ImageAvecPas whether an image carries a
// logic step.
#pragma once

#include <cstdint>

#include "core/frame/frame.h"

VESK_EXPORT void HighFps_Demarrer();
// mode: 1 while the rollback plug-in's online phase runs, 2 while it is armed, else 0.
// 0 for an image that carries no logic step; 1 otherwise, and always before HighFps is
// installed.
VESK_EXPORT int HighFps_ImageAvecPas(int mode);

#ifdef VESK_TEST_SEAMS
// The performance counter the image pacing reads (QueryPerformanceCounter's units),
// unless a test gives its own; null gives the system's back.
VESK_EXPORT void VeskTest_CompteurHighFps(int64_t (*compteur)());
#endif
