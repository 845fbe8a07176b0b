// Plug-in state that several parts of VeskRollback share: written by the frame loop,
// the photo engine and the online phase, read by the reports, the exports and the
// service thread. Flags that cross threads are atomic.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace vesk::rollback {

// This plug-in's module and its PE image size, to name addresses inside it.
extern std::atomic<uintptr_t> OwnBase;
extern std::atomic<uint32_t> OwnImageSize;

// Incremented on every host update; read by the freeze watchdog.
extern std::atomic<uint32_t> UpdateCounter;
// Thread that ran the last fight step (0 until one ran).
extern std::atomic<DWORD> FightThreadId;
// An online phase (a round played with rollback) runs.
extern std::atomic<int32_t> PhaseActive;
// The online match can use rollback (online fight mode).
extern std::atomic<int32_t> OnlineFightArmed;
// The photo engine is prepared: a rollback phase is armed.
extern std::atomic<int32_t> PhaseArmed;
// Smoothed round-trip time in milliseconds, 0 when unknown.
extern std::atomic<float> SmoothedPing;
// The four zone sites match the supported build.
extern uint8_t ZoneSitesKnown;

}  // namespace vesk::rollback
