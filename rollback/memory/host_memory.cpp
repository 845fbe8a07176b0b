/*
 * Wraps the shared guarded-memory and code-patching helpers for this plug-in and keeps two host
 * bases in atomics: the one stored at start-up and the takeover's own copy. The range tests, peeks
 * and streaming calls read the matching base on each call, so they work from a base of 0 until its
 * setter has run. Streaming builds a StreamWrapper on the stack, finds the object's read or write
 * method through its method table, and runs the whole sequence inside GuardedRun, so any fault
 * comes back as false.
 */
#include "rollback/memory/host_memory.h"

#include <windows.h>

#include <atomic>

#include "common/memory/guarded.h"
#include "common/host/host_address.h"
#include "common/host/host_game.h"
#include "common/memory/memory_region.h"
#include "common/code/x86_code.h"

namespace vesk::rollback {
namespace {

// InAddressList: values from here on may be objects whose class identity is checked.
constexpr uint32_t kIdentityFloor = 0x2200000;
// ClassAliasKey accepts a locator word only when it lies strictly between base + game::kDataBegin
// and base + this offset.
constexpr uint32_t kIdentityTableEnd = 0x2094000;
// Bit 28, ORed into the host offset of an accepted locator word, marks the result as an identity
// key rather than a plain value.
constexpr uint32_t kIdentityTag = 0x10000000;
// Host stream-finish function, fastcall (wrapper in ECX, 0 in EDX).
constexpr uint32_t GameStreamFinish = 0x59EBC0;

// Each host-relative helper here adds its offsets to one of these two bases.
std::atomic<uintptr_t> g_hostBase{0};
std::atomic<uintptr_t> g_takeoverBase{0};

// Half-open range: base + kCodeBegin is inside, base + kCodeEnd is not.
bool InCodeOf(uintptr_t base, uintptr_t address) {
  return address >= base + game::kCodeBegin && address < base + game::kCodeEnd;
}

// Method table slots as used here: offset 0 reads, offset 4 writes, offset 8 finishes. The finish
// method runs only when its pointer lies in the host's code, and never for the object equal to a
// non-zero skipFinish; a skipFinish of 0 skips nothing.
bool StreamIn(uintptr_t base, uint32_t object, uint32_t methodTable, uint32_t stream, uint32_t skipFinish) {
  auto body = [&] {
    // The host method receives this wrapper's address, and the wrapper lives until the lambda
    // returns.
    StreamWrapper wrapper{stream, kStreamWrapperFlags};
    const uintptr_t read = HostPointer(PeekU32(methodTable));
    HostFunction<HostCdecl2>(read)(object, reinterpret_cast<uintptr_t>(&wrapper));
    const uintptr_t finish = HostPointer(PeekU32(methodTable + 8));
    if (InCodeOf(base, finish) && !(skipFinish != 0 && object == skipFinish))
      HostFunction<HostCdecl1>(finish)(object);
  };
  return GuardedRun(body);
}

// Unlike StreamIn, the finishing call is the host's fixed function at base + GameStreamFinish,
// given the wrapper's address and 0 rather than the object.
bool StreamOut(uintptr_t base, uint32_t object, uint32_t methodTable, uint32_t stream) {
  auto body = [&] {
    StreamWrapper wrapper{stream, kStreamWrapperFlags};
    const uintptr_t write = HostPointer(PeekU32(methodTable + 4));
    HostFunction<HostCdecl2>(write)(object, reinterpret_cast<uintptr_t>(&wrapper));
    HostFunction<HostFastcall2>(base + GameStreamFinish)(reinterpret_cast<uintptr_t>(&wrapper), 0);
  };
  return GuardedRun(body);
}

}  // namespace

void SetHostBase(uintptr_t base) { g_hostBase.store(base); }
uintptr_t GetHostBase() { return g_hostBase.load(); }
void SetTakeoverHostBase(uintptr_t base) { g_takeoverBase.store(base); }
uintptr_t TakeoverHostBase() { return g_takeoverBase.load(); }

bool SafeRead(void* destination, uintptr_t source, size_t n) { return GuardedRead(destination, source, n); }

uint32_t PeekU32(uintptr_t address) { return GuardedLoadU32(address); }

uint32_t PeekHostU32(uint32_t offset) { return PeekU32(GetHostBase() + offset); }

// A fault leaves value at 0, so 0 comes back both for a real zero byte and for a failed read.
uint8_t PeekHostU8(uint32_t offset) {
  uint8_t value = 0;
  SafeRead(&value, GetHostBase() + offset, 1);
  return value;
}

uintptr_t CallTarget(uintptr_t base, uint32_t offset) { return ReadCallTarget(base + offset); }

bool IsForeignModuleCode(uintptr_t base, uintptr_t address) {
  return vesk::IsForeignModuleCode(base, ImageSize(base), address);
}

bool RedirectCall(uintptr_t base, uint32_t siteOffset, uint32_t expectedOffset, uintptr_t newTarget,
                  uintptr_t* previousTarget) {
  return RedirectCallSite(base, ImageSize(base), base + siteOffset, base + expectedOffset, newTarget,
                          previousTarget);
}

bool InstallDetour(uintptr_t site, const uint8_t* expected, size_t n, uintptr_t body, uintptr_t* continuation) {
  return vesk::InstallDetour(site, expected, n, body, continuation);
}

// Offsets below kIdentityFloor return 0 without any read. Example: for classOffset 0x2300000 the
// word at base + 0x22FFFFC is read; a word of base + 0x2000000, if above base + kDataBegin, yields
// 0x2000000 | 0x10000000 = 0x12000000.
uint32_t ClassAliasKey(uint32_t classOffset) {
  if (classOffset < kIdentityFloor) return 0;
  const uintptr_t base = GetHostBase();
  uint32_t word = 0;
  // A faulting read leaves word at 0, which fails the range test below and gives 0.
  SafeRead(&word, base + classOffset - 4, sizeof word);
  if (word <= base + game::kDataBegin || word >= base + kIdentityTableEnd) return 0;
  return static_cast<uint32_t>(word - base) | kIdentityTag;
}

// The alias key is computed once, before the loop; a key of 0 is never compared, so only direct
// equality can match then.
bool InAddressList(const uint32_t* list, size_t count, uint32_t value) {
  if (list == nullptr || count == 0) return false;
  const uint32_t identity = ClassAliasKey(value);
  for (size_t i = 0; i < count; ++i) {
    if (list[i] == value || (identity != 0 && list[i] == identity)) return true;
  }
  return false;
}

bool InHostCode(uintptr_t address) { return InCodeOf(GetHostBase(), address); }

bool TakeoverInHostCode(uintptr_t address) { return InCodeOf(TakeoverHostBase(), address); }

bool InHostDataRange(uintptr_t address) {
  const uintptr_t base = GetHostBase();
  return address >= base + game::kDataBegin && address < base + kHostDataEnd;
}

// Only a null table is rejected; the caller must keep index inside the table.
bool SwapTableSlot(uint32_t* table, size_t index, uint32_t value, uint32_t* old) {
  if (table == nullptr) return false;
  return SwapSlotU32(table + index, value, old);
}

bool ObjectStreamIn(uint32_t object, uint32_t methodTable, uint32_t stream) {
  return StreamIn(GetHostBase(), object, methodTable, stream, 0);
}

bool ObjectStreamOut(uint32_t object, uint32_t methodTable, uint32_t stream) {
  return StreamOut(GetHostBase(), object, methodTable, stream);
}

// returningObject becomes StreamIn's skipFinish.
bool TakeoverObjectStreamIn(uint32_t object, uint32_t methodTable, uint32_t stream, uint32_t returningObject) {
  return StreamIn(TakeoverHostBase(), object, methodTable, stream, returningObject);
}

bool TakeoverObjectStreamOut(uint32_t object, uint32_t methodTable, uint32_t stream) {
  return StreamOut(TakeoverHostBase(), object, methodTable, stream);
}

}  // namespace vesk::rollback
