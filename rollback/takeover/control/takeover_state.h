// The Replay Takeover's state: plug-in globals shared by the keyboard thread and the
// host's input and fight threads. Every flag is exchanged atomically; the take, return,
// release and choice decisions run under TakeoverLock. The requests to and results
// from the checkpoint manager (takeover/checkpoints) are here too: a return is instant
// while it holds a checkpoint, and restarts the replay and catches up otherwise.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "rollback/takeover/settings/takeover_settings.h"

namespace vesk::rollback {

inline constexpr int32_t kNobody = -1;     // TakeoverPlayer while the replay plays by itself
inline constexpr int32_t kNoTarget = -1;   // CatchUpTarget while no catch-up runs
inline constexpr int32_t kNoFrame = -1;
inline constexpr uint32_t kHumanFighter = 1;  // a fighter's first word while a person plays it
inline constexpr int kFighters = 2;

// Read by the installation.
extern TakeoverSettings Takeover;
extern uint8_t TakeoverZoneSitesKnown;
extern uint8_t TakeoverSceneHook;

extern std::atomic<int32_t> TakeoverActive;  // all three host hooks placed
extern std::atomic<int32_t> TakeoverPlayer;  // the fighter the user controls, or kNobody
extern std::atomic<int32_t> CheckpointFrame;  // replay frame of the take (the return point)
extern std::atomic<int32_t> ChosenPlayer;     // fighter taken, or to be given back after a catch-up
extern std::atomic<int32_t> CatchUpTarget;    // replay frame a catch-up must reach
extern std::atomic<uint32_t> RestartPending;
extern std::atomic<uint32_t> RestartInProgress;
extern std::atomic<uint32_t> GiveBackAfterCatchUp;
extern std::atomic<uint32_t> ResumeAfterReturn;
extern std::atomic<uint32_t> ChoiceOpen;
extern std::atomic<int32_t> ChoicePlayer;
// The choice waits for every button to be released once before it takes presses.
extern std::atomic<uint32_t> ChoiceInputWaiting;

// The fighters' faces for the player choice.
enum FaceCueState : uint32_t { kCueNone = 0, kCueStartedHere = 1, kCueFoundRunning = 2, kCueStopped = 3 };
struct FaceLoading {
  std::atomic<uint32_t> wanted{0};
  std::atomic<uint32_t> cueState{kCueNone};
  std::atomic<uint32_t> loaded{0};
  std::atomic<uint32_t> found[kFighters] = {};
};
extern FaceLoading Faces;

// The last replay reader the host called (written by the reader stub itself).
extern std::atomic<uint32_t> ReplayReader;
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
extern std::atomic<int32_t> LastActivePad;  // -1 none
extern std::atomic<uint32_t> TakeHeld;      // the take button that acted is still held
extern std::atomic<uint32_t> ConfirmHeld;
extern std::atomic<uint32_t> BackSeen;       // the catch-up saw a frame before its target
extern std::atomic<int32_t> RestartFrame;    // replay frame when the restart was asked for
extern std::atomic<DWORD> RestartTick;
// The fight loop saw the round end while the user was in control: when the next round
// begins, the replay plays it by itself. A take forgets it, so that a take after that
// round stays a take.
extern std::atomic<uint32_t> RoundEndRemembered;

// The take-control prompt's object and the time of its last call.
extern std::atomic<uint32_t> PromptObject;
extern std::atomic<DWORD> PromptTick;

// The replay file's header as the last ReadReplayHeader found it.
struct ReplayHeader {
  std::atomic<uint32_t> read{0};
  uint8_t character[kFighters] = {};
  wchar_t name[kFighters][64] = {};
};
extern ReplayHeader Header;

// Events for the fight loop hook (the fight freezes while the choice is open) and for
// the per-step work (a take happened).
enum ChoiceEvent : uint32_t { kChoiceEventNone = 0, kChoiceEventOpened = 1, kChoiceEventClosed = 2 };
extern std::atomic<uint32_t> ChoiceEventPending;
extern std::atomic<uint32_t> TakenEvent;

// Requests to and results from the checkpoints.
inline constexpr uint32_t kReturnDone = 1;
inline constexpr uint32_t kReturnImpossible = 2;
extern std::atomic<uint32_t> CheckpointRequested;
extern std::atomic<uint32_t> InstantReturnRequested;
extern std::atomic<uint32_t> StageResetRequested;
extern std::atomic<uint32_t> ReturnResult;
extern std::atomic<uint32_t> ReturnBarred;
extern std::atomic<uint32_t> CheckpointReady;
extern std::atomic<int32_t> CheckpointReadyFrame;

extern SRWLOCK TakeoverLock;

// Asleep while an online phase runs, while the netcode step drives an online match, or
// while either host word is nonzero. The netcode's flag changes only when the netcode
// step runs, so it counts only while an online match runs.
bool AsleepFor(bool phaseActive, bool netcodeDriving, bool onlineMatchRunning, uint32_t wordA, uint32_t wordB);
bool TakeoverAsleep();

// Reads of the host through the takeover's own copy of the base (guarded).
uint32_t TakeoverPeekU32(uint32_t offset);
uint8_t TakeoverPeekU8(uint32_t offset);
bool TakeoverWrite(uint32_t offset, const void* bytes, size_t n);
uint32_t FighterFirstWord(int fighter);
// GameReplayManager present with state 2.
bool ReplayPlaying();
// The frame of the replay reader last seen (0 when none).
int32_t CurrentReplayFrame();
// The frame a return catches up to: the checkpoint's.
int32_t CatchUpTargetFrame();
// Either fighter's life at 0 or less, or the round byte 0.
bool RoundOver();
// A catch-up runs: target set, restart neither pending nor in progress.
bool CatchUpRunning();

// A hook body keeps the thread's last error as it found it.
class LastErrorKept {
 public:
  LastErrorKept() : error_(GetLastError()) {}
  ~LastErrorKept() { SetLastError(error_); }
  LastErrorKept(const LastErrorKept&) = delete;
  LastErrorKept& operator=(const LastErrorKept&) = delete;

 private:
  DWORD error_;
};

// The state as at start.
void ResetTakeoverState();

}  // namespace vesk::rollback
