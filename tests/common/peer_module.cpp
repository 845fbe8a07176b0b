// A second module with its own copy of the toolkit and its own fault handler, as each
// plug-in carries one. Loaded after the test executable, so its handler runs first.
#include <windows.h>

#include "common/graphics/device_slot_hooks.h"
#include "common/memory/guarded.h"
#include "common/memory/thread_hold.h"

extern "C" __declspec(dllexport) bool PeerGuardedInvoke(vesk::GuardedFunction fn, void* context) {
  return vesk::GuardedInvoke(fn, context);
}

extern "C" __declspec(dllexport) bool PeerGuardedRead(void* destination, uintptr_t source, size_t n) {
  return vesk::GuardedRead(destination, source, n);
}

extern "C" __declspec(dllexport) bool PeerGuardedReadU32(uintptr_t address, uint32_t* value) {
  return vesk::GuardedReadU32(address, value);
}

// A whole hold taken by this module's copy of the toolkit: true when it could be opened.
extern "C" __declspec(dllexport) bool PeerThreadHold() {
  vesk::ThreadHold hold;
  const bool opened = hold.Open() == vesk::ThreadHold::Status::Ok;
  hold.Resume();
  return opened;
}

extern "C" __declspec(dllexport) bool PeerExchangeMethodSlot(uintptr_t* slot, uintptr_t hook,
                                                             std::atomic<uintptr_t>* previous) {
  return vesk::ExchangeMethodSlot(slot, hook, previous);
}
