// The keyboard's part of the takeover: F7, F5, F6, and Enter, Escape and the arrows
// while the player choice is open. A key acts on its press (down now, up at the
// previous pass) and only while the game's window is in front, as the F5 abandon key.
#pragma once

#include <cstdint>

namespace vesk::rollback {

enum TakeoverKey : uint32_t {
  kKeyF7,
  kKeyF5,
  kKeyLeft,
  kKeyRight,
  kKeyEnter,
  kKeyEscape,
  kKeyF6,
  kTakeoverKeys,
};
// The virtual-key codes, in TakeoverKey order.
extern const int kTakeoverVirtualKeys[kTakeoverKeys];

inline constexpr uint32_t KeyBit(TakeoverKey key) { return 1u << key; }

// The keys pressed on this pass as bits of TakeoverKey.
uint32_t PressedKeys(uint32_t downBefore, uint32_t downNow, bool gameInFront);
// Steps 3 to 6 of a pass: what the pressed keys do.
void ActOnKeys(uint32_t pressed);
// The keys down now, read from the keyboard.
uint32_t KeysDown();

}  // namespace vesk::rollback
