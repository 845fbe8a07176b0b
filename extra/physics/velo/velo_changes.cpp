// The change queue and the prologue hooks of the Velo engine's installer.
#include "extra/physics/velo/velo_changes.h"

#include <windows.h>

#include <cstring>

#include "common/code/x86_code.h"
#include "common/memory/low_memory.h"
#include "extra/physics/module_pattern.h"
#include "extra/physics/velo/velo_access.h"

namespace vesk::extra {

std::vector<Change>& ChangeList() {
  // Never destroyed: the commit and its roll-back may run at any time of the process.
  static auto* list = new std::vector<Change>();
  return *list;
}

bool QueueJumpPatch(uintptr_t site, const uint8_t* expectedBytes, size_t length, uintptr_t target) {
  if (length < kRel32Size || expectedBytes == nullptr) return false;
  if (!IsReadableCached(site, length)) return false;
  const auto* at = reinterpret_cast<const uint8_t*>(site);
  if (std::memcmp(at, expectedBytes, length) != 0) return false;
  Change change{site, std::vector<uint8_t>(at, at + length), std::vector<uint8_t>(length, kOpNop)};
  if (!EncodeRel32(kOpJump, site, target, change.replacement.data())) return false;
  ChangeList().push_back(std::move(change));
  return true;
}

uintptr_t HookPrologue(uintptr_t site, const char* hexText, uintptr_t target) {
  uint8_t prologue[16];
  const int n = DecodeHex(hexText, prologue);
  if (n < static_cast<int>(kRel32Size)) return 0;
  const size_t length = static_cast<size_t>(n);
  if (!IsReadableCached(site, length) || std::memcmp(reinterpret_cast<const void*>(site), prologue, length) != 0)
    return 0;
  auto* trampoline = static_cast<uint8_t*>(AllocateLow(length + kRel32Size, PAGE_EXECUTE_READWRITE));
  if (trampoline == nullptr) return 0;
  std::memcpy(trampoline, prologue, length);
  const auto at = reinterpret_cast<uintptr_t>(trampoline);
  if (!EncodeRel32(kOpJump, at + length, site + length, trampoline + length)) return 0;
  if (!QueueJumpPatch(site, prologue, length, target)) return 0;
  return at;
}

}  // namespace vesk::extra
