// An online match of the stand-in game in the fake host, driven image by image as the
// host's loop and the online phase would drive it: the rollback decision, the host's
// steps (the stand-in simulation, then the fight-step hook with the per-step core), and
// the confirmation after the update. The opponent's true inputs arrive a few frames late;
// until then the step runs on a prediction, which the test may make wrong for chosen
// frames (only the first time each is predicted).
#pragma once

#include <functional>
#include <map>
#include <set>
#include <vector>

#include "phase_fixture.h"
#include "rollback/loop/decision/decision.h"
#include "rollback/loop/hooks/step_hooks.h"
#include "rollback/loop/state/host_view.h"
#include "rollback/phase/arming/effect_seeds.h"
#include "rollback/photo/photo_ring.h"
#include "testsupport/standin_game.h"

namespace vesk::rollback {

class MatchDriver {
 public:
  explicit MatchDriver(test::FightHost& fight) : fight_(fight) {
    test::StandinGame::Plant();
    PlantHostCode(kGameSeedGenerator, {0xC3});  // the host's seeding: nothing to seed here
    fight_.SetManagerState(1);
    fight_.SetFrame(0);
    PhaseActive.store(1);
    g_driver = this;
    Seams.onlineFrameStep = [] { return false; };
    Seams.usedInput = [](uint32_t frame) -> const InputRecord* { return g_driver->Find(g_driver->used_, frame); };
    Seams.confirmedInput = [](uint32_t frame) -> const InputRecord* {
      return frame <= LastRemoteFrame ? g_driver->Find(g_driver->truth_, frame) : nullptr;
    };
  }
  ~MatchDriver() { g_driver = nullptr; }

  // The opponent's true input of a frame, and the local pad's.
  static uint32_t Remote(uint32_t frame) { return (frame * 2654435761u >> 13) & 0xF; }
  static uint32_t Local(uint32_t frame) { return (frame * 40503u >> 7) & 0xF; }

  // The first prediction of these frames is wrong.
  std::set<uint32_t> mispredicted;
  // How many frames late the opponent's inputs arrive, by image.
  std::function<uint32_t(uint32_t image)> lag = [](uint32_t image) { return 2 + image % 5; };
  // Called between the decision and the host's steps.
  std::function<void()> beforeSteps;
  // Called in each step between the simulation and the fight-step hook.
  std::function<void()> beforeHook;

  // One logic image; returns how many stand-in steps ran.
  uint32_t RunImage() {
    const uint32_t known = CurrentFrame + 1 > lag(image_) ? CurrentFrame + 1 - lag(image_) : 0;
    LastRemoteFrame = std::max(LastRemoteFrame, known);
    for (uint32_t f = 1; f <= LastRemoteFrame; ++f) truth_[f] = Record(Remote(f));
    DecideRollback(ReadHostView());
    if (beforeSteps) beforeSteps();
    const int32_t steps = StepCountFor(1, RollbackCount.load(), 0, true);
    const uint32_t before = test::StandinGame::Steps();
    for (int32_t i = 0; i < steps; ++i) Step();
    PostFrame();
    ++image_;
    return test::StandinGame::Steps() - before;
  }

  // The host's fight step: the gate, the pad copy, the simulation, the hook.
  void Step() {
    if (StepHeld.load() != 0) return;
    const uint32_t f = test::PeekWord(fight_.Manager() + 0x1C) + 1;
    const uint32_t remote = f <= LastRemoteFrame ? Remote(f) : Predict(f);
    used_[f] = Record(remote);
    test::StandinGame::WritePads(Local(f), remote);
    test::StandinGame::Step();
    if (beforeHook) beforeHook();
    FightStepHook();
  }

  // The photographed rows as the host holds them now.
  static std::vector<uint8_t> Rows() {
    std::vector<uint8_t> bytes(Layout(LayoutSide::Photo).slotSize);
    CopyRowsOut(LayoutSide::Photo, bytes.data());
    return bytes;
  }

 private:
  static InputRecord Record(uint32_t value) {
    InputRecord record{};
    record.words[0] = value;
    return record;
  }
  const InputRecord* Find(const std::map<uint32_t, InputRecord>& records, uint32_t frame) const {
    auto it = records.find(frame);
    return it == records.end() ? nullptr : &it->second;
  }
  uint32_t Predict(uint32_t frame) {
    if (mispredicted.count(frame) == 0 || !predictedOnce_.insert(frame).second) return Remote(frame);
    return Remote(frame) ^ 0x5;
  }

  static inline MatchDriver* g_driver = nullptr;
  test::FightHost& fight_;
  std::map<uint32_t, InputRecord> used_;
  std::map<uint32_t, InputRecord> truth_;
  std::set<uint32_t> predictedOnce_;
  uint32_t image_ = 0;
};

}  // namespace vesk::rollback
