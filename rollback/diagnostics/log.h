// VeskRollback's log: lines go into an in-memory double buffer that a writer thread
// empties to "VeskRollback.log" every 200 ms, so a fight step never waits on the disk.
// Only the crash report writes synchronously.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vesk::rollback {

// Longest masked text of one line, and the line as formatted for the file.
inline constexpr size_t kLogTextMax = 598;
inline constexpr size_t kLogLineMax = 640;
// Each half of the double buffer.
inline constexpr uint32_t kLogHalfBytes = 524288;
// Bytes accepted for the life of the process; the line that crosses it is still taken.
inline constexpr int32_t kLogBudgetBytes = 8388608;
// A run of this many hexadecimal digits or more becomes one "#".
inline constexpr size_t kMaskedRunMin = 7;
inline constexpr DWORD kLogWriterPeriodMs = 200;
// Bounds (tries of 1 ms) of the urgent path and of the flush at process detach.
inline constexpr uint32_t kUrgentLockTries = 100;
inline constexpr uint32_t kDetachFlushTries = 20;

// Set by the start-up sequence before the first line.
extern uint8_t LogSwitch;
extern wchar_t LogPath[260];
extern wchar_t PreviousLogPath[260];
extern DWORD StartTick;

// Copies text into out (at most kLogTextMax characters, then a terminator), each run of
// kMaskedRunMin or more hexadecimal digits replaced by one "#". Returns the length.
size_t MaskHexRuns(const char* text, char* out);

void LogLine(const char* text, bool urgent);
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Diagnostic traces of the other parts: formatted and dropped, never written.
void TraceShort(const char* format, ...) __attribute__((format(printf, 1, 2)));
void TraceLong(const char* format, ...) __attribute__((format(printf, 1, 2)));
void FlushLog(uint32_t bound);
// bound 0: wait without limit; otherwise at most bound tries with Sleep(1) between them.
bool LockWithin(SRWLOCK* lock, uint32_t bound);

// Moves the previous run's log aside and starts an empty one.
void RotateLog();
// Starts the writer thread (once) and keeps its id.
void StartLogWriter();

}  // namespace vesk::rollback
