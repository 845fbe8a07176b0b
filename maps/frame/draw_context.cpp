/*
 * Runs a caller's draw with the host's effect context swapped for a stack-local copy.
 * DrawWithLocalContext fills a LocalDrawContext and a Swap on its own stack, then hands both to
 * InvokeRestoring. Draw copies the context and installs the copy, and PutBack restores the saved
 * pointer.
 */
#include "maps/frame/draw_context.h"

#include <cstring>

#include "common/host/host_address.h"
#include "common/host/host_call.h"
#include "common/memory/guarded.h"
#include "maps/frame/host_tables.h"

namespace TarnMaps {
namespace {

using ContextCopy = void(VESK_THISCALL*)(uintptr_t local, uintptr_t current);

struct Swap {
  uintptr_t pointer;  // where GameEffectSystemPtr lies
  uintptr_t copy;     // GameEffectCall1
  LocalDrawContext* local;
};

// memcpy writes exactly four bytes, whatever the alignment of the address.
void PutWord(uintptr_t address, uint32_t value) { std::memcpy(reinterpret_cast<void*>(address), &value, sizeof value); }

void Draw(void* context) {
  Swap& swap = *static_cast<Swap*>(context);
  LocalDrawContext& local = *swap.local;
  // The copy reads from the saved context, so it must happen before the pointer is switched.
  vesk::HostFunction<ContextCopy>(swap.copy)(local.address, local.saved);
  PutWord(swap.pointer, static_cast<uint32_t>(local.address));
  local.draw(local, local.data);
}

void PutBack(void* context) {
  const Swap& swap = *static_cast<const Swap*>(context);
  PutWord(swap.pointer, swap.local->saved);
}

}  // namespace

bool DrawWithLocalContext(uintptr_t hostBase, void (*draw)(LocalDrawContext& local, void* data), void* data) {
  const uintptr_t pointer = hostBase + GameEffectSystemPtr;
  const uint32_t current = vesk::LoadHostU32(pointer);
  // A null pointer means there is no current context to copy, so nothing is swapped.
  if (current == 0) return false;
  LocalDrawContext local;
  local.saved = current;
  local.address = reinterpret_cast<uintptr_t>(local.bytes);
  local.draw = draw;
  local.data = data;
  // The host keeps 4-byte pointers: a stack above 4 GiB (the 64-bit tests only) draws nothing.
  uint32_t narrow = 0;
  // This check runs before any swap, so the narrowing cast in Draw only sees addresses that fit in
  // 32 bits.
  if (!vesk::ToHostPointer(local.address, &narrow)) return false;
  Swap swap{pointer, hostBase + GameEffectCall1, &local};
  vesk::InvokeRestoring(Draw, PutBack, &swap);
  return true;
}

}  // namespace TarnMaps
