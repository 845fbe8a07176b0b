/*
 * Walks a fighter slot's command list in host memory and hands the host address of each entry to a
 * visitor. Page and count tables are located through the slot's move block and then read page by
 * page.
 */
#include "extra/training/vozoro_zudozivu/logic/command_list.h"

#include <algorithm>

#include "common/host/host_address.h"
#include "extra/training/vozoro_zudozivu/logic/move_readers.h"

namespace vesk::extra::VozoroZudozivu {
namespace {

// An unreadable word reads as 0, which the walk treats as absent.
uint32_t U32At(uintptr_t address) {
  uint32_t value = 0;
  return ReadHostChecked(address, &value, sizeof value) ? value : 0;
}

}  // namespace

void WalkCommandList(uint32_t slot, uint32_t pages, const CommandEntryVisitor& visit) {
  const uint32_t pointer = U32At(HostAt(GameMovePointers) + 4 * slot);
  // The slot's pointer is followed only when it is at least kLowestReadable; otherwise base stays
  // 0 and the walk ends at once.
  const uint32_t base = pointer >= kLowestReadable ? U32At(pointer) : 0;
  const uintptr_t block = HostAt(GameMoveBlocks + kMoveBlockSize * slot);
  const uint32_t pageTable = U32At(block + kPageTableField);
  const uint32_t countTable = U32At(block + kPageCountField);
  // Any missing table ends the walk before anything is visited.
  if (base == 0 || pageTable == 0 || countTable == 0) return;
  for (uint32_t page = 0; page < pages; ++page) {
    uint32_t pageOffset = 0;
    uint32_t count = 0;
    if (!ReadHostChecked(base + pageTable + 4 * page, &pageOffset, 4) ||
        !ReadHostChecked(base + countTable + 4 * page, &count, 4))
      return;
    // The host's count is capped at 256, so a damaged count cannot run the walk far past a page.
    for (uint32_t i = 0; i < std::min(count, kMaxPageEntries); ++i) {
      if (!visit(page, i, base + pageOffset + kCommandEntrySize * i)) return;
    }
  }
}

}  // namespace vesk::extra::VozoroZudozivu
