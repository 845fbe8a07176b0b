// The ConsoleRestart module: restart points for the console stages. When the host asks
// where a player restarts on one of them and has no points of its own for it, the
// answer comes from the compiled table.
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/export.h"
#include "common/host/host_call.h"

// The kept GameRestartPos: its stock start with a jump back, or another module's hook.
extern uintptr_t cr_restart_suite;

// The worker: waits for the host's restart function, checks the host, installs.
DWORD WINAPI ConsoleRestart_Poser(LPVOID);
void ConsoleRestart_Tic();

// In place of GameRestartPos (cdecl, same arguments): x and y hold the player's
// position on entry; on success they and the angle receive the restart point.
uint32_t VESK_CDECL ConsoleRestart_Point(float* x, float* y, int32_t* angle, uint32_t transmis);

VESK_EXPORT void ConsoleRestart_Demarrer();
