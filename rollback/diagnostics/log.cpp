/*
 * Buffers log lines in memory and appends them to the log file in batches. LogLine masks long
 * hexadecimal runs, prefixes the milliseconds since StartTick, and copies the line under a short
 * buffer lock into whichever of the two halves is filling. The writer thread, or FlushLog when a
 * half is full, a line is urgent or no writer runs, swaps the halves and appends the taken half to
 * the file. Every path that writes takes the file lock before the buffer lock. RotateLog closes
 * the handle, so the next write reopens the file in append mode.
 */
#include "rollback/diagnostics/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/test_seams.h"

namespace vesk::rollback {

// Zero makes LogLine return before masking or formatting anything.
uint8_t LogSwitch = 0;
wchar_t LogPath[260] = {};
wchar_t PreviousLogPath[260] = {};
DWORD StartTick = 0;

namespace {

// Two halves: one fills while the writer empties the other.
char g_halves[2][kLogHalfBytes];
// Index (0 or 1) of the half receiving lines; g_fill is the number of bytes already used in it.
uint32_t g_filling = 0;
uint32_t g_fill = 0;
// Guards the halves, the filling index and the fill count; held only for a copy.
SRWLOCK g_bufferLock = SRWLOCK_INIT;
// Serialises file writes and guards the handle. Always taken before the buffer lock.
SRWLOCK g_fileLock = SRWLOCK_INIT;
HANDLE g_file = INVALID_HANDLE_VALUE;
// Running total of every appended byte, never reduced. LogLine compares it with the budget before
// formatting.
std::atomic<int32_t> g_accepted{0};
// Zero until StartLogWriter succeeds; while it is zero, LogLine flushes each line itself.
std::atomic<DWORD> g_writerThreadId{0};

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Under the buffer lock: hands the filled half over and starts the other one.
uint32_t SwapHalvesLocked(uint32_t* taken) {
  *taken = g_filling;
  uint32_t bytes = g_fill;
  // Later appends go to the other half. The caller keeps the file lock until the taken half is
  // written, so no second swap can hand that half back for refilling while WriteFile still reads
  // it.
  g_filling ^= 1;
  g_fill = 0;
  return bytes;
}

// Under the file lock. A file that cannot be opened drops the bytes; the next write retries.
void WriteTaken(uint32_t half, uint32_t bytes) {
  if (bytes == 0) return;
  if (g_file == INVALID_HANDLE_VALUE) {
    // With FILE_APPEND_DATA every write lands at the end of the file, and OPEN_ALWAYS creates the
    // file when it is absent.
    g_file = CreateFileW(LogPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (g_file == INVALID_HANDLE_VALUE) return;
  }
  DWORD written = 0;
  // The result is not checked; the taken half has already been reset either way.
  WriteFile(g_file, g_halves[half], bytes, &written, nullptr);
}

// Runs forever, doing each period what FlushLog does but waiting on both locks without a limit.
DWORD WINAPI LogWriterThread(void*) {
  for (;;) {
    vesk::Attendre(kLogWriterPeriodMs);
    AcquireSRWLockExclusive(&g_fileLock);
    AcquireSRWLockExclusive(&g_bufferLock);
    uint32_t half = 0;
    uint32_t bytes = SwapHalvesLocked(&half);
    ReleaseSRWLockExclusive(&g_bufferLock);
    WriteTaken(half, bytes);
    ReleaseSRWLockExclusive(&g_fileLock);
  }
}

enum class Append { Done, Full, Busy };

Append TryAppend(const char* line, uint32_t n, bool urgent) {
  // A non-urgent line waits for the lock without limit, so only an urgent line can come back Busy.
  if (!LockWithin(&g_bufferLock, urgent ? kUrgentLockTries : 0)) return Append::Busy;
  // A line is never split across halves: with g_fill at 524200, a 100-byte line gives 524300 >
  // 524288, so it returns Full and copies nothing.
  if (g_fill + n > kLogHalfBytes) {
    ReleaseSRWLockExclusive(&g_bufferLock);
    return Append::Full;
  }
  std::memcpy(g_halves[g_filling] + g_fill, line, n);
  g_fill += n;
  g_accepted.fetch_add(static_cast<int32_t>(n));
  ReleaseSRWLockExclusive(&g_bufferLock);
  return Append::Done;
}

}  // namespace

// Example: "ptr 00A1B2C3 ok" becomes "ptr # ok", while a six-digit run such as "123456" is copied
// unchanged.
size_t MaskHexRuns(const char* text, char* out) {
  size_t written = 0;
  size_t i = 0;
  while (text[i] != '\0' && written < kLogTextMax) {
    if (!IsHexDigit(text[i])) {
      out[written++] = text[i++];
      continue;
    }
    size_t run = 0;
    while (IsHexDigit(text[i + run])) ++run;
    if (run >= kMaskedRunMin) {
      out[written++] = '#';
      i += run;
      continue;
    }
    // A short run can be cut off partway once kLogTextMax characters are written.
    for (size_t k = 0; k < run && written < kLogTextMax; ++k) out[written++] = text[i + k];
    i += run;
  }
  out[written] = '\0';
  return written;
}

bool LockWithin(SRWLOCK* lock, uint32_t bound) {
  if (bound == 0) {
    AcquireSRWLockExclusive(lock);
    return true;
  }
  // With a bound of 100 this makes at most 100 tries and sleeps about 1 ms after each failure,
  // including the last one.
  for (uint32_t attempt = 0; attempt < bound; ++attempt) {
    if (TryAcquireSRWLockExclusive(lock)) return true;
    Sleep(1);
  }
  return false;
}

void FlushLog(uint32_t bound) {
  // If either lock is not obtained, nothing is written; the bytes stay buffered for the next
  // flush.
  if (!LockWithin(&g_fileLock, bound)) return;
  if (!LockWithin(&g_bufferLock, bound)) {
    ReleaseSRWLockExclusive(&g_fileLock);
    return;
  }
  uint32_t half = 0;
  uint32_t bytes = SwapHalvesLocked(&half);
  ReleaseSRWLockExclusive(&g_bufferLock);
  WriteTaken(half, bytes);
  ReleaseSRWLockExclusive(&g_fileLock);
}

void LogLine(const char* text, bool urgent) {
  if (!LogSwitch || g_accepted.load() > kLogBudgetBytes) return;
  char masked[kLogTextMax + 1];
  MaskHexRuns(text, masked);
  char line[kLogLineMax];
  // The longest line is "t=" (2) + 10 digits + space (1) + 598 + newline (1) = 612 < 640, so the
  // returned length always equals the bytes in line.
  int length =
      std::snprintf(line, sizeof line, "t=%lu %s\n", static_cast<unsigned long>(GetTickCount() - StartTick), masked);
  if (length <= 0) return;
  const uint32_t n = static_cast<uint32_t>(length);
  const uint32_t flushBound = urgent ? kUrgentLockTries : 0;
  // A full half is flushed synchronously, at most twice; then the line is dropped.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Append result = TryAppend(line, n, urgent);
    if (result == Append::Busy) return;
    if (result == Append::Done) break;
    // The swap leaves an empty half for the second try. If the bounded flush cannot get its locks,
    // the second try can come back Full again and the line is lost.
    FlushLog(flushBound);
  }
  // Urgent lines reach the file at once. Without a writer thread, nothing else would empty the
  // buffer.
  if (urgent || g_writerThreadId.load() == 0) FlushLog(flushBound);
}

void LogPrintf(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // Text past 1023 characters is cut here; LogLine then limits the masked text to 598.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  LogLine(text, false);
}

void TraceShort(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
}

void TraceLong(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
}

void RotateLog() {
  // A handle still open would keep appending to the file that is moved aside.
  AcquireSRWLockExclusive(&g_fileLock);
  if (g_file != INVALID_HANDLE_VALUE) {
    CloseHandle(g_file);
    g_file = INVALID_HANDLE_VALUE;
  }
  ReleaseSRWLockExclusive(&g_fileLock);
  // The move and the create run outside the file lock. The empty file is closed at once, and the
  // next WriteTaken reopens it for appending.
  MoveFileExW(LogPath, PreviousLogPath, MOVEFILE_REPLACE_EXISTING);
  HANDLE file = CreateFileW(LogPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

void StartLogWriter() {
  if (g_writerThreadId.load() != 0) return;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, LogWriterThread, nullptr, 0, &id);
  if (thread == nullptr) return;
  // The id is stored only after the thread exists. On failure it stays 0, so LogLine keeps
  // flushing lines itself.
  g_writerThreadId.store(id);
  CloseHandle(thread);
}

}  // namespace vesk::rollback
