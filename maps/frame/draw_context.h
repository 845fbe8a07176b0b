// The host draws an effect against its current draw context (GameEffectSystemPtr). A
// draw of ours that changes context parameters works on a local copy: it is installed
// for the draw and the host's own context put back afterwards, so nothing of ours
// outlives the draw. The console-stage actors and the Crimson effects draw this way.
#pragma once

#include <cstdint>

namespace TarnMaps {

// The host's context is 128 bytes; the copy gets a generous bound over what any of the
// draws touch in it.
inline constexpr uint32_t kLocalContextBytes = 0x400;

struct LocalDrawContext {
  uint32_t saved;     // GameEffectSystemPtr before the swap
  uintptr_t address;  // the local copy's address (what GameEffectSystemPtr holds meanwhile)
  void (*draw)(LocalDrawContext& local, void* data);
  void* data;
  alignas(16) uint8_t bytes[kLocalContextBytes];
};

// While the host's current context is set: copies it into a stack-local context
// (GameEffectCall1), installs the copy in GameEffectSystemPtr, runs draw(local, data) and
// puts the saved pointer back on every exit, also when an exception passes through the
// draw (which then goes on to the caller's handlers). Returns false without drawing or
// swapping anything while the pointer is 0.
bool DrawWithLocalContext(uintptr_t hostBase, void (*draw)(LocalDrawContext& local, void* data), void* data);

}  // namespace TarnMaps
