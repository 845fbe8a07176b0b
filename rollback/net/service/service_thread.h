// VeskRollback's service thread: started last by the init thread, it places the hooks
// that need a running host (SetEvent, the XAudio2 source voices, the per-image update
// callback), then wakes every 40 ms for the life of the process: the lobby session, the
// start proposals, the freeze watchdog and the F5 key.
#pragma once

#include <windows.h>

namespace vesk::rollback {

inline constexpr DWORD kServicePassMs = 40;

// The set-up steps, once, in their order.
void ServiceSetUp();
// One pass of the loop (after its wait).
void ServicePass();
// Starts the thread and closes its handle; false when it could not be created.
bool StartServiceThread();

}  // namespace vesk::rollback
