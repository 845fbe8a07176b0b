// The costume events' entry points, exported by their plain names: the host reaches
// them through the stubs and call redirections of the runtime glue, and the renderer
// hook runs DangerCheckEntry and D1Tick once per rendered frame. UseCostumeEvents puts
// the renderer hook, the reset observer and these entries into the glue's table.
#pragma once

#include <cstdint>

#include "common/host/host_call.h"
#include "extra/costume/glue/costume_seams.h"

#define VESK_EVENT_EXPORT __declspec(dllexport)

extern "C" {
VESK_EVENT_EXPORT void VESK_CDECL DangerCheckEntry();
VESK_EVENT_EXPORT void VESK_CDECL ScriptStart(uint32_t side, uint32_t script);
VESK_EVENT_EXPORT void VESK_CDECL InterpStep(uint32_t side);
// The host's command 0xCF: the actor in ECX (this-call), nothing returned.
VESK_EVENT_EXPORT void VESK_THISCALL OnScriptCommandCF(uintptr_t actor);
VESK_EVENT_EXPORT void VESK_CDECL D1Tick();
// Stores the value when it changed, and counts the changes.
VESK_EVENT_EXPORT void VESK_CDECL CamHook(uint32_t value);
}

namespace vesk::extra {

struct CamState {
  uint32_t value;
  uint32_t changes;
};
CamState CamHookState();

void UseCostumeEvents(CostumeSeams& table);

}  // namespace vesk::extra
