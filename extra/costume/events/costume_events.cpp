/*
 * Exported C entry points that the host reaches through the runtime glue, each forwarding to a
 * costume rule function. The arming functions here go into the glue's CostumeSeams table. The
 * renderer entry fills the event seam table and hands back the renderer hook. The reset entry
 * wraps the host's reset trampoline so the reset observer runs before and after it: as a placed
 * x86 thunk, or in other builds as a native function using the stored trampoline. CamHook keeps
 * the last camera value and a change count, which CamHookState reads.
 */
#include "extra/costume/events/costume_events.h"

#include <atomic>

#include "extra/costume/events/event_seams.h"
#include "extra/costume/events/render/event_stubs.h"
#include "extra/costume/events/render/renderer_hook.h"
#include "extra/costume/events/render/reset_observer.h"
#include "extra/costume/events/rules/break_rules.h"
#include "extra/costume/events/rules/d1_tick.h"
#include "extra/costume/events/rules/event_rules.h"
#include "extra/costume/events/rules/pl_contact_rule.h"
#include "extra/costume/events/rules/script_tracking.h"
#include "extra/costume/events/transition/transition_sound.h"
#include "extra/kit/code_block.h"

namespace {

std::atomic<uint32_t> g_camValue{0};
std::atomic<uint32_t> g_camChanges{0};
std::atomic<uintptr_t> g_resetTrampoline{0};

}  // namespace

void VESK_CDECL DangerCheckEntry() { vesk::extra::RunDangerCheck(); }

void VESK_CDECL ScriptStart(uint32_t side, uint32_t script) { vesk::extra::NoteScriptStart(side, script); }

void VESK_CDECL InterpStep(uint32_t side) { vesk::extra::NoteInterpStep(side); }

void VESK_THISCALL OnScriptCommandCF(uintptr_t actor) {
  // Only an actor address that fits in 32 bits is handed on; a larger one in a 64-bit build is
  // ignored.
  if (actor <= UINT32_MAX) vesk::extra::TakeOverCommandCF(static_cast<uint32_t>(actor));
}

void VESK_CDECL D1Tick() { vesk::extra::RunD1Tick(); }

void VESK_CDECL CamHook(uint32_t value) {
  // Every value is stored; only a value different from the previous one counts: from the start
  // value 0, the calls 5, 5, 7 give two changes.
  if (g_camValue.exchange(value) != value) g_camChanges.fetch_add(1);
}

namespace vesk::extra {
namespace {

// Given at arming: the renderer hook, the transition effects it and the rules call, and
// the Power Blow, KO and VF rules D1Tick runs.
uintptr_t RendererEntry(uintptr_t trampoline) {
  // The trampoline and the seam table are set before the hook's address is returned.
  SetRenderTrampoline(trampoline);
  CostumeEventSeamTable.playTransitionSound = PlayTransitionSound;
  UseEventRules(CostumeEventSeamTable);
  UsePlContactRule(CostumeEventSeamTable);
  return reinterpret_cast<uintptr_t>(&RendererHook);
}

void VESK_CDECL ObserveBefore(uint32_t returnAddress) { ResetObserverBefore(returnAddress); }
void VESK_CDECL ObserveAfter(uint32_t returnAddress) { ResetObserverAfter(returnAddress); }

#if defined(__i386__)
// The thunk, placed in a block of its own for the trampoline it calls; 0 when it could not be placed.
uintptr_t ResetEntry(uintptr_t trampoline) {
  // The thunk calls ObserveBefore, then the trampoline, then ObserveAfter, in a read-and-execute
  // block.
  return PlaceCode(EventStubs::kResetThunkBlockSize, PAGE_EXECUTE_READ, [&](uintptr_t at) {
    return EventStubs::ResetObserverThunk(at, reinterpret_cast<uintptr_t>(&ObserveBefore), trampoline,
                                          reinterpret_cast<uintptr_t>(&ObserveAfter));
  });
}
#else
// Test build: the fake host calls the reset with the native convention.
uint32_t ResetObserverNative() {
  // The caller's return address, cut to 32 bits, identifies the reset site for both observer
  // calls.
  const auto site = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
  ObserveBefore(site);
  // The trampoline stored by ResetEntry; this function must only be reached after ResetEntry has
  // run.
  const uint32_t result = HostFunction<uint32_t (*)()>(g_resetTrampoline.load())();
  ObserveAfter(site);
  return result;
}

uintptr_t ResetEntry(uintptr_t trampoline) {
  g_resetTrampoline.store(trampoline);
  return reinterpret_cast<uintptr_t>(&ResetObserverNative);
}
#endif

// No trampoline is kept: the host's command goes straight to OnScriptCommandCF.
uintptr_t CommandCFEntry(uintptr_t) { return reinterpret_cast<uintptr_t>(&OnScriptCommandCF); }

}  // namespace

// The two loads are separate, so a change between them may give a value and count from different
// calls.
CamState CamHookState() { return {g_camValue.load(), g_camChanges.load()}; }

// D1Tick and CamHook are not put in this table.
void UseCostumeEvents(CostumeSeams& table) {
  table.rendererHook = RendererEntry;
  table.resetObserver = ResetEntry;
  table.scriptCommandCF = CommandCFEntry;
  table.dangerCheckEntry = DangerCheckEntry;
  table.scriptStart = ScriptStart;
  table.interpStep = InterpStep;
}

}  // namespace vesk::extra
