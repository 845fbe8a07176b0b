// VeskRollback's access to the host's memory: guarded copies and peeks, the code and
// data range tests, call redirects, detours, table slots and the guarded streaming of
// host objects. None of them logs; callers decide what a failure means. Thin layers
// over the shared mechanisms of common/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/host/host_call.h"

namespace vesk::rollback {

// Host base stored by the start-up once the identity checks pass (0 before).
void SetHostBase(uintptr_t base);
uintptr_t GetHostBase();
// The Replay Takeover's own copy of the base, read by the takeover twins.
void SetTakeoverHostBase(uintptr_t base);
uintptr_t TakeoverHostBase();

// Host record passed to host object methods (8 bytes).
struct StreamWrapper {
  uint32_t stream;  // host stream object
  uint32_t flags;   // always kStreamWrapperFlags
};
static_assert(sizeof(StreamWrapper) == 8);
static_assert(offsetof(StreamWrapper, stream) == 0 && offsetof(StreamWrapper, flags) == 4);
inline constexpr uint32_t kStreamWrapperFlags = 0x10001;

// Copies n bytes; on any fault the whole destination is zero-filled and false returned.
bool SafeRead(void* destination, uintptr_t source, size_t n);
uint32_t PeekU32(uintptr_t address);
uint32_t PeekHostU32(uint32_t offset);
uint8_t PeekHostU8(uint32_t offset);

// base + offset + 5 + rel32 when the byte at base + offset is E8, else 0.
uintptr_t CallTarget(uintptr_t base, uint32_t offset);
bool IsForeignModuleCode(uintptr_t base, uintptr_t address);
bool RedirectCall(uintptr_t base, uint32_t siteOffset, uint32_t expectedOffset, uintptr_t newTarget,
                  uintptr_t* previousTarget);
bool InstallDetour(uintptr_t site, const uint8_t* expected, size_t n, uintptr_t body, uintptr_t* continuation);
// The tagged identity of a class table that another plug-in cloned outside the host
// image: the class locator word in front of the table, when it lies in the host's data,
// as a host offset with bit 28 set; 0 for a table inside the image or without a locator.
uint32_t ClassAliasKey(uint32_t classOffset);
// The value, or its ClassAliasKey, stands in the list.
bool InAddressList(const uint32_t* list, size_t count, uint32_t value);
bool InHostCode(uintptr_t address);
bool TakeoverInHostCode(uintptr_t address);
// The end of the host's data (host offset), where its read-only tables begin.
inline constexpr uint32_t kHostDataEnd = 0xCB3000;
bool InHostDataRange(uintptr_t address);
bool SwapTableSlot(uint32_t* table, size_t index, uint32_t value, uint32_t* old);

// Guarded host method calls with a StreamWrapper around the stream; false on any fault.
bool ObjectStreamIn(uint32_t object, uint32_t methodTable, uint32_t stream);
bool ObjectStreamOut(uint32_t object, uint32_t methodTable, uint32_t stream);
// Takeover twins: the takeover's base; ObjectStreamIn leaves out the finishing call
// (slot 2) for returningObject (0: for none).
bool TakeoverObjectStreamIn(uint32_t object, uint32_t methodTable, uint32_t stream, uint32_t returningObject);
bool TakeoverObjectStreamOut(uint32_t object, uint32_t methodTable, uint32_t stream);

}  // namespace vesk::rollback
