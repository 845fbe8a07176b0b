/*
 * Holds the relays that forward SetEvent and the voices' Start and submit calls to the functions
 * they replaced, which are kept in atomics. Placing a relay saves the slot's old value and then
 * compare-exchanges the relay in; the Replaced accessors read those saved targets.
 */
#include "rollback/net/service/sound_relays.h"

#include <windows.h>

#include <atomic>

#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/host/host_call.h"

namespace vesk::rollback {
namespace {

std::atomic<uintptr_t> g_setEvent{0};
std::atomic<uintptr_t> g_voiceStart{0};
std::atomic<uintptr_t> g_voiceSubmit{0};

using SetEventFn = BOOL(WINAPI*)(HANDLE);
using VoiceStartFn = HRESULT(VESK_STDCALL*)(void* voice, uint32_t flags, uint32_t operationSet);
using VoiceSubmitFn = HRESULT(VESK_STDCALL*)(void* voice, const void* buffer, const void* wmaBuffer);

BOOL WINAPI SetEventHook(HANDLE event) { return reinterpret_cast<SetEventFn>(g_setEvent.load())(event); }

HRESULT VESK_STDCALL VoiceStartHook(void* voice, uint32_t flags, uint32_t operationSet) {
  return reinterpret_cast<VoiceStartFn>(g_voiceStart.load())(voice, flags, operationSet);
}

HRESULT VESK_STDCALL VoiceSubmitHook(void* voice, const void* buffer, const void* wmaBuffer) {
  return reinterpret_cast<VoiceSubmitFn>(g_voiceSubmit.load())(voice, buffer, wmaBuffer);
}

// Puts hook into a method-table slot, keeping what it held in replaced.
bool SwapMethod(uintptr_t* table, int index, uintptr_t hook, std::atomic<uintptr_t>* replaced) {
  uintptr_t* slot = table + index;
  const uintptr_t current = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
  // When the slot already holds the relay, replaced is left as it is; overwriting it would make
  // the relay call itself.
  if (current == hook) return true;
  // Saved before the exchange, so a call that arrives through the new slot already finds its
  // target.
  replaced->store(current);
  bool exchanged = false;
  // Returns false when another writer changed the slot between the load and the exchange.
  return CompareExchangeSlot(slot, current, hook, &exchanged) && exchanged;
}

}  // namespace

bool IsStockSetEvent(uintptr_t slotValue, uintptr_t kernel32SetEvent, uintptr_t kernelbaseSetEvent) {
  // A zero slot never matches, even when both export lookups returned 0.
  if (slotValue == 0) return false;
  return slotValue == kernel32SetEvent || slotValue == kernelbaseSetEvent;
}

// Works on a 32-bit slot; a slot that already holds this relay is not stock, so a second placement
// returns false.
bool PlaceSetEventHook(uint32_t* slot, uintptr_t kernel32SetEvent, uintptr_t kernelbaseSetEvent) {
  const uint32_t current = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
  uint32_t hook = 0;
  if (!IsStockSetEvent(HostPointer(current), kernel32SetEvent, kernelbaseSetEvent) ||
      !ToHostPointer(reinterpret_cast<uintptr_t>(&SetEventHook), &hook))
    return false;
  g_setEvent.store(HostPointer(current));
  bool exchanged = false;
  return CompareExchangeSlotU32(slot, current, hook, &exchanged) && exchanged;
}

bool PlaceVoiceMethodHooks(uintptr_t* methodTable) {
  // Both swaps run even if the first one fails.
  const bool start =
      SwapMethod(methodTable, kSourceVoiceStart, reinterpret_cast<uintptr_t>(&VoiceStartHook), &g_voiceStart);
  const bool submit =
      SwapMethod(methodTable, kSourceVoiceSubmit, reinterpret_cast<uintptr_t>(&VoiceSubmitHook), &g_voiceSubmit);
  return start && submit;
}

uintptr_t ReplacedSetEvent() { return g_setEvent.load(); }
uintptr_t ReplacedVoiceStart() { return g_voiceStart.load(); }
uintptr_t ReplacedVoiceSubmit() { return g_voiceSubmit.load(); }

}  // namespace vesk::rollback
