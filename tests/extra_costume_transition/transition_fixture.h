// The transformation sound in the fake host: a costume fighter of the events' fixture,
// the host's sound data as the supported build holds it (event 0x117 naming the empty
// cue 0x1DF5, the sound definition 0x35C9), the stock sound entry, and in place of the
// host's entry a test function that records each call and the cue's script word it
// sees during the call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "extra/costume/events/event_host.h"
#include "tests/extra_costume/costume_builder.h"
#include "tests/extra_costume_events/events_fixture.h"

namespace vesk::test {

inline constexpr uint32_t kSoundEntry = 0x557C40;
inline constexpr uint32_t kHandle = 0x0000ABCD;
inline constexpr uint32_t kCharacter = 19;

struct SoundCall {
  uint32_t event;
  uint32_t zero;
  uint32_t cueDuring;  // the cue record's script word while the host plays
};

class TransitionTest : public EventsTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The 13 stock bytes of the host's sound entry.
  static void LayStockEntry();
  // The fighter on side 0 as the rules hand it over.
  vesk::extra::ActorSnapshot Snapshot() const;
  void Play() const;

  // Where the host's data lies.
  uintptr_t CueRecord() const { return cues_.Address() + 0x1DF5 * 8; }
  uint32_t CueWord() const;
  uint32_t EmptyScript() const { return emptyScript_.Address(); }
  static uint32_t OurScript();

  LowBlock events_{0x1000};
  LowBlock cues_{0x10000};
  LowBlock emptyScript_{0x1000};
  LowBlock definitions_{0x1B000};
  LowBlock definition_{0x1000};
  FakeActor* fighter_ = nullptr;

 public:
  // What the replaced entry heard, and what it does during a call.
  static std::vector<SoundCall>& Calls();
  static std::function<void()>& DuringCall();
  static bool& Admitted();
};

// The guard's refusal line for these values.
std::string GuardLine(bool context, bool active, bool model, bool signature, uint32_t phase);
// The played line for this handle and restore.
std::string PlayedLine(uint32_t handle, bool restored);

}  // namespace vesk::test
