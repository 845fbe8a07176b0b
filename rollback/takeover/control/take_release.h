// The takeover's three actions and the choice between the fighters, each under
// TakeoverLock: take control (or open the player choice), return to the take, give
// control back. The key name only labels a trace that is not kept.
#pragma once

#include <cstdint>

namespace vesk::rollback {

// Choice open: close it and take the highlighted fighter. A catch-up running: nothing.
// Replay by itself: take a fighter, or open the choice when both are people. In
// control: return to the take, instantly from a ready checkpoint, else by restarting
// the replay and catching up (the user is in control again after).
void TakeOrReturn(const char* key, bool resetStage = false);
// Choice open: close it. In control: give control back after a return to the take.
void ReleaseOrCancel(const char* key);
// With TakeoverLock held.
void TakeControl(const char* key, int32_t player);
// While the choice is open: the highlight goes to the other fighter when a person
// plays it.
void SwitchChoicePlayer();
// The fighters' character ids from the replay file's header; false when it is not found.
bool ReadReplayHeader();

// The two moments of a take another thread may meet: the take about to show (the
// round end an earlier take left remembered is forgotten already) and the take shown.
enum class TakeMoment { AboutToShow, Shown };

#ifdef VESK_TEST_SEAMS
// Called at each moment of a take, so that a test can run another thread's pass exactly
// there (null: nothing).
void SetTakeMomentsForTests(void (*atMoment)(TakeMoment));
#endif

}  // namespace vesk::rollback
