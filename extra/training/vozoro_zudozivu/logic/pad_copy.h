// Holding the host's pads while the challenge list is open: the host's pad-copy call is
// re-pointed to PadCopyHook, a small i686 thunk that calls the call's previous target
// with the ECX the host set (the pad read is a method of the host's pad object), then,
// while the pads are held, clears the host's slot block so the game sees no input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::extra::VozoroZudozivu {

inline constexpr uint32_t GamePadCopyCall = 0x3F6829;  // E8 rel32
inline constexpr uint32_t GamePadRead = 0x3F52B0;
inline constexpr uint32_t GameSlotBlock = 0x10878F8;
inline constexpr uint32_t kSlotBlockSize = 0xB0;

inline constexpr size_t kPadCopyThunkSize = 36;

// The thunk's bytes for the given 32-bit addresses of the saved target, the pads-held
// word and the slot block.
void BuildPadCopyThunk(uint32_t savedTarget, uint32_t padsHeld, uint32_t slotBlock,
                       uint8_t (&out)[kPadCopyThunkSize]);

enum class PadTake : uint8_t { Held, Refused, NotACall };
// Re-points the pad-copy call to the thunk (or finds it already there).
PadTake TakePads();
// Points the call back at its saved target while it still reaches the thunk.
void ReleasePads();

void SetPadsHeld(bool held);
bool PadsHeld();
// The thunk's address (0 when it could not be made) and the saved previous target.
uintptr_t PadCopyHookAddress();
uint32_t SavedPadCopyTarget();

}  // namespace vesk::extra::VozoroZudozivu
