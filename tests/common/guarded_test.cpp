// Guarded access faulting on purpose: each case must fail cleanly and leave the process
// running, with later reads still working.
#include <gtest/gtest.h>
#include <windows.h>

#include <xmmintrin.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/memory/guarded.h"
#include "common/memory/memory_region.h"

namespace {

// One x86 page, the unit that VirtualAlloc commits and VirtualProtect changes.
constexpr size_t kPage = 0x1000;

// Two pages: the first committed read-write, the second only reserved.
struct EdgePages {
  // Reserving both pages but committing only the first gives readable bytes that end exactly where
  // any access faults. The committed page is filled with 0x5A so that reads which succeed can be
  // checked.
  EdgePages() {
    base = static_cast<uint8_t*>(VirtualAlloc(nullptr, 2 * kPage, MEM_RESERVE, PAGE_NOACCESS));
    VirtualAlloc(base, kPage, MEM_COMMIT, PAGE_READWRITE);
    std::memset(base, 0x5A, kPage);
  }
  ~EdgePages() { VirtualFree(base, 0, MEM_RELEASE); }
  uint8_t* base = nullptr;
};

// The page is filled while still writable and only then given the wanted protection, since a fill
// after PAGE_READONLY or PAGE_NOACCESS would itself fault.
uint8_t* CommittedPage(DWORD protect) {
  auto* page = static_cast<uint8_t*>(VirtualAlloc(nullptr, kPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  std::memset(page, 0x11, kPage);
  DWORD old = 0;
  VirtualProtect(page, kPage, protect, &old);
  return page;
}

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

const uint32_t kReadable = 0xCAFEF00D;

// Run after each fault: a guarded read of a readable constant must still succeed, so a fault must
// not leave the guard unusable.
void ExpectReadsStillWork() {
  uint32_t value = 0;
  EXPECT_TRUE(vesk::GuardedReadU32(Address(&kReadable), &value));
  EXPECT_EQ(value, kReadable);
  uint8_t bytes[4] = {};
  EXPECT_TRUE(vesk::GuardedRead(bytes, Address(&kReadable), sizeof bytes));
  EXPECT_EQ(std::memcmp(bytes, &kReadable, 4), 0);
}

// Each buffer starts as 0xEE, and a failed read must leave all of its first n bytes zero, even
// where some source bytes were readable.
TEST(GuardedRead, FaultingSourcesFailAndZeroFill) {
  EdgePages edge;
  uint8_t* noAccess = CommittedPage(PAGE_NOACCESS);
  uint8_t* guard = CommittedPage(PAGE_READWRITE | PAGE_GUARD);
  struct Case {
    const char* name;
    uintptr_t address;
    size_t n;
  };
  // The straddling case starts 4 readable bytes before the reserved page. The large copy starts 16
  // bytes in, so it needs the first 16 bytes of the reserved page.
  const Case cases[] = {
      {"near null", 0x10, 8},
      {"reserved page", Address(edge.base + kPage), 8},
      {"straddles into a reserved page", Address(edge.base + kPage - 4), 8},
      {"no access", Address(noAccess), 8},
      {"guard page", Address(guard), 8},
      {"large copy running into a reserved page", Address(edge.base + 16), kPage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t buffer[kPage];
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_FALSE(vesk::GuardedRead(buffer, c.address, c.n));
    for (size_t i = 0; i < c.n; ++i) ASSERT_EQ(buffer[i], 0) << i;
    ExpectReadsStillWork();
  }
  // The guard bit is spent by the first fault: the page now reads.
  uint8_t after = 0;
  // 0x11 is the fill that CommittedPage wrote before protecting the page.
  EXPECT_TRUE(vesk::GuardedRead(&after, Address(guard), 1));
  EXPECT_EQ(after, 0x11);
  VirtualFree(noAccess, 0, MEM_RELEASE);
  VirtualFree(guard, 0, MEM_RELEASE);
}

// A 4-byte read ending on the page's last byte succeeds. Starting 2 bytes before the edge, it
// needs 2 reserved bytes, so it fails and yields 0. GuardedLoadU32 also answers 0 for a faulting
// address.
TEST(GuardedRead, FourByteReadAcrossAPageEdge) {
  EdgePages edge;
  uint32_t value = 0xFFFFFFFF;
  EXPECT_TRUE(vesk::GuardedReadU32(Address(edge.base + kPage - 4), &value));
  EXPECT_EQ(value, 0x5A5A5A5Au);
  value = 0xFFFFFFFF;
  EXPECT_FALSE(vesk::GuardedReadU32(Address(edge.base + kPage - 2), &value));
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(vesk::GuardedLoadU32(Address(edge.base + kPage)), 0u);
  ExpectReadsStillWork();
}

// The vector copy's pieces, as its contract gives them: 16 bytes as long as a whole
// piece fits, then 8, 4, 2 and 1. A copy that meets a fault k bytes in has written the
// pieces that end by then.
size_t VectorWrittenBeforeFault(size_t n, size_t k) {
  // Whole 16-byte pieces come first, then one piece for each set bit of n below 16. For example, n
  // = 15 and k = 13 give pieces 8, 4, 2, 1 and 8 + 4 = 12 bytes written; n = 40 and k = 35 give 16
  // + 16 = 32.
  std::vector<size_t> pieces(n / 16, 16);
  for (size_t piece : {8, 4, 2, 1})
    if ((n & piece) != 0) pieces.push_back(piece);
  size_t written = 0;
  for (size_t piece : pieces) {
    if (written + piece > k) break;
    written += piece;
  }
  return written;
}

// Offsets 1 and 3 keep both pointers off alignment. The byte after each copy must stay 0xEE, so no
// piece may write past n.
TEST(GuardedCopyVector, CopiesEverySizeAndStopsAtThePieceThatFaults) {
  uint8_t source[2048];
  for (size_t i = 0; i < sizeof source; ++i) source[i] = static_cast<uint8_t>(i * 7 + 1);
  for (size_t n : {0, 1, 3, 4, 8, 15, 16, 17, 44, 132, 1001}) {
    uint8_t destination[1100];
    std::memset(destination, 0xEE, sizeof destination);
    EXPECT_TRUE(vesk::GuardedCopyVector(destination + 1, source + 3, n)) << n;
    EXPECT_EQ(std::memcmp(destination + 1, source + 3, n), 0) << n;
    EXPECT_EQ(destination[n + 1], 0xEE) << n;
  }
  EdgePages edge;
  struct Case {
    size_t n, k;
  };
  for (const Case c : {Case{40, 16}, Case{40, 35}, Case{15, 13}, Case{7, 6}, Case{1001, 500}}) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << " k " << c.k);
    const size_t written = VectorWrittenBeforeFault(c.n, c.k);
    uint8_t destination[1100];
    std::memset(destination, 0xEE, sizeof destination);
    uint8_t* from = edge.base + kPage - c.k;  // runs into the reserved page
    // Unlike GuardedRead, a failed copy leaves the destination beyond the written pieces as it was
    // (0xEE) rather than zeroing it.
    EXPECT_FALSE(vesk::GuardedCopyVector(destination, from, c.n));
    EXPECT_EQ(std::memcmp(destination, from, written), 0);
    for (size_t i = written; i < c.n; ++i) ASSERT_EQ(destination[i], 0xEE) << i;
  }
  // Into a read-only page: what lies before it takes the pieces that end by then; the
  // page itself is unchanged.
  uint8_t* pages = static_cast<uint8_t*>(VirtualAlloc(nullptr, 2 * kPage, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  std::memset(pages, 0x11, 2 * kPage);
  DWORD old = 0;
  VirtualProtect(pages + kPage, kPage, PAGE_READONLY, &old);
  // With n = 64 and k = 1, the first piece is already 16 bytes, so not even the one writable byte
  // is written.
  for (const Case c : {Case{32, 16}, Case{12, 10}, Case{64, 1}}) {
    SCOPED_TRACE(testing::Message() << "write n " << c.n << " k " << c.k);
    // The writable bytes are reset before each case so that data from the previous case cannot
    // pass for a write.
    std::memset(pages + kPage - c.k, 0x11, c.k);
    EXPECT_FALSE(vesk::GuardedCopyVector(pages + kPage - c.k, source, c.n));
    const size_t written = VectorWrittenBeforeFault(c.n, c.k);
    EXPECT_EQ(std::memcmp(pages + kPage - c.k, source, written), 0);
    for (size_t i = written; i < c.k; ++i) ASSERT_EQ(pages[kPage - c.k + i], 0x11) << i;
    for (size_t i = 0; i < kPage; ++i) ASSERT_EQ(pages[kPage + i], 0x11) << i;
  }
  ExpectReadsStillWork();
  VirtualFree(pages, 0, MEM_RELEASE);
}

// A faulting write leaves the read-only page's first byte as CommittedPage filled it, while the
// same bytes land on a writable page.
TEST(GuardedWrite, ReadOnlyTargetFailsAndIsUnchanged) {
  uint8_t* page = CommittedPage(PAGE_READONLY);
  const uint8_t bytes[4] = {1, 2, 3, 4};
  EXPECT_FALSE(vesk::GuardedWrite(Address(page), bytes, sizeof bytes));
  EXPECT_EQ(page[0], 0x11);
  uint8_t* writable = CommittedPage(PAGE_READWRITE);
  EXPECT_TRUE(vesk::GuardedWrite(Address(writable), bytes, sizeof bytes));
  EXPECT_EQ(std::memcmp(writable, bytes, 4), 0);
  VirtualFree(page, 0, MEM_RELEASE);
  VirtualFree(writable, 0, MEM_RELEASE);
}

TEST(GuardedStoreU32, ReadOnlyTargetFailsAndWritableTakesTheValue) {
  uint8_t* page = CommittedPage(PAGE_READONLY);
  EXPECT_FALSE(vesk::GuardedStoreU32(Address(page + 4), 0xA1B2C3D4));
  EXPECT_EQ(page[4], 0x11);
  uint8_t* writable = CommittedPage(PAGE_READWRITE);
  // Offset 61 is not four-aligned, yet the store still lands whole and reads back.
  EXPECT_TRUE(vesk::GuardedStoreU32(Address(writable + 61), 0xA1B2C3D4));
  uint32_t stored = 0;
  std::memcpy(&stored, writable + 61, sizeof stored);
  EXPECT_EQ(stored, 0xA1B2C3D4u);
  ExpectReadsStillWork();
  VirtualFree(page, 0, MEM_RELEASE);
  VirtualFree(writable, 0, MEM_RELEASE);
}

// The failed read's value reaches code the optimiser shares with the success path.
__attribute__((noinline)) void Note(bool ok, uint32_t value, bool* okOut, uint32_t* valueOut) {
  *okOut = ok;
  *valueOut = value;
}

// value starts as 7 so that a leftover would show. A failed read must take the 99 branch rather
// than fall through to whatever value holds.
__attribute__((noinline)) uint32_t OrDefault(uintptr_t address) {
  uint32_t value = 7;
  if (!vesk::GuardedReadU32(address, &value)) return 99;
  return value;
}

// Addresses 0x40, 0x44 and 0x48 lie in the never-mapped lowest page. read starts as 1, and after
// the failed read the value passed through the noinline Note must be 0.
TEST(GuardedReadU32, AFailedReadIsZeroWhereverTheCallerUsesIt) {
  bool ok = true;
  uint32_t value = 1;
  uint32_t read = 1;
  ok = vesk::GuardedReadU32(0x40, &read);
  Note(ok, read, &ok, &value);
  EXPECT_FALSE(ok);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(vesk::GuardedLoadU32(0x44), 0u);
  EXPECT_EQ(OrDefault(0x48), 99u);
  EXPECT_EQ(OrDefault(Address(&kReadable)), kReadable);
}

// A GuardMarkExit case: the eight code bytes ending at ip, and the expected exit address, where 0
// means none.
struct MarkCase {
  const char* name;
  uint8_t before[8];
  uintptr_t ip;
  uintptr_t exit;
};

// A mark is 0F 1F 84 6B followed by a 32-bit displacement ending at ip. The exit is the
// displacement's first byte plus its value, for example 0x401008 - 4 + 0x20 = 0x401024. A zero
// displacement, a fourth byte other than 6B, or other code gives 0.
TEST(GuardMark, NamesTheExitRelativeToItsDisplacement) {
  const MarkCase cases[] = {
      {"forward", {0x0F, 0x1F, 0x84, 0x6B, 0x20, 0x00, 0x00, 0x00}, 0x401008, 0x401004 + 0x20},
      {"backward", {0x0F, 0x1F, 0x84, 0x6B, 0xF0, 0xFF, 0xFF, 0xFF}, 0x401108, 0x401104 - 0x10},
      {"padding has no displacement", {0x0F, 0x1F, 0x84, 0x6B, 0x00, 0x00, 0x00, 0x00}, 0x401008, 0},
      {"the compilers' padding", {0x0F, 0x1F, 0x84, 0x00, 0x20, 0x00, 0x00, 0x00}, 0x401008, 0},
      {"other code", {0x8B, 0x45, 0x08, 0x6B, 0x20, 0x00, 0x00, 0x00}, 0x401008, 0},
  };
  for (const MarkCase& c : cases) EXPECT_EQ(vesk::GuardMarkExit(c.before, c.ip), c.exit) << c.name;
}

// Stands for host code that faults a few calls deep.
__attribute__((noinline)) int FaultDeep(volatile int* pointer, int depth) {
  // The recursion puts the fault several frames below the guarded call. The + 1 after the call
  // keeps the compiler from turning it into a jump that would drop those frames.
  if (depth == 0) return *pointer;
  return FaultDeep(pointer, depth - 1) + 1;
}

// reached stays 1 because nothing after the fault runs, and the call reports failure instead. A
// later body on the same thread still runs to its end and gets 0 + 7.
TEST(GuardedInvoke, FaultInsideTheCallReturnsFailure) {
  int reached = 0;
  auto faulting = [&] {
    reached = 1;
    FaultDeep(reinterpret_cast<volatile int*>(0x20), 5);
    reached = 2;
  };
  EXPECT_FALSE(vesk::GuardedRun(faulting));
  EXPECT_EQ(reached, 1);
  int done = 0;
  auto fine = [&] { done = FaultDeep(&done, 0) + 7; };
  EXPECT_TRUE(vesk::GuardedRun(fine));
  EXPECT_EQ(done, 7);
  ExpectReadsStillWork();
}

// Host code that changes every callee-saved register, then faults before restoring
// them: the caller's values that live in those registers must come back.
__attribute__((noinline)) bool ClobberAndFault() {
  // The asm writes callee-saved registers of the Windows x64 convention, both general and xmm,
  // then loads from address 0 in rax. So the fault comes before any of them is put back.
  auto body = [] {
    asm volatile(
        "mov $1, %%rbx\n mov $2, %%rsi\n mov $3, %%rdi\n mov $4, %%rbp\n"
        "mov $5, %%r12\n mov $6, %%r13\n mov $7, %%r14\n mov $8, %%r15\n"
        "movq %%rbx, %%xmm6\n movq %%rbx, %%xmm9\n movq %%rbx, %%xmm15\n"
        "movl (%%rax), %%eax\n" ::"a"(0)
        : "rbx", "rsi", "rdi", "r12", "r13", "r14", "r15", "xmm6", "xmm9", "xmm15", "memory");
  };
  return vesk::GuardedRun(body);
}

// Over three rounds, each of the seven integers gains 0 + 1 + 2 = 3, so their sum must be 308 +
// 21. The doubles double three times, 4.25 x 8 = 34. A register left changed by the fault would
// spoil these sums.
TEST(GuardedInvoke, CallerRegistersSurviveTheFault) {
  long long a = 11, b = 22, c = 33, d = 44, e = 55, f = 66, g = 77;
  double x = 1.5, y = 2.5, z = 0.25;
  int failures = 0;
  for (int i = 0; i < 3; ++i) {
    failures += ClobberAndFault() ? 0 : 1;
    a += i; b += i; c += i; d += i; e += i; f += i; g += i;
    x *= 2; y *= 2; z *= 2;
  }
  EXPECT_EQ(failures, 3);
  EXPECT_EQ(a + b + c + d + e + f + g, 308 + 7 * 3);
  EXPECT_DOUBLE_EQ(x + y + z, 34.0);
}

// The MXCSR value read before the call must be the one in place after the guarded call that
// faults.
TEST(GuardedInvoke, FloatingPointControlIsRestored) {
  const unsigned before = _mm_getcsr();
  auto body = [] {
    _mm_setcsr(0x7F80);  // flush-to-zero, other rounding: as host code might leave it
    FaultDeep(nullptr, 0);
  };
  EXPECT_FALSE(vesk::GuardedRun(body));
  EXPECT_EQ(_mm_getcsr(), before);
}

// The inner guarded call takes its own fault, and the outer body goes on to set outerReached. The
// outer guarded call then takes the second fault.
TEST(GuardedInvoke, NestsAndTheInnerFaultStaysInner) {
  bool innerResult = true;
  int outerReached = 0;
  auto outer = [&] {
    auto inner = [] { FaultDeep(nullptr, 2); };
    innerResult = vesk::GuardedRun(inner);
    outerReached = 1;
    FaultDeep(nullptr, 1);
    outerReached = 2;
  };
  EXPECT_FALSE(vesk::GuardedRun(outer));
  EXPECT_FALSE(innerResult);
  EXPECT_EQ(outerReached, 1);
  int later = 0;
  auto fine = [&] { later = 1; };
  EXPECT_TRUE(vesk::GuardedRun(fine));
  EXPECT_EQ(later, 1);
}

// A C++ exception thrown and caught inside the body is not a fault, so the call succeeds.
TEST(GuardedInvoke, SoftwareExceptionsGoToTheirOwnHandlers) {
  bool caught = false;
  auto body = [&] {
    try {
      throw std::runtime_error("handled inside");
    } catch (const std::runtime_error&) {
      caught = true;
    }
  };
  EXPECT_TRUE(vesk::GuardedRun(body));
  EXPECT_TRUE(caught);
}

}  // namespace

// Host code with a handler of its own (unwind data naming it), as the game's functions
// have: it reads through a pointer and answers 0x55 when the read faults.
extern "C" int host_probe(const int* pointer);
// The handler named in host_probe's unwind data.
extern "C" EXCEPTION_DISPOSITION host_probe_handler(EXCEPTION_RECORD* record, void*, CONTEXT* context, void*);
// The label where that handler resumes host_probe after a fault.
extern "C" const char host_probe_recover[];
// host_probe takes 40 bytes of stack, reads through rcx and returns. host_probe_recover releases
// the same 40 bytes and returns 0x55, so it can take over after a fault that comes past the
// prologue.
__asm__(R"(
  .intel_syntax noprefix
  .text
  .globl host_probe
  .globl host_probe_recover
  .def host_probe; .scl 2; .type 32; .endef
  .seh_proc host_probe
  .seh_handler host_probe_handler, @except
host_probe:
  sub rsp, 40
  .seh_stackalloc 40
  .seh_endprologue
  mov eax, [rcx]
  add rsp, 40
  ret
host_probe_recover:
  mov eax, 0x55
  add rsp, 40
  ret
  .seh_endproc
  .att_syntax prefix
)");

// Unwind passes and exceptions other than access violations continue the search. An access
// violation resumes at host_probe_recover with the stack unchanged.
extern "C" EXCEPTION_DISPOSITION host_probe_handler(EXCEPTION_RECORD* record, void*, CONTEXT* context, void*) {
  if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0 ||
      record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION)
    return ExceptionContinueSearch;
  context->Rip = reinterpret_cast<DWORD64>(host_probe_recover);
  return ExceptionContinueExecution;
}

namespace {

// The host's own handler must get its fault even inside a guarded call, and the call must count as
// a success. IsBadReadPtr, which takes a fault of its own, must still answer TRUE for 0x10.
TEST(GuardedInvoke, HostCodeThatHandlesItsOwnFaultCompletes) {
  int probed = 0;
  BOOL bad = FALSE;
  auto body = [&] {
    probed = host_probe(reinterpret_cast<const int*>(0x10));
    bad = IsBadReadPtr(reinterpret_cast<const void*>(0x10), 4);
  };
  EXPECT_TRUE(vesk::GuardedRun(body));
  EXPECT_EQ(probed, 0x55);
  EXPECT_TRUE(bad);
}

// The exception code that Escape raises through RaiseException.
constexpr DWORD kHostException = 0xE0564B31;

// Three ways out of host code, each leaving a frame that holds a local with a destructor to
// unwind.
__attribute__((noinline)) void Escape(int kind) {
  std::string keep = "a local with a destructor";
  switch (kind) {
    case 0:
      throw std::runtime_error(keep);
    case 1:
      RaiseException(kHostException, EXCEPTION_NONCONTINUABLE, 0, nullptr);
      break;
    default:
      FaultDeep(nullptr, 2);
  }
}

// For each kind, the body stops at the escape and the call fails. A following fault and a plain
// body on the same thread then show that the guard still works.
TEST(GuardedInvoke, WhatEscapesHostCodeFailsTheCallAndTheThreadGuardsAgain) {
  const char* kinds[] = {"C++ throw", "RaiseException", "access violation"};
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kinds[kind]);
    int reached = 0;
    auto body = [&] {
      reached = 1;
      Escape(kind);
      reached = 2;
    };
    EXPECT_FALSE(vesk::GuardedRun(body));
    EXPECT_EQ(reached, 1);
    auto faulting = [] { FaultDeep(nullptr, 1); };
    EXPECT_FALSE(vesk::GuardedRun(faulting));
    int done = 0;
    auto fine = [&] { done = 1; };
    EXPECT_TRUE(vesk::GuardedRun(fine));
    EXPECT_EQ(done, 1);
  }
  ExpectReadsStillWork();
}

// The worker's own guarded call takes its fault and reports failure, and the main thread's reads
// still work afterwards.
TEST(GuardedInvoke, AFaultOnAnotherThreadIsThatThreadsOwn) {
  bool threadResult = true;
  std::thread worker([&] {
    auto body = [] { FaultDeep(nullptr, 1); };
    threadResult = vesk::GuardedRun(body);
  });
  worker.join();
  EXPECT_FALSE(threadResult);
  ExpectReadsStillWork();
}

// The thread's last-error value set before the call is the same after it.
TEST(GuardedInvoke, KeepsTheLastError) {
  SetLastError(1234);
  auto body = [] {};
  EXPECT_TRUE(vesk::GuardedRun(body));
  EXPECT_EQ(GetLastError(), 1234u);
}

// The restoring call: restore after a return, and for an exception that leaves the call
// (which goes on to the caller's handler, never taken by the restoring call); an
// exception handled inside never reaches it.
struct Restoring {
  int kind = 0;  // 0 returns, 1 faults, 2 throws, 3 faults and handles it inside
  // Events in order: 1 when the body starts, 0x55 for host_probe's answer, 9 each time the end
  // runs.
  std::vector<int> events;
  // The number of 9s counted inside the catch, or -1 until the catch runs.
  int restoresBeforeCaught = -1;
};

// Kind 1 leaves through an access violation and kind 2 through a C++ throw, both via Escape. Kind
// 3 faults inside host_probe, which handles the fault itself.
void RestoringBody(void* context) {
  auto* r = static_cast<Restoring*>(context);
  r->events.push_back(1);
  if (r->kind == 3) r->events.push_back(host_probe(reinterpret_cast<const int*>(0x10)));
  if (r->kind == 1 || r->kind == 2) Escape(r->kind == 1 ? 2 : 0);
}

void RestoringEnd(void* context) { static_cast<Restoring*>(context)->events.push_back(9); }

// Counts how many times RestoringEnd ran.
int Restores(const Restoring& r) { return static_cast<int>(std::count(r.events.begin(), r.events.end(), 9)); }

// After a return, and after a fault handled inside host_probe, the end runs exactly once and last.
// For a fault that leaves the body, the guarded call fails and at least one 9 is required. For the
// throw, a 9 must already be present when the catch runs.
TEST(InvokeRestoring, RestoresOnEveryExitAndLetsTheExceptionGoOn) {
  Restoring returns;
  vesk::InvokeRestoring(RestoringBody, RestoringEnd, &returns);
  EXPECT_EQ(returns.events, (std::vector<int>{1, 9}));

  Restoring handledInside{3};
  vesk::InvokeRestoring(RestoringBody, RestoringEnd, &handledInside);
  EXPECT_EQ(handledInside.events, (std::vector<int>{1, 0x55, 9}));

  Restoring faults{1};
  auto guarded = [&faults] { vesk::InvokeRestoring(RestoringBody, RestoringEnd, &faults); };
  EXPECT_FALSE(vesk::GuardedRun(guarded));
  EXPECT_EQ(faults.events.front(), 1);
  EXPECT_GE(Restores(faults), 1);

  Restoring throws{2};
  bool caught = false;
  try {
    vesk::InvokeRestoring(RestoringBody, RestoringEnd, &throws);
  } catch (const std::runtime_error&) {
    caught = true;
    throws.restoresBeforeCaught = Restores(throws);
  }
  EXPECT_TRUE(caught);
  EXPECT_GE(throws.restoresBeforeCaught, 1);
  ExpectReadsStillWork();
  auto later = [] { FaultDeep(nullptr, 1); };
  EXPECT_FALSE(vesk::GuardedRun(later));
}

// Two modules, each with its own handler, nested inside each other's guarded calls. The
// peer is loaded after this executable, so its vectored handler runs first: it resumes
// our marked reads as well as its own, and the innermost guarded call takes a fault
// that reaches the frames.
class PeerModule : public ::testing::Test {
 public:
  // Loads the peer module and looks up its three exports; a missing one stops the test.
  void SetUp() override {
    module = LoadLibraryW(L"toolkit_peer.dll");
    ASSERT_NE(module, nullptr);
    invoke = reinterpret_cast<Invoke>(GetProcAddress(module, "PeerGuardedInvoke"));
    read = reinterpret_cast<Read>(GetProcAddress(module, "PeerGuardedRead"));
    readU32 = reinterpret_cast<ReadU32>(GetProcAddress(module, "PeerGuardedReadU32"));
    ASSERT_TRUE(invoke && read && readU32);
  }
  using Invoke = bool (*)(vesk::GuardedFunction, void*);
  using Read = bool (*)(void*, uintptr_t, size_t);
  using ReadU32 = bool (*)(uintptr_t, uint32_t*);
  HMODULE module = nullptr;
  Invoke invoke = nullptr;
  Read read = nullptr;
  ReadU32 readU32 = nullptr;
};

// What the nested body records: whether the inner guarded work succeeded, and whether code after
// it ran.
struct Nesting {
  PeerModule* peer;
  bool innerResult = true;
  int outerReached = 0;
};

// Our reads fault at 0x10 inside the peer's guarded call. They must fail alone, the body must
// reach its end, and the peer's call must succeed.
TEST_F(PeerModule, OurReadInsideThePeersCallFailsAlone) {
  Nesting state{this};
  auto body = [](void* context) {
    auto* s = static_cast<Nesting*>(context);
    uint8_t buffer[8];
    uint32_t value = 1;
    s->innerResult = vesk::GuardedRead(buffer, 0x10, sizeof buffer) || vesk::GuardedReadU32(0x10, &value);
    s->outerReached = 1;
  };
  EXPECT_TRUE(invoke(body, &state));
  EXPECT_FALSE(state.innerResult);
  EXPECT_EQ(state.outerReached, 1);
}

// Our guarded call inside the peer's call takes its own fault, and the peer's call still succeeds.
TEST_F(PeerModule, OurCallInsideThePeersCallFailsAlone) {
  Nesting state{this};
  auto body = [](void* context) {
    auto* s = static_cast<Nesting*>(context);
    auto inner = [] { FaultDeep(nullptr, 2); };
    s->innerResult = vesk::GuardedRun(inner);
    s->outerReached = 1;
  };
  EXPECT_TRUE(invoke(body, &state));
  EXPECT_FALSE(state.innerResult);
  EXPECT_EQ(state.outerReached, 1);
  // Our frame was unlinked: a later fault on this thread is still ours to take.
  auto later = [] { FaultDeep(nullptr, 1); };
  EXPECT_FALSE(vesk::GuardedRun(later));
}

// The peer's reads inside our guarded call fail alone, and our call still succeeds.
TEST_F(PeerModule, ThePeersReadsInsideOurCallFailAlone) {
  Nesting state{this};
  auto body = [&state] {
    uint8_t buffer[8];
    uint32_t value = 1;
    state.innerResult = state.peer->read(buffer, 0x10, sizeof buffer) || state.peer->readU32(0x10, &value);
    state.outerReached = 1;
  };
  EXPECT_TRUE(vesk::GuardedRun(body));
  EXPECT_FALSE(state.innerResult);
  EXPECT_EQ(state.outerReached, 1);
}

// The range checks fail for a range crossing into a reserved page, a guard page, address 0, zero
// length, and a range that wraps past UINTPTR_MAX. A read-only page passes the readable check but
// fails the writable one.
TEST(MemoryRegion, ReadableAndWritableRanges) {
  EdgePages edge;
  uint8_t* readOnly = CommittedPage(PAGE_READONLY);
  uint8_t* guard = CommittedPage(PAGE_READWRITE | PAGE_GUARD);
  EXPECT_TRUE(vesk::RangeReadable(Address(edge.base), kPage));
  EXPECT_TRUE(vesk::RangeWritable(Address(edge.base), kPage));
  EXPECT_FALSE(vesk::RangeReadable(Address(edge.base + kPage - 4), 8));
  EXPECT_TRUE(vesk::RangeReadable(Address(readOnly), 16));
  EXPECT_FALSE(vesk::RangeWritable(Address(readOnly), 16));
  EXPECT_FALSE(vesk::RangeReadable(Address(guard), 1));
  EXPECT_FALSE(vesk::RangeReadable(0, 4));
  EXPECT_FALSE(vesk::RangeReadable(Address(edge.base), 0));
  EXPECT_FALSE(vesk::RangeReadable(UINTPTR_MAX - 2, 8));
  // PAGE_EXECUTE alone does not allow reads; PAGE_EXECUTE_READ does.
  EXPECT_FALSE(vesk::ReadableProtection(MEM_COMMIT, PAGE_EXECUTE));
  EXPECT_TRUE(vesk::ReadableProtection(MEM_COMMIT, PAGE_EXECUTE_READ));
  VirtualFree(readOnly, 0, MEM_RELEASE);
  VirtualFree(guard, 0, MEM_RELEASE);
}

}  // namespace
