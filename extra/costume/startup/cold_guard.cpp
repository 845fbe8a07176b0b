#include "extra/costume/startup/cold_guard.h"

#include <windows.h>

#include "common/code/code_patch.h"
#include "common/memory/guarded.h"
#include "extra/costume/startup/costume_journal.h"
#include "extra/costume/startup/startup_state.h"

namespace vesk::extra {
namespace {

constexpr size_t kFlagBytes = 3;

}  // namespace

bool IsColdStartup(const StartupFlags& flags) {
  return flags.busy == kStartupNotRun && flags.started == 0 && flags.cancel == 0 && flags.entered == 0;
}

bool StartupRangeReadable(uintptr_t ptr, size_t len) {
  if (ptr == 0 || len == 0 || ptr + len < ptr) return false;
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(reinterpret_cast<const void*>(ptr), &info, sizeof info) != sizeof info) return false;
  if (info.State != MEM_COMMIT || (info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) != 0) return false;
  const uintptr_t end = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
  return ptr + len <= end;
}

bool ReadStartupU32(uintptr_t address, uint32_t* value) {
  return StartupRangeReadable(address, sizeof *value) && GuardedRead(value, address, sizeof *value);
}

bool StartupBytesEqual(uintptr_t address, const uint8_t* expected, size_t length) {
  return StartupRangeReadable(address, length) && BytesAt(address, expected, length);
}

std::optional<StartupFlags> ReadStartupFlags(uintptr_t base) {
  const uintptr_t busy = base + GameStartupBusy;
  const uintptr_t flags = base + GameStartupFlags;
  if (!StartupRangeReadable(busy, sizeof(uint32_t)) || !StartupRangeReadable(flags, kFlagBytes)) return std::nullopt;
  StartupFlags out;
  uint8_t bytes[kFlagBytes] = {};
  if (!GuardedRead(&out.busy, busy, sizeof out.busy) || !GuardedRead(bytes, flags, sizeof bytes)) return std::nullopt;
  out.started = bytes[0];
  out.cancel = bytes[1];
  out.entered = bytes[2];
  return out;
}

bool CheckColdStartup(const char* where) {
  const std::optional<StartupFlags> flags = ReadStartupFlags(CostumeStartupBase());
  if (!flags) {
    JournalCostumesF("Refused at %s: startup state is unreadable.", where);
    return false;
  }
  if (IsColdStartup(*flags)) return true;
  JournalCostumesF("Refused at %s: native startup is not cold; busy=%08lx started=%u cancel=%u entered=%u.", where,
                   static_cast<unsigned long>(flags->busy), flags->started, flags->cancel, flags->entered);
  return false;
}

}  // namespace vesk::extra
