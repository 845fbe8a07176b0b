// The costume state machine: for every fighter whose costume is a known console model,
// which of its two forms is shown, and the node bytes that make the host draw it.
//
// A form is a handful of bytes of the actor's node flag block. Offline they are written
// into the host's block and stay there. Online (render-only) the host's own state must
// never keep them: they are written just before one draw inside a render scope and the
// bytes saved at its start are put back right after it.
//
// Callers run on the host's render, update and script threads. All cache work happens
// under one lock that is only ever try-acquired: a busy lock skips the call for this
// frame (false, none, or nothing done). Lock order: the renderer lock, the event lock,
// this state lock, then the costume log ring's lock; the logger runs under this lock.
#pragma once

#include <cstdint>

#include "extra/costume/costume_tables.h"

namespace vesk::extra {

class StateCostumes {
 public:
  // The shipped tables, in their exported layouts.
  struct Data {
    __declspec(dllexport) static const CostumeModel kModels[];
    __declspec(dllexport) static const CostumeOp kOps[];
    __declspec(dllexport) static const CostumeGuard kGuards[];
    static CostumeTables Tables();
  };

  // Node bytes a scope can save; every known model is shorter.
  static constexpr uint32_t kScopeCapacity = 1024;
  static constexpr int kCacheEntries = 16;

  // One draw of one actor in render-only mode; lives in the caller's storage.
  struct RenderScope {
    uint32_t actor;
    uint32_t modelBlock;
    uint32_t nodeStart;
    uint32_t row;
    uint32_t identity0;
    uint32_t identity1;
    uint32_t nodeCount;
    uint8_t saved[kScopeCapacity];
    uint8_t active;
  };

  // One NUL-terminated line, no result.
  using Logger = void (*)(const char* text);
  // True while the host is online and the form may only be shown for one draw; never throws.
  using RenderOnlyPredicate = bool (*)();

  // Transition options, indexed by kind (false destruction, true transformation).
  static bool IsTransitionEnabled(bool which);
  static void SetTransitionEnabled(bool which, bool on);
  // Both keys written; true only when both writes succeeded (false without a settings file).
  static bool SaveTransitionOptions();

  static void SetRenderOnlyPredicate(RenderOnlyPredicate predicate);
  static void SetLogger(Logger logger);

  // Calling order for one draw: BeginRenderScope (render-only mode), OnBeforeRender, the
  // host's draw, EndRenderScope when the scope was opened. Offline only OnBeforeRender.
  static bool BeginRenderScope(void* actor, RenderScope& scope);
  static bool OnBeforeRender(void* actor);
  // False when the actor changed during the draw: the restore then waits, per thread,
  // for the next operation, which completes it on the same actor or drops it.
  static bool EndRenderScope(RenderScope& scope);

  // Destruction events: form 1 ("broken"). The New variant is true only when the form changed now.
  static bool OnConfirmedHit(void* actor);
  static bool OnNewConfirmedHit(void* actor);
  // Transformation events: form 1 ("battle").
  static bool OnSchoolgirlTransform(void* actor);
  static bool OnTaunt(void* actor);
  static bool OnNewSchoolgirlTransform(void* actor);
  static bool OnToggleSchoolgirl(void* actor);
  // Rollback: puts the form given back, whatever the kind.
  static bool RevertForm(void* actor, bool form);

  static bool IsSchoolgirl(void* actor);
  static const char* ModelName(void* actor);
  static bool IsTransformed(void* actor);

  static void ResetActor(void* actor);
  static bool ResetForRound(bool keepBroken);
  static void ResetAll();

  // 0 not a stateful costume, 1 destruction, 2 transformation.
  static int ClassifyCostume(const char* character, unsigned number);
  // The row of the active tables that the model block is, or none.
  static const CostumeModel* IdentifyCostumeModel(uintptr_t modelBlock);
  // The same by size and header hash only, for callers that only ask "is this a costume body".
  static const CostumeModel* MatchCostumeHeader(uintptr_t modelBlock);
  // The tables every operation uses: the shipped ones, unless a test installed others.
  static const CostumeTables& ActiveTables();

#ifdef VESK_TEST_SEAMS
  // Null goes back to the shipped tables.
  static void UseTablesForTests(const CostumeTables* tables);
  // In place of the plug-in's settings file; the debug values are read again at the next draw.
  static void UseSettingsFileForTests(const char* path);
  // The calling thread without scope or pending restore, whatever a failed test left.
  static void ForgetThreadStateForTests();
#endif
};

static_assert(offsetof(StateCostumes::RenderScope, nodeCount) == 24);
static_assert(offsetof(StateCostumes::RenderScope, saved) == 28);
static_assert(offsetof(StateCostumes::RenderScope, active) == 28 + StateCostumes::kScopeCapacity);

}  // namespace vesk::extra
