/*
 * Fills and seals the install's code block. A CodeCursor appends bytes to one region and turns any
 * piece that would pass its end into a sticky overrun. CodeBlock takes the 12 KiB block from low
 * memory and switches it to read-execute once filling is done.
 */
#include "maps/extra_stages/installer/transaction/code_block.h"

#include <windows.h>

#include <cstring>

#include "common/code/x86_code.h"
#include "common/memory/low_memory.h"

namespace TarnMaps::ExtraStages {

// This keeps the low 32 bits, which hold the whole address only because the block and the plug-in
// lie below 4 GiB.
uint32_t HostWordOf(const void* address) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)); }

void CodeCursor::Put(std::span<const uint8_t> bytes) {
  // Once overrun, every later piece is dropped as well, so no bytes land after a missing piece.
  // used_ never exceeds capacity_, so the subtraction cannot wrap.
  if (overrun_ || bytes.size() > capacity_ - used_) {
    overrun_ = true;
    return;
  }
  std::memcpy(region_ + used_, bytes.data(), bytes.size());
  used_ += static_cast<uint32_t>(bytes.size());
}

void CodeCursor::PutU32(uint32_t value) {
  uint8_t bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  Put(bytes);
}

void CodeCursor::PutRel32(uint8_t opcode, uint32_t target) {
  uint8_t bytes[vesk::kRel32Size];
  // The displacement is computed from the cursor's own host address, and an encoding failure
  // counts as an overrun.
  if (!vesk::EncodeRel32(opcode, Address(), target, bytes)) {
    overrun_ = true;
    return;
  }
  Put(bytes);
}

bool CodeBlock::Allocate() {
  base_ = static_cast<uint8_t*>(vesk::AllocateLow(kCodeBlockSize, PAGE_READWRITE));
  return base_ != nullptr;
}

void CodeBlock::Free() {
  vesk::FreeLow(base_);
  base_ = nullptr;
}

bool CodeBlock::MakeExecutable() const {
  DWORD old = 0;
  if (!VirtualProtect(base_, kCodeBlockSize, PAGE_EXECUTE_READ, &old)) return false;
  FlushInstructionCache(GetCurrentProcess(), base_, kCodeBlockSize);
  return true;
}

}  // namespace TarnMaps::ExtraStages
