/*
 * Low-level x86 code edits on host memory: rel32 encoding and decoding, E8/E9 target reads, tests
 * of addresses outside the host image, and code writes. A code write goes either through one
 * 8-byte compare-exchange inside a single cache line or through ApplyChangesSuspended, which holds
 * the other threads. The slot helpers make a 4-byte or pointer-sized word writable through
 * SlotUnlock, which puts the old protection back when it ends.
 */
#include "common/code/x86_code.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "common/code/code_patch.h"
#include "common/memory/guarded.h"
#include "common/memory/memory_region.h"

namespace vesk {
namespace {

// A 4-byte protection change around a slot; restores the old protection when it ends.
class SlotUnlock {
 public:
  SlotUnlock(void* slot, size_t size) : slot_(slot), size_(size) {
    ok_ = VirtualProtect(slot_, size_, PAGE_READWRITE, &old_) != 0;
  }
  ~SlotUnlock() { Restore(); }
  // Puts the old protection back once; true when it was put back.
  bool Restore() {
    // Clearing ok_ first makes the destructor's call do nothing after an explicit Restore.
    if (!ok_) return false;
    ok_ = false;
    DWORD unused = 0;
    return VirtualProtect(slot_, size_, old_, &unused) != 0;
  }
  SlotUnlock(const SlotUnlock&) = delete;
  SlotUnlock& operator=(const SlotUnlock&) = delete;
  bool Ok() const { return ok_; }

 private:
  void* slot_;
  size_t size_;
  DWORD old_ = 0;
  bool ok_ = false;
};

uintptr_t ReadRel32Target(uintptr_t site, uint8_t opcode) {
  uint8_t bytes[kRel32Size];
  // 0 stands for no such instruction: unreadable bytes or a different opcode.
  if (!GuardedRead(bytes, site, sizeof bytes) || bytes[0] != opcode) return 0;
  return DecodeRel32Target(site, bytes);
}

// The region of an address that is not 0 and lies outside [hostBase, hostBase +
// hostSize); false when it lies inside or VirtualQuery fills less than the record.
bool QueryOutsideHost(uintptr_t hostBase, uint32_t hostSize, uintptr_t address, MEMORY_BASIC_INFORMATION* info) {
  if (address == 0) return false;
  // Written as a difference, so an image that ends at the top of the address space cannot overflow
  // the test.
  if (address >= hostBase && address - hostBase < hostSize) return false;
  return VirtualQuery(reinterpret_cast<const void*>(address), info, sizeof *info) == sizeof *info;
}

}  // namespace

void AppendBytes(std::vector<uint8_t>& out, std::initializer_list<uint8_t> bytes) {
  // One byte at a time: gcc 12's bounds check misreads a range insert of a short list.
  for (uint8_t byte : bytes) out.push_back(byte);
}

bool Rel32For(uintptr_t site, uintptr_t target, int32_t* rel32) {
#if defined(__i386__)
  // A 32-bit processor adds the displacement modulo 2^32: every target is in reach.
  *rel32 = static_cast<int32_t>(target - (site + kRel32Size));
  return true;
#else
  // The distance is taken in 64 bits and refused beyond the int32 range; site 0x1000 and target
  // 0x1005 give rel32 0.
  const auto distance = static_cast<int64_t>(target) - static_cast<int64_t>(site + kRel32Size);
  if (distance < INT32_MIN || distance > INT32_MAX) return false;
  *rel32 = static_cast<int32_t>(distance);
  return true;
#endif
}

bool EncodeRel32(uint8_t opcode, uintptr_t site, uintptr_t target, uint8_t out[kRel32Size]) {
  int32_t rel32 = 0;
  if (!Rel32For(site, target, &rel32)) return false;
  out[0] = opcode;
  std::memcpy(out + 1, &rel32, sizeof rel32);
  return true;
}

uintptr_t DecodeRel32Target(uintptr_t site, const uint8_t bytes[kRel32Size]) {
  int32_t rel32 = 0;
  std::memcpy(&rel32, bytes + 1, sizeof rel32);
  const uintptr_t next = site + kRel32Size;
#if defined(__x86_64__)
  return next + static_cast<uintptr_t>(static_cast<int64_t>(rel32));
#else
  // Host code wraps in 32 bits.
  return next + static_cast<uint32_t>(rel32);
#endif
}

bool BuildJumpPatch(uintptr_t site, uintptr_t target, size_t n, uint8_t* out) {
  if (n < kRel32Size || n > kMaxDetourLength) return false;
  if (!EncodeRel32(kOpJump, site, target, out)) return false;
  // The bytes past the 5-byte jump become NOPs, so a patch of n = 7 is E9 rel32 90 90.
  std::memset(out + kRel32Size, kOpNop, n - kRel32Size);
  return true;
}

uintptr_t ReadCallTarget(uintptr_t site) { return ReadRel32Target(site, kOpCall); }

uintptr_t ReadJumpTarget(uintptr_t site) { return ReadRel32Target(site, kOpJump); }

bool IsForeignModuleCode(uintptr_t hostBase, uint32_t hostSize, uintptr_t address) {
  MEMORY_BASIC_INFORMATION info{};
  if (!QueryOutsideHost(hostBase, hostSize, address, &info)) return false;
  // Only mapped images count here, unlike IsCommittedCodeOutside, which accepts committed memory
  // of any type.
  return info.State == MEM_COMMIT && info.Type == MEM_IMAGE && ExecutableProtection(info.Protect);
}

bool IsCommittedCodeOutside(uintptr_t hostBase, uint32_t hostSize, uintptr_t address) {
  MEMORY_BASIC_INFORMATION info{};
  if (!QueryOutsideHost(hostBase, hostSize, address, &info)) return false;
  // Guard and no-access pages are excluded before the executable test.
  return info.State == MEM_COMMIT && (info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) == 0 &&
         ExecutableProtection(info.Protect);
}

bool ExchangeRel32Target(uintptr_t site, uint8_t opcode, uintptr_t expectedTarget, uintptr_t newTarget,
                         bool* exchanged) {
  if (exchanged != nullptr) *exchanged = false;
  int32_t expectedRel = 0;
  int32_t newRel = 0;
  // Both displacements are worked out before anything is touched, so a target out of reach fails
  // with the site unchanged.
  if (!Rel32For(site, expectedTarget, &expectedRel) || !Rel32For(site, newTarget, &newRel)) return false;
  uint8_t first = 0;
  // The opcode byte is checked but not exchanged; only the 4-byte operand at site + 1 takes part.
  if (!GuardedRead(&first, site, 1) || first != opcode) return false;
  DWORD old = 0;
  if (!VirtualProtect(reinterpret_cast<void*>(site), kRel32Size, PAGE_EXECUTE_READWRITE, &old)) return false;
  // lock cmpxchg is atomic on x86 also when the operand is not aligned.
  auto* operand = reinterpret_cast<int32_t*>(site + 1);
  const bool done =
      __atomic_compare_exchange_n(operand, &expectedRel, newRel, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  DWORD unused = 0;
  VirtualProtect(reinterpret_cast<void*>(site), kRel32Size, old, &unused);
  FlushInstructionCache(GetCurrentProcess(), reinterpret_cast<void*>(site), kRel32Size);
  // True whenever the exchange was attempted; *exchanged tells whether the operand still held
  // expectedTarget's displacement.
  if (exchanged != nullptr) *exchanged = done;
  return true;
}

bool RedirectCallSite(uintptr_t hostBase, uint32_t hostSize, uintptr_t site, uintptr_t expectedTarget,
                      uintptr_t newTarget, uintptr_t* previous) {
  const uintptr_t current = ReadCallTarget(site);
  // A site that already leads to expectedTarget is taken as it is. Any other target is accepted
  // only when it is another module's image code and previous can keep it; a target of 0 never
  // passes.
  if (current == 0 || current != expectedTarget) {
    // Chaining behind another module's redirect needs a place to keep its target.
    if (previous == nullptr || !IsForeignModuleCode(hostBase, hostSize, current)) return false;
  }
  int32_t currentRel = 0;
  int32_t rel32 = 0;
  if (!Rel32For(site, current, &currentRel) || !Rel32For(site, newTarget, &rel32)) return false;
  // previous is written before the rel32, so it holds the chained target by the time the new one
  // can run.
  if (previous != nullptr) *previous = current;
  return WriteRel32(site, currentRel, rel32);
}

bool WriteRel32(uintptr_t site, int32_t currentRel, int32_t newRel) {
  const uintptr_t operand = site + 1;
  // An operand that crosses a cache line cannot be stored in one untorn access, so it goes through
  // the thread-suspending transaction, which also checks that the old displacement still stands.
  if (StraddlesCacheLine(operand, sizeof newRel)) {
    uint8_t before[sizeof currentRel];
    uint8_t after[sizeof newRel];
    std::memcpy(before, &currentRel, sizeof before);
    std::memcpy(after, &newRel, sizeof after);
    const ByteChange change{operand, before, after, sizeof after};
    return ApplyChangesSuspended({&change, 1}).applied;
  }
  DWORD old = 0;
  if (!VirtualProtect(reinterpret_cast<void*>(site), kRel32Size, PAGE_EXECUTE_READWRITE, &old)) return false;
  const bool written = GuardedStoreU32(operand, static_cast<uint32_t>(newRel));
  DWORD unused = 0;
  VirtualProtect(reinterpret_cast<void*>(site), kRel32Size, old, &unused);
  FlushInstructionCache(GetCurrentProcess(), reinterpret_cast<void*>(site), kRel32Size);
  return written;
}

bool StraddlesCacheLine(uintptr_t address, size_t n) {
  // Compares the line of the first byte with the line of the last, so 4 bytes that start two
  // before a line boundary straddle.
  return address / kCacheLine != (address + n - 1) / kCacheLine;
}

bool InstallDetour(uintptr_t site, const uint8_t* expected, size_t n, uintptr_t body, uintptr_t* continuation) {
  // The expected bytes are checked here and again inside WriteCodeUntorn, whose compare-exchange
  // catches a change made between the two.
  if (expected == nullptr || !BytesAt(site, expected, n)) return false;
  // Set before any write, to the first byte behind the n replaced ones, even when the install then
  // fails.
  if (continuation != nullptr) *continuation = site + n;
  uint8_t patch[kMaxDetourLength];
  if (!BuildJumpPatch(site, body, n, patch)) return false;
  return WriteCodeUntorn(site, expected, patch, n);
}

uintptr_t UntornWindow(uintptr_t address, size_t n) {
  // Picks the lowest start that still covers the range and stays inside the range's cache line.
  // Addresses below the window size are refused, so address + n - kUntornWindow cannot wrap. 0
  // means no such window.
  if (n == 0 || n > kUntornWindow || address < kUntornWindow) return 0;
  const uintptr_t line = address - address % kCacheLine;
  const uintptr_t start = std::max(line, address + n - kUntornWindow);
  return start + kUntornWindow <= line + kCacheLine ? start : 0;
}

bool WriteCodeUntorn(uintptr_t address, const uint8_t* expected, const uint8_t* replacement, size_t n) {
  const uintptr_t window = UntornWindow(address, n);
  if (window == 0) {
    const ByteChange change{address, expected, replacement, n};
    return ApplyChangesSuspended({&change, 1}).applied;
  }
  uint8_t before[kUntornWindow];
  if (!GuardedRead(before, window, sizeof before)) return false;
  const size_t offset = address - window;
  // Compared on the bytes just read; the compare-exchange below then makes the whole window,
  // expected bytes included, the condition for the write.
  if (std::memcmp(before + offset, expected, n) != 0) return false;
  uint8_t after[kUntornWindow];
  std::memcpy(after, before, sizeof after);
  std::memcpy(after + offset, replacement, n);
  uint64_t old64 = 0;
  uint64_t new64 = 0;
  std::memcpy(&old64, before, sizeof old64);
  std::memcpy(&new64, after, sizeof new64);
  DWORD old = 0;
  if (!VirtualProtect(reinterpret_cast<void*>(window), kUntornWindow, PAGE_EXECUTE_READWRITE, &old)) return false;
  // The bytes around the patch go back as they were read: a change made to them since
  // fails the exchange, and nothing is written.
  bool exchanged = false;
  const bool stored = GuardedCompareExchangeU64(window, old64, new64, &exchanged);
  DWORD unused = 0;
  VirtualProtect(reinterpret_cast<void*>(window), kUntornWindow, old, &unused);
  FlushInstructionCache(GetCurrentProcess(), reinterpret_cast<void*>(window), kUntornWindow);
  // False both when the store faulted and when the window changed after it was read.
  return stored && exchanged;
}

bool SwapSlotU32(uint32_t* slot, uint32_t value, uint32_t* old) {
  SlotUnlock unlock(slot, sizeof *slot);
  if (!unlock.Ok()) return false;
  if (old != nullptr) *old = *slot;
  *slot = value;
  return true;
}

namespace {

template <typename T>
bool CompareExchangeUnlocked(T* slot, T expected, T desired, bool* exchanged, bool* restored) {
  SlotUnlock unlock(slot, sizeof *slot);
  if (!unlock.Ok()) return false;
  const bool done = __atomic_compare_exchange_n(slot, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  if (exchanged != nullptr) *exchanged = done;
  // Restoring here lets the caller learn whether the old protection came back; the destructor then
  // does nothing.
  const bool back = unlock.Restore();
  if (restored != nullptr) *restored = back;
  // True means the exchange was attempted, even when it failed or the protection did not come
  // back; those outcomes come through exchanged and restored.
  return true;
}

}  // namespace

bool CompareExchangeSlotU32(uint32_t* slot, uint32_t expected, uint32_t desired, bool* exchanged, bool* restored) {
  return CompareExchangeUnlocked(slot, expected, desired, exchanged, restored);
}

bool CompareExchangeSlot(uintptr_t* slot, uintptr_t expected, uintptr_t desired, bool* exchanged, bool* restored) {
  return CompareExchangeUnlocked(slot, expected, desired, exchanged, restored);
}

}  // namespace vesk
