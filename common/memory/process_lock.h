// A lock shared by every module of the process that names it alike: each plug-in
// carries its own copy of the toolkit, so a lock in one module's memory would not keep
// another plug-in's thread out.
#pragma once

#include <windows.h>

namespace vesk {

// Waits for the process-wide mutex called `name` (made unique per process) and answers
// its handle, held; null when the mutex could not be made or waited for, in which case
// the caller goes on unguarded. The owner may take it again.
HANDLE TakeProcessLock(const wchar_t* name);

// Releases and closes what TakeProcessLock answered; null is ignored.
void GiveProcessLock(HANDLE lock);

}  // namespace vesk
