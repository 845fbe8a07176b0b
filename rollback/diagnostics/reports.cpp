/*
 * Produces crash and freeze reports for the log. NameAddress names an address as an offset into
 * the host image or into this module. AppendStackScan walks stack words and keeps those that name
 * code and directly follow a CALL, giving a rough return chain. CrashFilter reports only the first
 * described exception through urgent LogLine calls, so the lines are flushed synchronously, and
 * then defers to the previous filter. FreezeWatch compares UpdateCounter between calls; when the
 * counter stays unchanged during an active phase beyond the scaled limit, it suspends the fight
 * thread, logs where that thread stands and its stack scan, and does not report again until the
 * counter moves.
 */
#include "rollback/diagnostics/reports.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/host/host_address.h"
#include "common/host/host_game.h"
#include "common/test_seams.h"
#include "common/code/x86_code.h"
#include "rollback/memory/host_memory.h"
#include "rollback/diagnostics/log.h"
#include "rollback/frame/shared_state.h"

namespace vesk::rollback {

namespace {

// For this code, ExceptionInformation[0] zero means a read, and ExceptionInformation[1] holds the
// faulted data address.
constexpr DWORD kAccessViolation = 0xC0000005;
// Faulting data addresses below 64 KiB are reported as near null.
constexpr ULONG_PTR kNearNullLimit = 0x10000;
constexpr size_t kPlaceChars = 32;
// Six bytes cover the longest CALL form tested, FF /2 with a 32-bit displacement.
constexpr size_t kCallLookBack = 6;
constexpr DWORD kCaptureFrames = 24;
constexpr int kHostChainEntries = 14;
// FF /2 is CALL r/m: opcode FF with 2 in the ModR/M reg field.
constexpr uint8_t kOpIndirect = 0xFF;
constexpr uint8_t kModRmRegMask = 0x38;
constexpr uint8_t kModRmCall = 0x10;
constexpr const char* kOtherModule = "autre module";

LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;
std::atomic<bool> g_crashInstalled{false};
// Set by the first described exception, so faults on several threads produce one report.
std::atomic<bool> g_crashReported{false};

// Freeze watchdog state; only the service thread touches it.
uint32_t g_lastCounter = 0;
DWORD g_lastChangeTick = 0;
// Cleared whenever the counter moves or the phase is inactive, so a later stall can be reported
// again.
bool g_freezeReported = false;

uintptr_t StackPointer(const CONTEXT& context) {
#ifdef _WIN64
  return static_cast<uintptr_t>(context.Rsp);
#else
  return static_cast<uintptr_t>(context.Esp);
#endif
}

uintptr_t InstructionPointer(const CONTEXT& context) {
#ifdef _WIN64
  return static_cast<uintptr_t>(context.Rip);
#else
  return static_cast<uintptr_t>(context.Eip);
#endif
}

bool IsIndirectCall(uint8_t opcode, uint8_t modrm) {
  // Mask 0x38 keeps ModR/M bits 3 to 5, and 2 placed in those bits is 0x10.
  return opcode == kOpIndirect && (modrm & kModRmRegMask) == kModRmCall;
}

// Appends with snprintf into what remains; an append that does not fit whole adds nothing.
bool AppendWhole(char* line, size_t size, const char* format, const char* value) {
  const size_t used = std::strlen(line);
  if (used >= size) return false;
  const int n = std::snprintf(line + used, size - used, format, value);
  // On truncation the terminator goes back to where it was, so no partial name stays in the line.
  if (n < 0 || static_cast<size_t>(n) >= size - used) {
    line[used] = 0;
    return false;
  }
  return true;
}

// The filter runs on the faulting thread: the committed region that holds this frame
// reaches up to the thread's stack base.
uintptr_t CurrentStackBase() {
  MEMORY_BASIC_INFORMATION region = {};
  const char here = 0;
  if (VirtualQuery(&here, &region, sizeof region) != sizeof region) return 0;
  return reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
}

void Place(uintptr_t address, char* place, size_t size) {
  if (!NameAddress(address, place, size)) std::snprintf(place, size, "%s", kOtherModule);
}

void ReportFrozenThread(DWORD threadId) {
  HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, threadId);
  if (thread == nullptr) return;
  // SuspendThread returns (DWORD)-1 on failure, and the thread is then left alone.
  if (SuspendThread(thread) == static_cast<DWORD>(-1)) {
    CloseHandle(thread);
    return;
  }
  CONTEXT context = {};
  // Only the control registers are needed: the instruction pointer and the stack pointer.
  context.ContextFlags = CONTEXT_CONTROL;
  char line[kReportLineChars] = {};
  const bool read = GetThreadContext(thread, &context) != 0;
  if (read) {
    char place[kPlaceChars] = {};
    Place(InstructionPointer(context), place, sizeof place);
    std::snprintf(line, sizeof line,
                  "GEL : plus aucune mise a jour du jeu depuis 3 s pendant un round en rollback ; fil du combat a %s, "
                  "pile :",
                  place);
    // The other thread's stack base is not known here, so only the byte limit, the name limit and
    // failed reads end the scan.
    AppendStackScan(line, sizeof line, StackPointer(context), 0);
  }
  // The thread is resumed before LogLine, so logging never waits on a buffer lock that the
  // suspended thread may hold.
  ResumeThread(thread);
  if (read) LogLine(line, false);
  CloseHandle(thread);
}

}  // namespace

bool NameAddress(uintptr_t address, char* text, size_t size) {
  const uintptr_t host = GetHostBase();
  // Example: host base + 0x1234 gives "game+001234"; addresses below host base + 0x1000 stay
  // unnamed here.
  if (host != 0 && address >= host + kNamedHostBegin && address < host + kNamedHostEnd) {
    std::snprintf(text, size, "game+%06lX", static_cast<unsigned long>(address - host));
    return true;
  }
  const uintptr_t own = OwnBase.load();
  if (own != 0 && address >= own && address < own + OwnImageSize.load()) {
    std::snprintf(text, size, "rb+%05lX", static_cast<unsigned long>(address - own));
    return true;
  }
  return false;
}

bool IsAfterCall(uintptr_t address) {
  uint8_t b[kCallLookBack];
  // Addresses under six are refused before the subtraction; unreadable bytes count as no call.
  if (address < kCallLookBack || !SafeRead(b, address - kCallLookBack, sizeof b)) return false;
  if (b[1] == kOpCall) return true;             // E8 rel32
  if (IsIndirectCall(b[0], b[1])) return true;  // FF /2 with a 32-bit displacement
  if (IsIndirectCall(b[3], b[4])) return true;  // FF /2 with an 8-bit displacement
  return IsIndirectCall(b[4], b[5]);            // FF /2 through a register
}

void AppendStackScan(char* line, size_t size, uintptr_t sp, uintptr_t stackBase, uint32_t scanBytes,
                     uint32_t maxNames) {
  uint32_t names = 0;
  // The inclusive bound reads up to 8192 / 4 + 1 = 2049 four-byte words by default.
  for (uintptr_t at = sp; at <= sp + scanBytes && names < maxNames; at += sizeof(uint32_t)) {
    if (stackBase != 0 && at + sizeof(uint32_t) > stackBase) return;
    uint32_t word = 0;
    if (!SafeRead(&word, at, sizeof word)) return;
    char name[kPlaceChars];
    if (!NameAddress(HostPointer(word), name, sizeof name) || !IsAfterCall(HostPointer(word))) continue;
    // Only names that fit are counted, and the scan goes on after one that does not fit.
    if (AppendWhole(line, size, " %s", name)) ++names;
  }
}

void HostCallChain(char* text, size_t size) {
  if (size == 0) return;
  text[0] = 0;
  void* frames[kCaptureFrames] = {};
  // Skipping one frame leaves HostCallChain itself out.
  const USHORT captured = RtlCaptureStackBackTrace(1, kCaptureFrames, frames, nullptr);
  const uintptr_t host = GetHostBase();
  int entries = 0;
  for (USHORT i = 0; i < captured && entries < kHostChainEntries; ++i) {
    const auto address = reinterpret_cast<uintptr_t>(frames[i]);
    // Only frames inside the host code range are kept, giving text such as "001234,05ABCD".
    if (address < host || address >= host + game::kCodeEnd) continue;
    const size_t used = std::strlen(text);
    const int n = std::snprintf(text + used, size - used, "%s%06lX", entries == 0 ? "" : ",",
                                static_cast<unsigned long>(address - host));
    // The entry that does not fit is removed and the chain ends there.
    if (n < 0 || static_cast<size_t>(n) >= size - used) {
      text[used] = 0;
      return;
    }
    ++entries;
  }
}

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* pointers) {
  const bool described =
      pointers != nullptr && pointers->ExceptionRecord != nullptr && pointers->ContextRecord != nullptr;
  // Later exceptions are not reported but are still passed to the previous filter.
  if (described && !g_crashReported.exchange(true)) {
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    char place[kPlaceChars] = {};
    Place(reinterpret_cast<uintptr_t>(record.ExceptionAddress), place, sizeof place);
    const char* kind = "exception";
    const char* detail = "";
    if (record.ExceptionCode == kAccessViolation) {
      // An access violation with no parameters is described as a read.
      const bool read = record.NumberParameters == 0 || record.ExceptionInformation[0] == 0;
      kind = read ? "violation d'acces en lecture" : "violation d'acces en ecriture";
      const bool nearNull = record.NumberParameters >= 2 && record.ExceptionInformation[1] < kNearNullLimit;
      detail = nearNull ? " (adresse quasi nulle)" : " (adresse non nulle)";
    }
    char line[kReportLineChars];
    std::snprintf(line, sizeof line, "CRASH : %s%s a %s ; rollback %s, moteur %s, phase en ligne %s.", kind, detail,
                  place, OnlineFightArmed.load() ? "en mode combat" : "inactif",
                  PhaseArmed.load() ? "prepare" : "arrete", PhaseActive.load() ? "active" : "terminee");
    LogLine(line, true);
    char stack[kReportLineChars] = "CRASH : pile :";
    // The filter runs on the faulting thread, so this thread's stack base limits the scan.
    AppendStackScan(stack, sizeof stack, StackPointer(*pointers->ContextRecord), CurrentStackBase());
    LogLine(stack, true);
  }
  // The previous filter's verdict is returned; with none, the search continues.
  if (g_previousFilter != nullptr) return g_previousFilter(pointers);
  return EXCEPTION_CONTINUE_SEARCH;
}

void InstallCrashFilter() {
  if (g_crashInstalled.exchange(true)) return;
  g_previousFilter = SetUnhandledExceptionFilter(CrashFilter);
}

void FreezeWatch() {
  const uint32_t counter = UpdateCounter.load();
  const DWORD now = GetTickCount();
  if (counter != g_lastCounter || PhaseActive.load() == 0) {
    g_lastCounter = counter;
    g_lastChangeTick = now;
    g_freezeReported = false;
    return;
  }
  // The unsigned subtraction stays correct across a tick-count wrap.
  if (g_freezeReported || now - g_lastChangeTick <= ScaledWait(kFreezeLimitMs)) return;
  // Set before the thread check, so a missing fight thread id does not lead to a retry on every
  // step.
  g_freezeReported = true;
  const DWORD fight = FightThreadId.load();
  // The fight thread is not suspended when it is the thread running the watchdog.
  if (fight == 0 || fight == GetCurrentThreadId()) return;
  ReportFrozenThread(fight);
}

}  // namespace vesk::rollback
