// The Velo engine's one write of its queued changes while every other thread of the
// process is held.
//
// A try takes the toolkit's thread hold (its process-wide lock keeps the plug-ins'
// holds apart), compares every change with memory, writes them in list order and, when
// a protection change fails, puts back what it wrote, newest first. A try that meets a
// thread it cannot open or suspend, or one stopped inside a range about to change (a
// thread resumed there would run half-replaced code), writes nothing and is repeated
// 50 ms later, ten tries at most. Nothing between the first suspension and the last
// resumption allocates, locks or logs: the try's failure is logged once the threads run.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "extra/physics/velo/velo_changes.h"

namespace vesk::extra {

inline constexpr int kCommitTries = 10;
inline constexpr DWORD kCommitRetryMs = 50;

enum class CommitPhase : uint8_t { None, Snapshot, Open, Suspend, Inside, Signature, Write };

struct CommitTry {
  bool committed = false;
  CommitPhase phase = CommitPhase::None;
  uintptr_t address = 0;  // the change that failed (signature, write)
  DWORD thread = 0;       // the thread that could not be opened
  DWORD error = 0;
};

// One try; its failure is not logged.
CommitTry CommitOnce(std::span<const Change> changes);

// Up to ten tries, each failure logged after the threads run again; true once one
// committed.
bool CommitChanges(std::span<const Change> changes);

// The phase as the failure line names it.
const char* CommitPhaseName(CommitPhase phase);

#ifdef VESK_TEST_SEAMS
// The protection change of the write phase and of its roll-back (null: VirtualProtect).
void SetCommitProtectForTests(BOOL(WINAPI* protect)(LPVOID, SIZE_T, DWORD, PDWORD));
#endif

}  // namespace vesk::extra
