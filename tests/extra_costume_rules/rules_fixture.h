// The costume events' fixture with the Power Blow, KO and VF rules in the events' table,
// as arming puts them: the transition sound and burst are recorded, both fighters start
// with life left, and the recorded-input frame is the test's.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/extra_costume_events/events_fixture.h"

namespace vesk::test {

struct Effect {
  uint32_t side;
  uint32_t actor;
};

class RulesTest : public EventsTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  static void SetLife(uint32_t side, int16_t life);
  static void SetRecordedFrame(uint32_t frame);
  static const std::vector<Effect>& Sounds();
  static const std::vector<Effect>& Bursts();
  // Lines of the costume log since the last call that start with prefix.
  static size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix);
};

}  // namespace vesk::test
