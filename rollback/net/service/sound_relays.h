// The sound relays that the service thread places: SetEvent behind the host's import
// slot, and Start and the buffer submit of the XAudio2 2.7 source voices behind their
// method table. Each hands every call on unchanged to the function it replaced.
// Placing them is kept apart from finding their places (sound_hooks), so that the
// 32-bit relays run alone in the emulator tests.
#pragma once

#include <cstdint>

namespace vesk::rollback {

// Source voice methods (a voice's method table has no IUnknown part).
inline constexpr int kVoiceDestroy = 18;
inline constexpr int kSourceVoiceStart = 19;
inline constexpr int kSourceVoiceSubmit = 21;

// The slot holds the SetEvent of kernel32 or of kernelbase (a missing one, 0, never
// matches).
bool IsStockSetEvent(uintptr_t slotValue, uintptr_t kernel32SetEvent, uintptr_t kernelbaseSetEvent);

// Puts the SetEvent relay into the 4-byte import slot when it holds one of the two
// SetEvents, keeping that one for the relay. False when it holds anything else.
bool PlaceSetEventHook(uint32_t* slot, uintptr_t kernel32SetEvent, uintptr_t kernelbaseSetEvent);
// Puts the Start and submit relays into a source voice method table, keeping what the
// two slots held; true when both slots now hold them.
bool PlaceVoiceMethodHooks(uintptr_t* methodTable);

// The functions the relays call (0 until placed).
uintptr_t ReplacedSetEvent();
uintptr_t ReplacedVoiceStart();
uintptr_t ReplacedVoiceSubmit();

}  // namespace vesk::rollback
