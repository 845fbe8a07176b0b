#include "rollback/objects/tracking/allocation_stack.h"

#include <windows.h>

#include <atomic>

#include "rollback/objects/tracking/allocation_table.h"

namespace vesk::rollback {
namespace {

struct PendingAllocation {
  uint32_t size;
  uint32_t returnAddress;
};

// Plain data, so that no constructor or destructor runs for a host thread.
struct AllocationStack {
  PendingAllocation entries[kAllocationStackDepth];
  uint32_t depth;
};

thread_local AllocationStack t_stack;
std::atomic<uint32_t> g_postStub{0};

// The thread-local access may clear the host thread's last error; the host must find
// it as it left it.
class LastErrorKept {
 public:
  LastErrorKept() : error_(GetLastError()) {}
  ~LastErrorKept() { SetLastError(error_); }
  LastErrorKept(const LastErrorKept&) = delete;
  LastErrorKept& operator=(const LastErrorKept&) = delete;

 private:
  DWORD error_;
};

}  // namespace

void SetPostAllocationStub(uint32_t address) { g_postStub.store(address); }

uint32_t VESK_CDECL AllocationEnter(uint32_t size, uint32_t returnAddress) {
  LastErrorKept kept;
  AllocationStack& stack = t_stack;
  if (stack.depth >= kAllocationStackDepth) return returnAddress;
  stack.entries[stack.depth++] = {size, returnAddress};
  return g_postStub.load();
}

uint32_t VESK_CDECL AllocationLeave(uint32_t block) {
  LastErrorKept kept;
  AllocationStack& stack = t_stack;
  // Only an allocation that was pushed comes back here, so the stack is not empty.
  const PendingAllocation pending = stack.entries[--stack.depth];
  RecordAllocation(block, pending.size);
  return pending.returnAddress;
}

}  // namespace vesk::rollback
