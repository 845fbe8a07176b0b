/*
 * Samples seven takeover keys from the keyboard as a bit mask, keeps only fresh presses made while
 * the game is in front, and turns them into take, return, release and choice actions. Each pass, a
 * caller reads KeysDown, gives the previous and current masks to PressedKeys, and hands the result
 * to ActOnKeys.
 */
#include "rollback/takeover/control/takeover_keys.h"

#include <windows.h>

#include "rollback/takeover/control/take_release.h"
#include "rollback/takeover/control/takeover_state.h"

namespace vesk::rollback {

const int kTakeoverVirtualKeys[kTakeoverKeys] = {VK_F7, VK_F5, VK_LEFT, VK_RIGHT, VK_RETURN, VK_ESCAPE, VK_F6};

namespace {

// GetAsyncKeyState sets this high bit while the key is down.
constexpr SHORT kKeyDownBit = static_cast<SHORT>(0x8000);

bool Pressed(uint32_t pressed, TakeoverKey key) { return (pressed & KeyBit(key)) != 0; }

}  // namespace

uint32_t PressedKeys(uint32_t downBefore, uint32_t downNow, bool gameInFront) {
  // Only keys that are down now and were up before count. For example, before 0b0001 and now
  // 0b0011 give 0b0010, which is F5 alone. Out of front, every key reads as not pressed.
  return gameInFront ? downNow & ~downBefore : 0;
}

void ActOnKeys(uint32_t pressed) {
  // F7 acts only while a fighter is controlled, that is, while TakeoverPlayer is not kNobody.
  if (Pressed(pressed, kKeyF7) && TakeoverPlayer.load() >= 0) TakeOrReturn("F7", true);
  if (Pressed(pressed, kKeyF5)) TakeOrReturn("F5");
  if (ChoiceOpen.load() != 0) {
    if (Pressed(pressed, kKeyLeft) || Pressed(pressed, kKeyRight)) SwitchChoicePlayer();
    if (Pressed(pressed, kKeyEnter)) TakeOrReturn("Entree");
    if (Pressed(pressed, kKeyEscape)) ReleaseOrCancel("Echap");
  }
  if (Pressed(pressed, kKeyF6)) ReleaseOrCancel("F6");
}

uint32_t KeysDown() {
  uint32_t down = 0;
  for (uint32_t key = 0; key < kTakeoverKeys; ++key) {
    if ((GetAsyncKeyState(kTakeoverVirtualKeys[key]) & kKeyDownBit) != 0) down |= 1u << key;
  }
  return down;
}

}  // namespace vesk::rollback
