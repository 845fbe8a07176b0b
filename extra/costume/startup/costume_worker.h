// The stateful costumes' start-up: the two starters the frame calls (exactly one of
// them), and the worker that reads the module's switches, refuses when it must, waits
// for the host code it needs, verifies the packs, arms the runtime and then hooks the
// end of the host's DLC check pass, after which the local pack pass runs on the host's
// own thread; with the renderer armed it then installs and polls the costume footer for
// the life of the process.
#pragma once

#include <windows.h>

#include "extra/frame/frame.h"

// [VeskExtra] StatefulCostumes on: the full worker.
VESK_EXTRA_EXPORT void StatefulCostumes_Demarrer();
// Off: only the size fix of the pack version of common.lnk.
VESK_EXTRA_EXPORT void StatefulCostumes_ArchiveCommune();

namespace vesk::extra {

// The poll gives up once more than 29,999 ms have passed.
inline constexpr DWORD kTailWaitMs = 30000;
inline constexpr DWORD kTailPollMs = 1;
inline constexpr DWORD kFooterPollMs = 15;
inline constexpr ULONGLONG kFlushIntervalMs = 250;

// A build of this module as a plug-in of its own, which must not run beside this one.
inline constexpr char kSeparatePrototype[] = "Tarn-StatefulCostumes.prototype.asi";

// The worker up to the footer: true when the renderer is armed and the footer loop is
// to follow.
bool RunCostumeStartup();
// The footer's hooks, with the worker's line on the outcome; true when armed.
bool InstallCostumeFooter();
// The footer, then its poll and the log drain, for the life of the process.
[[noreturn]] void RunFooterLoop();
// The archive worker: the size fix alone.
void RunArchiveOnly();

}  // namespace vesk::extra
