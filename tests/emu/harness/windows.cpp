// Stand-ins for the Windows and C runtime functions the product's code and its runtime
// start-up import: one thread, one process whose main module is the host image at
// 0x400000. Tests replace any of them with Machine::Provide (a fake settings file, a
// fake steam_api.dll). Memory protections are the emulator's own, so VirtualProtect
// and VirtualQuery see and change what the processor enforces.
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>

#include "tests/emu/harness/machine.h"

namespace emu {
namespace {

// Windows page protections.
constexpr uint32_t kPageNoAccess = 0x01;
constexpr uint32_t kPageReadOnly = 0x02;
constexpr uint32_t kPageReadWrite = 0x04;
constexpr uint32_t kPageWriteCopy = 0x08;
constexpr uint32_t kPageExecute = 0x10;
constexpr uint32_t kPageExecuteRead = 0x20;
constexpr uint32_t kPageExecuteReadWrite = 0x40;
constexpr uint32_t kPageExecuteWriteCopy = 0x80;
constexpr uint32_t kPageModifiers = 0x700;  // guard, no-cache, write-combine
constexpr uint32_t kMemCommit = 0x1000;
constexpr uint32_t kMemReset = 0x80000;
constexpr uint32_t kMemRelease = 0x8000;
constexpr uint64_t kAllocationGranularity = 0x10000;
constexpr uint32_t kMemFree = 0x10000;
constexpr uint32_t kMemPrivate = 0x20000;
constexpr uint32_t kMemImage = 0x1000000;
constexpr uint32_t kErrorInvalidAddress = 487;
constexpr uint32_t kErrorPartialCopy = 299;
constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorNotEnoughMemory = 8;
constexpr uint32_t kTlsSlots = 64;
constexpr uint32_t kTlsOutOfIndexes = 0xFFFFFFFF;
constexpr uint32_t kThreadId = 0x104;
constexpr uint32_t kProcessId = 0x100;
constexpr uint64_t kNtdll = 0x7E800000;  // the module handle GetModuleHandle gives for ntdll.dll
constexpr uint64_t kCurrentProcess = ~uint64_t{0};
constexpr uint64_t kCurrentThread = ~uint64_t{1};

struct Process {
  std::vector<bool> tlsUsed = std::vector<bool>(kTlsSlots, false);
  uint64_t ticks = 1000;
  uint64_t errnoCell = 0;
  uint64_t nextHandle = 0x100;
  uint64_t nextVirtual = kVirtualBase;
  std::map<uint64_t, uint64_t> allocations;  // VirtualAlloc's blocks: base -> size
};

uint32_t Stdcall(Machine& m, uint32_t arguments) { return m.arch() == Arch::X86 ? 4 * arguments : 0; }

uint32_t ToEmulator(uint32_t windows) {
  switch (windows & ~kPageModifiers) {
    case kPageReadOnly:
      return kRead;
    case kPageReadWrite:
    case kPageWriteCopy:
      return kReadWrite;
    case kPageExecute:
      return UC_PROT_EXEC;
    case kPageExecuteRead:
      return UC_PROT_READ | UC_PROT_EXEC;
    case kPageExecuteReadWrite:
    case kPageExecuteWriteCopy:
      return kAll;
    default:
      return UC_PROT_NONE;
  }
}

uint32_t ToWindows(uint32_t emulator) {
  const bool read = (emulator & UC_PROT_READ) != 0;
  const bool write = (emulator & UC_PROT_WRITE) != 0;
  if (emulator & UC_PROT_EXEC) return write ? kPageExecuteReadWrite : (read ? kPageExecuteRead : kPageExecute);
  if (write) return kPageReadWrite;
  return read ? kPageReadOnly : kPageNoAccess;
}

uint64_t TebTlsSlot(Machine& m, uint64_t index) {
  return m.Teb() + m.TebFields().tlsSlots + (m.arch() == Arch::X86 ? 4 : 8) * index;
}

void SetLastErrorValue(Machine& m, uint32_t value) { m.Store<uint32_t>(m.Teb() + m.TebFields().lastError, value); }

// Memory the C runtime functions touch must be mapped with the access they need, or
// the program would crash in them: the run stops and says where.
bool Accessible(Machine& m, uint64_t address, uint64_t n, uint32_t access, const char* function) {
  for (uint64_t page = address & ~(kPage - 1); n != 0 && page < address + n; page += kPage) {
    uint32_t protection = 0;
    if (!m.Protection(page, &protection) || (protection & access) != access) {
      m.StopWith(std::string(function) + ": access violation at " + Hex(std::max(page, address)));
      return false;
    }
  }
  return true;
}

// VirtualQuery's MEMORY_BASIC_INFORMATION for the emulator's region holding address,
// or the free gap around it. The allocation base is the module's for an image, the
// block's for VirtualAlloc's, else the region's (protection changes split regions).
uint64_t QueryMemory(Machine& m, const Process& process, uint64_t address, uint64_t out) {
  uc_mem_region* regions = nullptr;
  uint32_t count = 0;
  uc_mem_regions(m.engine(), &regions, &count);
  uint64_t base = address & ~(kPage - 1);
  uint64_t size = kPage;
  uint32_t state = kMemFree;
  uint32_t protection = kPageNoAccess;
  for (uint32_t i = 0; i < count; ++i) {
    if (address >= regions[i].begin && address <= regions[i].end) {
      base = regions[i].begin;
      size = regions[i].end + 1 - regions[i].begin;
      state = kMemCommit;
      protection = ToWindows(regions[i].perms);
    }
  }
  uc_free(regions);
  uint32_t type = 0;
  uint64_t allocationBase = base;
  if (state == kMemCommit) {
    type = m.InImage(address) ? kMemImage : kMemPrivate;
    const auto block = process.allocations.upper_bound(address);
    if (m.InImage(address)) {
      allocationBase = m.ImageBase(address);
    } else if (block != process.allocations.begin() && address - std::prev(block)->first < std::prev(block)->second) {
      allocationBase = std::prev(block)->first;
    }
  }
  // MEMORY_BASIC_INFORMATION: base, allocation base (pointers), allocation protection,
  // region size (pointer-sized, aligned), state, protection, type.
  const bool x86 = m.arch() == Arch::X86;
  const uint64_t record = x86 ? 28 : 48;
  m.Write(out, std::vector<uint8_t>(record, 0));
  m.StorePointer(out, base);
  m.StorePointer(out + (x86 ? 4 : 8), allocationBase);
  m.Store<uint32_t>(out + (x86 ? 8 : 16), protection);
  m.StorePointer(out + (x86 ? 12 : 24), size);
  m.Store<uint32_t>(out + (x86 ? 16 : 32), state);
  m.Store<uint32_t>(out + (x86 ? 20 : 36), protection);
  m.Store<uint32_t>(out + (x86 ? 24 : 40), type);
  return record;
}

void ProvideThread(Machine& m, const std::shared_ptr<Process>& process) {
  m.Provide("GetLastError", 0,
            [](Machine& m, const Args&) { return m.Load<uint32_t>(m.Teb() + m.TebFields().lastError); });
  m.Provide("SetLastError", Stdcall(m, 1), [](Machine& m, const Args& a) {
    SetLastErrorValue(m, static_cast<uint32_t>(a[0]));
    return 0;
  });
  m.Provide("TlsAlloc", 0, [process](Machine&, const Args&) -> uint64_t {
    const auto free = std::find(process->tlsUsed.begin(), process->tlsUsed.end(), false);
    if (free == process->tlsUsed.end()) return kTlsOutOfIndexes;
    *free = true;
    return static_cast<uint64_t>(free - process->tlsUsed.begin());
  });
  m.Provide("TlsFree", Stdcall(m, 1), [process](Machine&, const Args& a) -> uint64_t {
    if (a[0] >= kTlsSlots) return 0;
    process->tlsUsed[a[0]] = false;
    return 1;
  });
  // Windows clears the last error on a successful TlsGetValue.
  m.Provide("TlsGetValue", Stdcall(m, 1), [](Machine& m, const Args& a) -> uint64_t {
    if (a[0] >= kTlsSlots) return 0;
    SetLastErrorValue(m, kErrorSuccess);
    return m.LoadPointer(TebTlsSlot(m, a[0]));
  });
  m.Provide("TlsSetValue", Stdcall(m, 2), [](Machine& m, const Args& a) -> uint64_t {
    if (a[0] >= kTlsSlots) return 0;
    m.StorePointer(TebTlsSlot(m, a[0]), a[1]);
    return 1;
  });
  m.Provide("AddVectoredExceptionHandler", Stdcall(m, 2), [](Machine& m, const Args& a) -> uint64_t {
    auto& handlers = m.vectoredHandlers();
    handlers.insert(a[0] != 0 ? handlers.begin() : handlers.end(), a[1]);
    return a[1];
  });
  m.Provide("RemoveVectoredExceptionHandler", Stdcall(m, 1), [](Machine& m, const Args& a) -> uint64_t {
    auto& handlers = m.vectoredHandlers();
    const auto found = std::find(handlers.begin(), handlers.end(), a[0]);
    if (found == handlers.end()) return 0;
    handlers.erase(found);
    return 1;
  });
  m.Provide("GetCurrentProcess", 0, [](Machine&, const Args&) { return kCurrentProcess; });
  m.Provide("GetCurrentThread", 0, [](Machine&, const Args&) { return kCurrentThread; });
  m.Provide("GetCurrentProcessId", 0, [](Machine&, const Args&) -> uint64_t { return kProcessId; });
  m.Provide("GetCurrentThreadId", 0, [](Machine&, const Args&) -> uint64_t { return kThreadId; });
  m.Provide("GetTickCount", 0, [process](Machine&, const Args&) { return process->ticks++ & 0xFFFFFFFF; });
  m.Provide("GetTickCount64", 0, [process](Machine&, const Args&) { return process->ticks++; });
  m.Provide("GetSystemTimeAsFileTime", Stdcall(m, 1), [process](Machine& m, const Args& a) {
    m.Store<uint64_t>(a[0], process->ticks++);
    return 0;
  });
  m.Provide("QueryPerformanceCounter", Stdcall(m, 1), [process](Machine& m, const Args& a) {
    m.Store<uint64_t>(a[0], process->ticks++);
    return 1;
  });
  m.Provide("QueryPerformanceFrequency", Stdcall(m, 1), [](Machine& m, const Args& a) {
    m.Store<uint64_t>(a[0], 10000000);
    return 1;
  });
  m.Provide("IsDebuggerPresent", 0, [](Machine&, const Args&) { return 0; });
  m.Provide("Sleep", Stdcall(m, 1), [](Machine&, const Args&) { return 0; });
  // One thread: the locks never wait.
  for (const char* name :
       {"InitializeCriticalSection", "EnterCriticalSection", "LeaveCriticalSection", "DeleteCriticalSection"}) {
    m.Provide(name, Stdcall(m, 1), [](Machine&, const Args&) { return 0; });
  }
  m.Provide("TryEnterCriticalSection", Stdcall(m, 1), [](Machine&, const Args&) { return 1; });
  // Events, semaphores and mutexes: with one thread a wait never blocks.
  const auto handle = [process](Machine&, const Args&) { return process->nextHandle += 4; };
  for (const char* name : {"CreateEventA", "CreateEventW"}) m.Provide(name, Stdcall(m, 4), handle);
  for (const char* name : {"CreateSemaphoreA", "CreateSemaphoreW"}) m.Provide(name, Stdcall(m, 4), handle);
  // The process-wide named locks (a mutex per name): one thread always owns them.
  for (const char* name : {"CreateMutexA", "CreateMutexW"}) m.Provide(name, Stdcall(m, 3), handle);
  for (const char* name : {"SetEvent", "ResetEvent", "CloseHandle", "ReleaseMutex"}) {
    m.Provide(name, Stdcall(m, 1), [](Machine&, const Args&) { return 1; });
  }
  m.Provide("ReleaseSemaphore", Stdcall(m, 3), [](Machine&, const Args&) { return 1; });
  m.Provide("WaitForSingleObject", Stdcall(m, 2), [](Machine&, const Args&) { return 0; });
  m.Provide("GetThreadPriority", Stdcall(m, 1), [](Machine&, const Args&) { return 0; });
  // Slim reader/writer locks: with one thread an acquire never waits.
  for (const char* name : {"InitializeSRWLock", "AcquireSRWLockExclusive", "ReleaseSRWLockExclusive",
                           "AcquireSRWLockShared", "ReleaseSRWLockShared"}) {
    m.Provide(name, Stdcall(m, 1), [](Machine&, const Args&) { return 0; });
  }
  for (const char* name : {"TryAcquireSRWLockExclusive", "TryAcquireSRWLockShared"}) {
    m.Provide(name, Stdcall(m, 1), [](Machine&, const Args&) { return 1; });
  }
  m.Provide("DuplicateHandle", Stdcall(m, 7), [process](Machine& m, const Args& a) {
    m.StorePointer(a[3], process->nextHandle += 4);
    return 1;
  });
}

// VirtualAlloc: a block at the address asked for when it is free, else (address 0) the
// next one of its arena, at the allocation granularity; zero-filled. Committing or
// resetting inside a block of its own answers that address.
uint64_t Allocate(Machine& m, Process& process, const Args& a) {
  const uint64_t size = (a[1] + kPage - 1) & ~(kPage - 1);
  const uint32_t protection = ToEmulator(static_cast<uint32_t>(a[3]));
  if (a[0] != 0) {
    uint32_t current = 0;
    if (m.Protection(a[0], &current)) return (a[2] & (kMemCommit | kMemReset)) != 0 ? a[0] : 0;
    m.Map(a[0] & ~(kPage - 1), size, protection);
    process.allocations[a[0] & ~(kPage - 1)] = size;
    return a[0] & ~(kPage - 1);
  }
  const uint64_t at = process.nextVirtual;
  if (size == 0 || at + size > kVirtualBase + kVirtualSize) {
    SetLastErrorValue(m, kErrorNotEnoughMemory);
    return 0;
  }
  process.nextVirtual = (at + size + kAllocationGranularity - 1) & ~(kAllocationGranularity - 1);
  m.Map(at, size, protection);
  process.allocations[at] = size;
  return at;
}

void ProvideMemory(Machine& m, const std::shared_ptr<Process>& process) {
  m.Provide("VirtualAlloc", Stdcall(m, 4),
            [process](Machine& m, const Args& a) { return Allocate(m, *process, a); });
  m.Provide("VirtualFree", Stdcall(m, 3), [process](Machine& m, const Args& a) -> uint64_t {
    const auto block = process->allocations.find(a[0]);
    if (block == process->allocations.end() || a[2] != kMemRelease) return 0;
    m.Unmap(block->first, block->second);
    process->allocations.erase(block);
    return 1;
  });
  m.Provide("VirtualProtect", Stdcall(m, 4), [](Machine& m, const Args& a) -> uint64_t {
    const uint64_t address = a[0];
    const uint64_t size = a[1];
    uint32_t old = 0;
    const uint64_t begin = address & ~(kPage - 1);
    const uint64_t end = (address + size + kPage - 1) & ~(kPage - 1);
    for (uint64_t page = begin; page < end; page += kPage) {
      uint32_t protection = 0;
      if (!m.Protection(page, &protection) || a[3] == 0) {
        SetLastErrorValue(m, kErrorInvalidAddress);
        return 0;
      }
      if (page == begin) old = ToWindows(protection);
    }
    m.Protect(begin, end - begin, ToEmulator(static_cast<uint32_t>(a[2])));
    m.Store<uint32_t>(a[3], old);
    return 1;
  });
  m.Provide("VirtualQuery", Stdcall(m, 3), [process](Machine& m, const Args& a) -> uint64_t {
    if (a[2] < (m.arch() == Arch::X86 ? 28u : 48u)) return 0;
    return QueryMemory(m, *process, a[0], a[1]);
  });
  m.Provide("FlushInstructionCache", Stdcall(m, 3), [](Machine&, const Args&) { return 1; });
  // Reads of the own process: every page readable, or nothing read.
  m.Provide("ReadProcessMemory", Stdcall(m, 5), [](Machine& m, const Args& a) -> uint64_t {
    const uint64_t begin = a[1] & ~(kPage - 1);
    for (uint64_t page = begin; page < a[1] + a[3]; page += kPage) {
      uint32_t protection = 0;
      if (!m.Protection(page, &protection) || (protection & kRead) == 0) {
        SetLastErrorValue(m, kErrorPartialCopy);
        return 0;
      }
    }
    m.Write(a[2], m.Read(a[1], a[3]));
    if (a[4] != 0) m.StorePointer(a[4], a[3]);
    return 1;
  });
}

// NtQuerySystemInformation (SystemProcessInformation, 5): one process record, this
// process with its one thread, laid out as the architecture's Windows lays it out:
// {next, thread count, ..., process id; then per thread ..., client id {process, thread}}.
void ProvideSystemQuery(Machine& m) {
  m.Provide("NtQuerySystemInformation", Stdcall(m, 4), [](Machine& m, const Args& a) -> uint64_t {
    constexpr uint64_t kProcessInformation = 5;
    constexpr uint32_t kNotImplemented = 0xC0000002, kLengthMismatch = 0xC0000004;
    const bool x86 = m.arch() == Arch::X86;
    const uint32_t head = x86 ? 0xB8 : 0x100, processAt = x86 ? 0x44 : 0x50;
    const uint32_t record = x86 ? 0x40 : 0x50, ownerAt = x86 ? 0x20 : 0x28, threadAt = x86 ? 0x24 : 0x30;
    if (a[0] != kProcessInformation) return kNotImplemented;
    const uint32_t length = head + record;
    if (a[3] != 0) m.Store<uint32_t>(a[3], length);
    if (a[2] < length) return kLengthMismatch;
    m.Write(a[1], std::vector<uint8_t>(length, 0));
    m.Store<uint32_t>(a[1] + 4, 1);
    m.StorePointer(a[1] + processAt, kProcessId);
    m.StorePointer(a[1] + head + ownerAt, kProcessId);
    m.StorePointer(a[1] + head + threadAt, kThreadId);
    return 0;
  });
}

// The main module is the host image; ntdll is loaded (its system query answers); no
// other module is loaded unless a test says so.
void ProvideModules(Machine& m) {
  const auto handle = [](Machine& m, uint64_t name, bool wide) -> uint64_t {
    if (name == 0) return kHostBase;
    const std::u16string wideText = wide ? m.ReadWide(name) : u"";
    const std::string text = wide ? std::string(wideText.begin(), wideText.end()) : m.ReadString(name);
    return text == "ntdll.dll" ? kNtdll : 0;
  };
  m.Provide("GetModuleHandleA", Stdcall(m, 1), [handle](Machine& m, const Args& a) { return handle(m, a[0], false); });
  m.Provide("GetModuleHandleW", Stdcall(m, 1), [handle](Machine& m, const Args& a) { return handle(m, a[0], true); });
  m.Provide("GetProcAddress", Stdcall(m, 2), [](Machine& m, const Args& a) -> uint64_t {
    return a[0] == kNtdll && m.ReadString(a[1]) == "NtQuerySystemInformation" ? m.Thunk("NtQuerySystemInformation")
                                                                              : 0;
  });
  ProvideSystemQuery(m);
}

// Settings files that do not exist: every key reads as its default.
void ProvideSettings(Machine& m) {
  for (const char* name : {"GetFileAttributesA", "GetFileAttributesW"}) {
    m.Provide(name, Stdcall(m, 1), [](Machine&, const Args&) -> uint64_t { return 0xFFFFFFFF; });
  }
  for (const char* name : {"CreateFileA", "CreateFileW"}) {  // INVALID_HANDLE_VALUE: no such file
    m.Provide(name, Stdcall(m, 7), [](Machine&, const Args&) -> uint64_t { return 0xFFFFFFFF; });
  }
  for (const char* name : {"GetFileAttributesExA", "GetFileAttributesExW"}) {
    m.Provide(name, Stdcall(m, 3), [](Machine&, const Args&) -> uint64_t { return 0; });
  }
  for (const char* name : {"GetPrivateProfileIntA", "GetPrivateProfileIntW"}) {
    m.Provide(name, Stdcall(m, 4), [](Machine&, const Args& a) { return a[2] & 0xFFFFFFFF; });
  }
  m.Provide("GetPrivateProfileStringW", Stdcall(m, 6), [](Machine& m, const Args& a) -> uint64_t {
    std::u16string text = a[2] != 0 ? m.ReadWide(a[2]) : u"";
    const uint64_t capacity = a[4];
    if (capacity == 0) return 0;
    if (text.size() >= capacity) text.resize(capacity - 1);
    m.Write(a[3], text.c_str(), 2 * (text.size() + 1));
    return text.size();
  });
  m.Provide("GetPrivateProfileStringA", Stdcall(m, 6), [](Machine& m, const Args& a) -> uint64_t {
    std::string text = a[2] != 0 ? m.ReadString(a[2]) : "";
    const uint64_t capacity = a[4];
    if (capacity == 0) return 0;
    if (text.size() >= capacity) text.resize(capacity - 1);
    m.Write(a[3], text.c_str(), text.size() + 1);
    return text.size();
  });
}

void ProvideHeap(Machine& m) {
  // A block keeps its size in the 16 bytes before it, for realloc.
  const auto allocate = [](Machine& m, uint64_t n) {
    const uint64_t block = m.Alloc(n + 16) + 16;
    m.Store<uint64_t>(block - 16, n);
    return block;
  };
  m.Provide("malloc", 0, [allocate](Machine& m, const Args& a) { return allocate(m, a[0]); });
  m.Provide("calloc", 0, [allocate](Machine& m, const Args& a) { return allocate(m, a[0] * a[1]); });
  m.Provide("realloc", 0, [allocate](Machine& m, const Args& a) -> uint64_t {
    const uint64_t block = allocate(m, a[1]);
    if (a[0] != 0) m.Write(block, m.Read(a[0], std::min(a[1], m.Load<uint64_t>(a[0] - 16))));
    return block;
  });
  m.Provide("free", 0, [](Machine&, const Args&) { return 0; });
}

void ProvideMemoryFunctions(Machine& m) {
  m.Provide("memcpy", 0, [](Machine& m, const Args& a) -> uint64_t {
    if (!Accessible(m, a[1], a[2], kRead, "memcpy") || !Accessible(m, a[0], a[2], UC_PROT_WRITE, "memcpy")) return 0;
    if (a[2] != 0) m.Write(a[0], m.Read(a[1], a[2]));
    return a[0];
  });
  m.Provide("memmove", 0, [](Machine& m, const Args& a) -> uint64_t {
    if (!Accessible(m, a[1], a[2], kRead, "memmove") || !Accessible(m, a[0], a[2], UC_PROT_WRITE, "memmove")) return 0;
    if (a[2] != 0) m.Write(a[0], m.Read(a[1], a[2]));
    return a[0];
  });
  m.Provide("memset", 0, [](Machine& m, const Args& a) -> uint64_t {
    if (!Accessible(m, a[0], a[2], UC_PROT_WRITE, "memset")) return 0;
    if (a[2] != 0) m.Write(a[0], std::vector<uint8_t>(a[2], static_cast<uint8_t>(a[1])));
    return a[0];
  });
  m.Provide("memcmp", 0, [](Machine& m, const Args& a) -> uint64_t {
    if (!Accessible(m, a[0], a[2], kRead, "memcmp") || !Accessible(m, a[1], a[2], kRead, "memcmp")) return 0;
    const std::vector<uint8_t> left = m.Read(a[0], a[2]);
    const std::vector<uint8_t> right = m.Read(a[1], a[2]);
    for (size_t i = 0; i < left.size(); ++i) {
      if (left[i] != right[i]) return left[i] < right[i] ? ~uint64_t{0} : 1;
    }
    return 0;
  });
}

// Wide characters are 16 bits in the program.
int Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; }

int CompareWide(const std::u16string& left, const std::u16string& right, bool foldCase) {
  for (size_t i = 0;; ++i) {
    const int l = i < left.size() ? (foldCase ? Fold(left[i]) : left[i]) : 0;
    const int r = i < right.size() ? (foldCase ? Fold(right[i]) : right[i]) : 0;
    if (l != r || l == 0) return l - r;
  }
}

uint64_t Signed(Machine& m, int value) {
  return m.arch() == Arch::X86 ? static_cast<uint32_t>(value) : static_cast<uint64_t>(static_cast<int64_t>(value));
}

int Digit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'z') return c - u'a' + 10;
  if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
  return 99;
}

bool IsWideSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// wcstoul: blanks, a sign, "0x" for base 16 (or base 0), digits; ULONG_MAX (32 bits on
// Windows) with ERANGE on overflow; the end pointer at the text when no digit was read.
uint64_t WideToUnsigned(Machine& m, const Args& a, uint64_t errnoCell) {
  const uint64_t text = a[0];
  const std::u16string s = m.ReadWide(text);
  int base = static_cast<int>(a[2]);
  size_t i = 0;
  while (i < s.size() && IsWideSpace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
  const bool prefix = i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X');
  if ((base == 0 || base == 16) && prefix && i + 2 < s.size() && Digit(s[i + 2]) < 16) {
    i += 2;
    base = 16;
  } else if (base == 0) {
    base = i < s.size() && s[i] == u'0' ? 8 : 10;
  }
  const size_t first = i;
  uint64_t value = 0;
  bool overflow = false;
  for (; i < s.size() && Digit(s[i]) < base; ++i) {
    value = value * base + Digit(s[i]);
    if (value > 0xFFFFFFFFull) overflow = true;
  }
  if (a[1] != 0) m.StorePointer(a[1], i == first ? text : text + 2 * i);
  if (overflow) {
    m.Store<uint32_t>(errnoCell, 34);  // ERANGE
    return 0xFFFFFFFF;
  }
  return (negative ? 0 - value : value) & 0xFFFFFFFF;
}

// atof answers in ST0 (x86) or XMM0 (x64), which a native stand-in cannot set: emulated
// code calls a native parse that leaves the double in memory, then loads it.
void ProvideAtof(Machine& m) {
  const uint64_t value = m.Alloc(8);
  m.Provide("vesk_harness_parse_double", 0, [value](Machine& m, const Args& a) -> uint64_t {
    m.Store<double>(value, std::strtod(m.ReadString(a[0]).c_str(), nullptr));
    return 0;
  });
  const uint64_t parse = m.Thunk("vesk_harness_parse_double");
  std::vector<uint8_t> code;
  const auto u32 = [&code](uint64_t v) {
    for (int i = 0; i < 4; ++i) code.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  if (m.arch() == Arch::X86) {
    code = {0xFF, 0x74, 0x24, 0x04, 0xB8};  // push dword [esp+4]; mov eax, parse
    u32(parse);
    code.insert(code.end(), {0xFF, 0xD0, 0x83, 0xC4, 0x04, 0xDD, 0x05});  // call eax; add esp, 4; fld qword [value]
    u32(value);
    code.push_back(0xC3);  // ret
  } else {
    code = {0x48, 0x83, 0xEC, 0x28, 0xB8};  // sub rsp, 40; mov eax, parse
    u32(parse);
    code.insert(code.end(), {0xFF, 0xD0, 0x48, 0x83, 0xC4, 0x28, 0xF2, 0x0F, 0x10, 0x04, 0x25});  // call rax; add rsp, 40;
    u32(value);                                                                                   // movsd xmm0, [value]
    code.push_back(0xC3);  // ret
  }
  m.ProvideCode("atof", code);
}

// The "C" locale, the only one: its number formatting, which printf asks for
// (decimal_point ".", thousands_sep and grouping empty, the other fields null).
void ProvideLocale(Machine& m) {
  const uint64_t pointer = m.arch() == Arch::X86 ? 4 : 8;
  const uint64_t conventions = m.Alloc(32 * pointer);
  m.StorePointer(conventions, m.PutString("."));
  m.StorePointer(conventions + pointer, m.PutString(""));
  m.StorePointer(conventions + 2 * pointer, m.PutString(""));
  m.Provide("localeconv", 0, [conventions](Machine&, const Args&) { return conventions; });
  const uint64_t name = m.PutString("C");
  m.Provide("setlocale", 0, [name](Machine&, const Args&) { return name; });
  // Single-byte characters: no lead bytes, code page 0 (the "C" locale), one byte each.
  m.Provide("IsDBCSLeadByteEx", Stdcall(m, 2), [](Machine&, const Args&) { return 0; });
  m.Provide("___lc_codepage_func", 0, [](Machine&, const Args&) { return 0; });
  m.Provide("___mb_cur_max_func", 0, [](Machine&, const Args&) { return 1; });
}

void ProvideStrings(Machine& m, const std::shared_ptr<Process>& process) {
  m.Provide("strlen", 0, [](Machine& m, const Args& a) -> uint64_t { return m.ReadString(a[0]).size(); });
  m.Provide("strchr", 0, [](Machine& m, const Args& a) -> uint64_t {
    const std::string text = m.ReadString(a[0]);
    const auto c = static_cast<char>(a[1]);
    if (c == 0) return a[0] + text.size();
    const size_t at = text.find(c);
    return at == std::string::npos ? 0 : a[0] + at;
  });
  m.Provide("wcslen", 0, [](Machine& m, const Args& a) -> uint64_t { return m.ReadWide(a[0]).size(); });
  m.Provide("strcmp", 0, [](Machine& m, const Args& a) {
    const int order = m.ReadString(a[0]).compare(m.ReadString(a[1]));
    return Signed(m, order < 0 ? -1 : (order > 0 ? 1 : 0));
  });
  m.Provide("wcscmp", 0, [](Machine& m, const Args& a) {
    return Signed(m, CompareWide(m.ReadWide(a[0]), m.ReadWide(a[1]), false));
  });
  m.Provide("_wcsicmp", 0,
            [](Machine& m, const Args& a) { return Signed(m, CompareWide(m.ReadWide(a[0]), m.ReadWide(a[1]), true)); });
  m.Provide("wcsncpy", 0, [](Machine& m, const Args& a) -> uint64_t {
    std::u16string text = m.ReadWide(a[1]);
    if (text.size() > a[2]) text.resize(a[2]);
    text.resize(a[2], u'\0');  // padded with zeros up to the count
    m.Write(a[0], text.data(), 2 * text.size());
    return a[0];
  });
  m.Provide("wcsrchr", 0, [](Machine& m, const Args& a) -> uint64_t {
    const std::u16string text = m.ReadWide(a[0]);
    const auto c = static_cast<char16_t>(a[1]);
    if (c == 0) return a[0] + 2 * text.size();
    const size_t at = text.rfind(c);
    return at == std::u16string::npos ? 0 : a[0] + 2 * at;
  });
  m.Provide("wcstoul", 0, [process](Machine& m, const Args& a) { return WideToUnsigned(m, a, process->errnoCell); });
  m.Provide("_errno", 0, [process](Machine&, const Args&) { return process->errnoCell; });
  ProvideAtof(m);
  ProvideLocale(m);
}

// The C runtime's start-up calls back into the program: its table walker is emulated
// code. cdecl void _initterm(void (**begin)(), void (**end)()), calling each non-null entry.
const std::vector<uint8_t> kInittermX86 = {0x56, 0x57,              // push esi; push edi
                                           0x8B, 0x74, 0x24, 0x0C,  // mov esi, [esp+12]
                                           0x8B, 0x7C, 0x24, 0x10,  // mov edi, [esp+16]
                                           0x39, 0xFE,              // loop: cmp esi, edi
                                           0x73, 0x0D,              // jae done
                                           0x8B, 0x06,              // mov eax, [esi]
                                           0x85, 0xC0,              // test eax, eax
                                           0x74, 0x02,              // jz next
                                           0xFF, 0xD0,              // call eax
                                           0x83, 0xC6, 0x04,        // next: add esi, 4
                                           0xEB, 0xEF,              // jmp loop
                                           0x5F, 0x5E, 0xC3};       // done: pop edi; pop esi; ret
const std::vector<uint8_t> kInittermX64 = {0x56, 0x57,              // push rsi; push rdi
                                           0x48, 0x83, 0xEC, 0x28,  // sub rsp, 40 (home area, 16-byte alignment)
                                           0x48, 0x89, 0xCE,        // mov rsi, rcx
                                           0x48, 0x89, 0xD7,        // mov rdi, rdx
                                           0x48, 0x39, 0xFE,        // loop: cmp rsi, rdi
                                           0x73, 0x10,              // jae done
                                           0x48, 0x8B, 0x06,        // mov rax, [rsi]
                                           0x48, 0x85, 0xC0,        // test rax, rax
                                           0x74, 0x02,              // jz next
                                           0xFF, 0xD0,              // call rax
                                           0x48, 0x83, 0xC6, 0x08,  // next: add rsi, 8
                                           0xEB, 0xEB,              // jmp loop
                                           0x48, 0x83, 0xC4, 0x28,  // done: add rsp, 40
                                           0x5F, 0x5E, 0xC3};       // pop rdi; pop rsi; ret

void ProvideRuntime(Machine& m, const std::shared_ptr<Process>& process) {
  process->errnoCell = m.Alloc(4);
  m.ProvideCode("_initterm", m.arch() == Arch::X86 ? kInittermX86 : kInittermX64);
  for (const char* name : {"_lock", "_unlock"}) m.Provide(name, 0, [](Machine&, const Args&) { return 0; });
  for (const char* name : {"abort", "_amsg_exit", "exit"}) {
    m.Provide(name, 0, [name](Machine& m, const Args&) {
      m.StopWith(std::string("the program called ") + name);
      return 0;
    });
  }
}

// x86 RtlUnwind (TargetFrame, TargetIp, ExceptionRecord, ReturnValue), stdcall: with
// the record marked unwinding, calls the handler of every registration above the
// target frame and unlinks it, then returns (the caller goes on by itself).
const std::vector<uint8_t> kRtlUnwindX86 = {
    0x53, 0x56, 0x57,                          // push ebx; push esi; push edi
    0x8B, 0x74, 0x24, 0x10,                    // mov esi, [esp+16]: target frame
    0x8B, 0x7C, 0x24, 0x18,                    // mov edi, [esp+24]: exception record
    0x85, 0xFF, 0x74, 0x04,                    // test edi, edi; jz walk
    0x83, 0x4F, 0x04, 0x02,                    // or dword [edi+4], 2 (EXCEPTION_UNWINDING)
    0x64, 0x8B, 0x1D, 0x00, 0x00, 0x00, 0x00,  // walk: mov ebx, fs:[0]
    0x39, 0xF3, 0x74, 0x20,                    // cmp ebx, esi; je done
    0x83, 0xFB, 0xFF, 0x74, 0x1B,              // cmp ebx, -1; je done
    0x85, 0xFF, 0x74, 0x0C,                    // test edi, edi; jz unlink
    0x6A, 0x00, 0x6A, 0x00, 0x53, 0x57,        // push 0; push 0; push ebx; push edi
    0xFF, 0x53, 0x04,                          // call [ebx+4]
    0x83, 0xC4, 0x10,                          // add esp, 16
    0x8B, 0x1B,                                // unlink: mov ebx, [ebx]
    0x64, 0x89, 0x1D, 0x00, 0x00, 0x00, 0x00,  // mov fs:[0], ebx
    0xEB, 0xD5,                                // jmp walk
    0x5F, 0x5E, 0x5B,                          // done: pop edi; pop esi; pop ebx
    0xC2, 0x10, 0x00};                         // ret 16

void ProvideUnwind(Machine& m) {
  if (m.arch() == Arch::X86) m.ProvideCode("RtlUnwind", kRtlUnwindX86);
}

}  // namespace

void ProvideWindows(Machine& m) {
  const auto process = std::make_shared<Process>();
  ProvideThread(m, process);
  ProvideMemory(m, process);
  ProvideModules(m);
  ProvideSettings(m);
  ProvideHeap(m);
  ProvideMemoryFunctions(m);
  ProvideStrings(m, process);
  ProvideRuntime(m, process);
  ProvideUnwind(m);
}

}  // namespace emu
