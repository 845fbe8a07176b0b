// The sound hooks that can only be placed once the host runs: the host's SetEvent
// import slot, and two methods of the XAudio2 2.7 source voices (Start, and the buffer
// submit). The method table is shared by every source voice of the process, so a
// throwaway engine and voice give the place where the host's voices pass too. Each hook
// hands every call on unchanged to the function it replaced.
#pragma once

#include <cstdint>

namespace vesk::rollback {

// XAudio2 2.7 method tables: the engine's, then the voices' (a voice has no IUnknown).
inline constexpr int kEngineRelease = 2;
inline constexpr int kEngineInitialize = 5;
inline constexpr int kEngineCreateSourceVoice = 8;
inline constexpr int kEngineCreateMasteringVoice = 10;
inline constexpr int kVoiceDestroy = 18;
inline constexpr int kSourceVoiceStart = 19;
inline constexpr int kSourceVoiceSubmit = 21;

// The slot holds the SetEvent of kernel32 or of kernelbase (a missing one, 0, never
// matches).
bool IsStockSetEvent(uintptr_t slotValue, uintptr_t kernel32SetEvent, uintptr_t kernelbaseSetEvent);

// Set-up step 1: the SetEvent hook into the import slot; logs the outcome.
void HookSetEventImport();
// Set-up step 2: the Start and submit hooks into the source voices' method table; logs
// the outcome.
void HookSourceVoices();

// The functions the hooks call (0 until placed).
uintptr_t ReplacedSetEvent();
uintptr_t ReplacedVoiceStart();
uintptr_t ReplacedVoiceSubmit();

}  // namespace vesk::rollback
