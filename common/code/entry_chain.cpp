/*
 * Puts an E9 to a stub over the first bytes of a host function. It chains either to a fresh
 * continuation block that replays the stock bytes, or to another module's earlier E9.
 * ChainEntryJump loops: it reads the 8-byte window, classifies it with ClassifyEntry, takes a
 * continuation, stores it through the caller's pointer and compare-exchanges the whole window; a
 * lost exchange reads again. Block owns the low-memory allocation and frees it unless the jump it
 * backs went in.
 */
#include "common/code/entry_chain.h"

#include <windows.h>

#include <cstring>
#include <span>

#include "common/code/stub_builder.h"
#include "common/code/x86_code.h"
#include "common/memory/guarded.h"
#include "common/memory/low_memory.h"

namespace vesk {
namespace {

// Committed memory whose allocation is not the host module's: another module's code.
bool ForeignAllocation(uintptr_t hostBase, uintptr_t address) {
  // A target of 0 means the window did not start with E9, so it never counts as foreign.
  if (address == 0) return false;
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info) != sizeof info) return false;
  return info.State == MEM_COMMIT && reinterpret_cast<uintptr_t>(info.AllocationBase) != hostBase;
}

// The continuation block for the stock bytes, reused while the loop goes round.
class Block {
 public:
  ~Block() {
    if (!kept_) FreeLow(block_);
  }
  uintptr_t Build(uintptr_t site, const uint8_t* expected, size_t n) {
    // Allocated once and rewritten on each pass, so a loop that goes round several times holds
    // only one block.
    if (block_ == nullptr) block_ = AllocateLow(kEntryBlockSize, PAGE_EXECUTE_READWRITE);
    if (block_ == nullptr) return 0;
    const auto at = reinterpret_cast<uintptr_t>(block_);
    const std::vector<uint8_t> bytes = BuildEntryContinuationBlock(at, expected, n, site + n);
    if (bytes.empty() || bytes.size() > kEntryBlockSize) return 0;
    std::memcpy(block_, bytes.data(), bytes.size());
    FlushInstructionCache(GetCurrentProcess(), block_, kEntryBlockSize);
    return at;
  }
  void Keep() { kept_ = true; }

 private:
  void* block_ = nullptr;
  bool kept_ = false;
};

}  // namespace

EntryFound ClassifyEntry(const uint8_t* bytes, const uint8_t* expected, size_t n, uintptr_t target, uintptr_t stub,
                         bool foreign) {
  if (std::memcmp(bytes, expected, n) == 0) return EntryFound::kStock;
  // A jump whose target is the stub is the hook's own and falls to kRefused, so a second install
  // writes nothing.
  if (bytes[0] == kOpJump && target != stub && foreign) return EntryFound::kForeignJump;
  return EntryFound::kRefused;
}

std::vector<uint8_t> BuildEntryContinuationBlock(uintptr_t at, const uint8_t* expected, size_t n, uintptr_t back) {
  // Below 5 bytes there is no room for the site's E9; above 8 the displaced bytes would reach past
  // the exchanged window.
  if (n < kRel32Size || n > kEntryWindow) return {};
  return StubBuilder(at).Bytes(std::span<const uint8_t>(expected, n)).Rel32(kOpJump, back).Take();
}

uintptr_t ChainEntryJump(uintptr_t hostBase, uintptr_t site, const uint8_t* expected, size_t n, uintptr_t stub,
                         uintptr_t* continuation) {
  if (expected == nullptr || continuation == nullptr || n < kRel32Size || n > kEntryWindow) return 0;
  DWORD old = 0;
  if (!VirtualProtect(reinterpret_cast<void*>(site), kEntryWindow, PAGE_EXECUTE_READWRITE, &old)) return 0;
  // The host's code page goes back to its own protection whatever the outcome.
  const struct ProtectionBack {
    uintptr_t site;
    DWORD old;
    ~ProtectionBack() {
      DWORD unused = 0;
      VirtualProtect(reinterpret_cast<void*>(site), kEntryWindow, old, &unused);
    }
  } back{site, old};
  Block block;
  for (;;) {
    uint8_t read[kEntryWindow];
    if (!GuardedRead(read, site, sizeof read)) return 0;
    const uintptr_t target = read[0] == kOpJump ? DecodeRel32Target(site, read) : 0;
    const EntryFound found = ClassifyEntry(read, expected, n, target, stub, ForeignAllocation(hostBase, target));
    uintptr_t next = 0;
    switch (found) {
      case EntryFound::kStock:
        next = block.Build(site, expected, n);
        break;
      case EntryFound::kForeignJump:
        next = target;
        break;
      case EntryFound::kRefused:
        return 0;
    }
    uint8_t jump[kEntryWindow];
    // The bytes after the new E9 are copied from what was read, so the exchange leaves the
    // window's last 3 bytes as they stood.
    std::memcpy(jump, read, sizeof jump);
    if (next == 0 || !EncodeRel32(kOpJump, site, stub, jump)) return 0;
    // Stored before the exchange, so a host thread that enters the stub as soon as the window
    // changes already finds where to continue.
    __atomic_store_n(continuation, next, __ATOMIC_SEQ_CST);
    uint64_t expectedWindow = 0, desiredWindow = 0;
    std::memcpy(&expectedWindow, read, sizeof expectedWindow);
    std::memcpy(&desiredWindow, jump, sizeof desiredWindow);
    bool exchanged = false;
    if (!GuardedCompareExchangeU64(site, expectedWindow, desiredWindow, &exchanged)) return 0;
    if (exchanged) {
      FlushInstructionCache(GetCurrentProcess(), reinterpret_cast<void*>(site), kEntryWindow);
      // Only a block the installed jump leads to is kept; on a refusal or a failed step the
      // destructor frees it.
      if (found == EntryFound::kStock) block.Keep();
      return next;
    }
  }
}

}  // namespace vesk
