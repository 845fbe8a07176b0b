// Crash and freeze reports of VeskRollback: addresses named as "game+" and "rb+", a
// guarded stack scan for return addresses, the unhandled-exception filter (reports
// once, then chains) and the freeze watchdog ("GEL") of the service thread.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace vesk::rollback {

// Host addresses named in reports: [host base + 0x1000, host base + 0x9A0000).
inline constexpr uint32_t kNamedHostBegin = 0x1000;
inline constexpr uint32_t kNamedHostEnd = 0x9A0000;
inline constexpr size_t kReportLineChars = 400;
inline constexpr uint32_t kStackScanBytes = 8192;
inline constexpr uint32_t kStackScanNames = 20;
// A round without a host update for this long is reported once as frozen.
inline constexpr DWORD kFreezeLimitMs = 3000;

// "game+%06lX" or "rb+%05lX" into text; false (text unchanged) for any other address.
bool NameAddress(uintptr_t address, char* text, size_t size);
// The bytes before address end a CALL (rel32, or a 6-, 3- or 2-byte indirect one).
bool IsAfterCall(uintptr_t address);
// Appends " name" for each stack word from sp on that names a return address; stops
// at a failed read, past sp + scanBytes, after maxNames names, or (stackBase not 0)
// before a word that would pass stackBase.
void AppendStackScan(char* line, size_t size, uintptr_t sp, uintptr_t stackBase, uint32_t scanBytes = kStackScanBytes,
                     uint32_t maxNames = kStackScanNames);
// Host return addresses of the calling thread, "%06lX" separated by commas.
void HostCallChain(char* text, size_t size);

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* pointers);
// Puts CrashFilter in place, keeping the previous filter for chaining.
void InstallCrashFilter();

// One step of the freeze watchdog; the service thread runs it every 40 ms.
void FreezeWatch();

}  // namespace vesk::rollback
