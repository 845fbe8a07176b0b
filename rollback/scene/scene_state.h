// What the scene-event hooks share with the per-step core: the marks they raise when
// they withhold an event or let one through, the tests that tell a provisional frame and
// a stage whose scene events are withheld, and the zone noted before an online phase.
// The step marks themselves (StepPredicted, StepFrame, KoBlockArmed, KoBlockCount,
// EventWithheld, the first-frame marks) are the frame loop's.
#pragma once

#include <atomic>
#include <cstdint>

namespace vesk::rollback {

// Host places read by the scene-event decisions (offsets from the host's image base).
inline constexpr uint32_t kGameSceneWord = 0xFCE348;       // the running scene object
inline constexpr uint32_t kGameRenderLockWord = 0xFCE5F8;  // id of the scene being played
inline constexpr uint32_t kGameSequenceTable = 0xF9CB54;   // first word: the running sequence's lock

// Running count of withheld events.
extern std::atomic<uint32_t> EventWithheldCount;
// An event of a guarded kind went through in a step that was not predicted; the
// per-step core takes it with an exchange.
extern std::atomic<uint32_t> EventPassed;
// The zone the host switched to before the online phase (kNoZone: none).
inline constexpr uint32_t kNoZone = 0xFFFFFFFF;
extern std::atomic<uint32_t> PrePhaseZone;

// EventWithheld set (exchange) and EventWithheldCount raised (locked increment).
void WithholdEvent();
// EventPassed set (exchange).
void PassEvent();

// StepPredicted, or a withheld event or a blocked KO at a frame before StepFrame: every
// later frame rests on it until the re-simulation.
bool FrameIsProvisional();
// The stage scene's class is one of the two special stage classes (whose scene events
// are always withheld) or stands in EssaiPermanent.
bool SceneEventStage();
// SceneEventStage with PredictionSequences on.
bool SequenceEndStage();
// GameMode is 4: a fight runs.
bool FightMode();

}  // namespace vesk::rollback
