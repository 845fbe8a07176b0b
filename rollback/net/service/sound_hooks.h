// The sound hooks that can only be placed once the host runs: the host's SetEvent
// import slot, and two methods of the XAudio2 2.7 source voices (Start, and the buffer
// submit). The method table is shared by every source voice of the process, so a
// throwaway engine and voice give the place where the host's voices pass too.
#pragma once

namespace vesk::rollback {

// XAudio2 2.7's engine methods.
inline constexpr int kEngineRelease = 2;
inline constexpr int kEngineInitialize = 5;
inline constexpr int kEngineCreateSourceVoice = 8;
inline constexpr int kEngineCreateMasteringVoice = 10;

// Set-up step 1: the SetEvent relay into the host's import slot; logs the outcome.
void HookSetEventImport();
// Set-up step 2: the Start and submit relays into the source voices' method table; logs
// the outcome.
void HookSourceVoices();

}  // namespace vesk::rollback
