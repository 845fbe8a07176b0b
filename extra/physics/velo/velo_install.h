// The Velo engine's installer: its starter and worker, the chaining behind VeskRollback's
// jump on the host's actor update, and the fifteen changes it checks, queues and commits.
//
// The worker checks every site and queues what it will write; nothing reaches the host
// before the one commit. Any check that fails ends the worker with the host untouched
// and the game keeps its own physics; so does a VeskRollback whose file is there but
// whose module or hook never comes, since a jump of ours under a hook VeskRollback
// would still place would break both.
#pragma once

#include <windows.h>

#include <cstdint>

#include "extra/frame/frame.h"
#include "extra/kit/host_places.h"

VESK_EXTRA_EXPORT void SoftEngineVelo_Demarrer();

namespace vesk::extra {

// [BodyBounce], read once by the installer.
struct BodyBounceSettings {
  uint32_t enabled = 0;
  uint32_t allModes = 1;
  float gain = 2.0f;
  float hipMaxOffset = 0.04f;
  float thighMaxOffset = 0.03f;
};

// A real key's text: taken only when the whole text is one finite number from 0 (a
// negative zero reads as 0) to bound; otherwise the default.
float StrictReal(const char* text, float defaultValue, float bound);
BodyBounceSettings ReadBodyBounce(const char* ini);
const BodyBounceSettings& VeloBodyBounce();

// The host offsets the installer reads or changes.
inline constexpr uint32_t kActorStateOffset = 0xC6730;
inline constexpr uint32_t kScopedEngineOffset = 0xC6520;
inline constexpr uint32_t kLimitConstantOffset = 0xC3AEA8;
inline constexpr uint32_t kFldSiteB = 0xC4859;
inline constexpr uint32_t kFldSiteC = 0xC4A79;
inline constexpr uint32_t kClampCallSite = 0xC48BC;
inline constexpr uint32_t kClampOffset = 0xC2730;
inline constexpr uint32_t kPressSite = 0xC552E;
inline constexpr size_t kPressLength = 58;
inline constexpr size_t kPcTablesLength = 2260;
inline constexpr int kHostWaitAttempts = 600;
inline constexpr int kRollbackChecks = 150;
inline constexpr char kRollbackModule[] = "VeskRollback.asi";

// Where the engine's changes lead: the two limits the fld sites load, the clamp and
// press stubs, the three engine hooks.
struct VeloEngineTargets {
  uintptr_t limitB, limitC, clampStub, pressStub, actorState, scopedEngine, actorUpdate;
};

// VeskRollback's hook on the actor update as another module may chain behind it: E9
// rel32 then 90 at site, leading into committed execute memory of rollback's image.
// The jump's target, or 0.
uintptr_t RollbackHookTarget(uintptr_t site, HMODULE rollback);

#ifdef VESK_TEST_SEAMS
// The [BodyBounce] values the engine uses, as if the installer had read them.
void SetBodyBounceForTests(const BodyBounceSettings& settings);
void SetVeloEngineTargetsForTests(const VeloEngineTargets& targets);
// The worker on the calling thread, with the settings file and folders given (each
// folder ends in a backslash).
void RunSoftEngineForTests(const char* ini, const char* gameFolder);
#endif

}  // namespace vesk::extra
