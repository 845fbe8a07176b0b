// Two fighters in the fake host: for each side a costume actor of the state machine's
// test builder, made the host's active fighter of that side (its side byte, its player
// block naming it back, the host's actor query answering it), and the host functions
// the events call, answering what the test sets. The clock is the test's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "extra/costume/events/event_host.h"
#include "tests/extra_costume/costume_fixture.h"

namespace vesk::test {

inline constexpr uint32_t kBase = 0x400000;

// What the host functions answer.
struct HostAnswers {
  uint32_t actors[2] = {};
  uint32_t powerBlow[2] = {};
  uint32_t taunt[2] = {};
  uint32_t tauntQueries = 0;
  uint32_t partner = 0;
  uint32_t contact = 0;
  uint32_t hitKind = 0;
  uint32_t contactQueries = 0;
  uint32_t contactAction = 0;  // read through the pointer the host got
  uint32_t contactSelector = 0;
  uint32_t draws = 0;
  uintptr_t drawnActor = 0;
  uintptr_t drawnA2 = 0;
  uintptr_t drawnA3 = 0;
};
HostAnswers& Answers();

class EventsTest : public CostumeTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A fighter of the character on the side, wearing the model.
  FakeActor& Fighter(uint32_t side, const FakeModel& model, const std::vector<uint8_t>& nodes, uint32_t character);
  static void SetAction(uint32_t side, uint32_t action, uint8_t mode);
  static void SetDanger(uint32_t side, uint8_t kind, uint32_t state);
  static void SetInterpreterPosition(uint32_t side, uint32_t position);
  static void SetGameMode(uint32_t mode);
  // The host's online bit, as the glue's predicate and the state machine's see it.
  static void SetHostOnline(bool online);
  static void Advance(uint64_t ms);
  // The renderer hook's draw of the actor.
  static uint32_t Draw(const FakeActor& actor);
  // The costume log ring's lines since the last call.
  static std::vector<std::string> Pushed();
  static size_t Count(const std::vector<std::string>& lines, const std::string& text);

  std::unique_ptr<FakeActor> fighters_[2];
};

}  // namespace vesk::test
