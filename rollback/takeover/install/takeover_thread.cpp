/*
 * Runs the takeover's keyboard loop on a thread of its own. Each pass does nothing while
 * TakeoverAsleep says so. Otherwise it re-places the takeover's own Present relay when
 * TakeoverOwnRelay is set, compares the keys down now with those of the previous pass to get the
 * new presses, and hands them to ActOnKeys.
 */
#include "rollback/takeover/install/takeover_thread.h"

#include "common/host/foreground.h"
#include "common/test_seams.h"
#include "rollback/net/service/abandon_key.h"
#include "rollback/takeover/control/takeover_keys.h"
#include "rollback/takeover/control/takeover_state.h"
#include "rollback/takeover/install/own_device.h"

namespace vesk::rollback {

std::atomic<uint32_t> TakeoverOwnRelay{0};

namespace {

// The keys down at the previous pass (this thread only).
uint32_t g_keysDown = 0;

DWORD WINAPI TakeoverThread(void*) {
  for (;;) {
    // Between passes the loop calls Attendre with kTakeoverThreadMs and never exits.
    TakeoverThreadPass();
    Attendre(kTakeoverThreadMs);
  }
}

}  // namespace

void TakeoverThreadPass() {
  // g_keysDown is not updated while asleep, so the first pass after waking compares against the
  // keys of the last awake pass.
  if (TakeoverAsleep()) return;
  if (TakeoverOwnRelay.load() != 0) KeepRelayPlaced();
  const uint32_t down = KeysDown();
  const uint32_t pressed = PressedKeys(g_keysDown, down, vesk::OurWindowInFront());
  g_keysDown = down;
  ActOnKeys(pressed);
}

void StartTakeoverThread() {
  HANDLE thread = CreateThread(nullptr, 0, TakeoverThread, nullptr, 0, nullptr);
  // Closing the handle does not stop the thread; it keeps running and is never joined.
  if (thread != nullptr) CloseHandle(thread);
}

}  // namespace vesk::rollback
