// How a process that stands for the game ends: as the game ends when the player quits.
#pragma once

#include <windows.h>

#include <vector>

namespace vesk::test {

// Quitting is ExitProcess, which cuts every other thread off wherever it stands and then
// runs each module's detach. This does the same, after writing the output and every
// module's line counts. A plug-in thread cut off here, or a detach that faults or hangs,
// is what a player who quits would meet; only a plug-in thread inside Direct3D's
// creation calls is waited for, whose cut-off faults Wine's exit.
// When the test runner names a file in VESK_EXIT_STATUS_FILE, the status is written there
// before the exit: Wine's server kills a process whose exit outlasts a second after its
// last thread ended, and the status it ended with is then read from the file.
[[noreturn]] void EndAsTheGameEnds(int status);

// The end's decision over the render threads it found, in the order the system lists
// them: true when one of them has not ended within waitMs of its turn, whichever it is
// (a device released just before the end may still be among them, ending). Closes the
// handles.
bool AThreadOutlives(const std::vector<HANDLE>& threads, DWORD waitMs);

}  // namespace vesk::test
