/*
 * Installs the event rules in the events' seam table, then replaces the transition sound and burst
 * with recorders the tests read back. It gives both fighters full life and points the host's game
 * recorder at a block whose frame word SetRecordedFrame writes. TearDown clears the recorder
 * pointer, the rule state and the KO camera before the events fixture's own teardown.
 */
#include "tests/extra_costume_rules/rules_fixture.h"

#include "extra/costume/events/event_seams.h"
#include "extra/costume/events/rules/event_rules.h"
#include "extra/costume/glue/runtime_glue.h"
#include "testsupport/fake_host.h"

namespace vesk::test {
namespace {

using namespace vesk::extra;

// GameRecorderPtr holds kBase plus this offset, while SetRecordedFrame writes through the bare
// offset.
constexpr uint32_t kRecorder = 0x1900000;
constexpr int16_t kFullLife = 100;

std::vector<Effect> g_sounds;
std::vector<Effect> g_bursts;

void Sound(const ActorSnapshot* s, uint32_t on) {
  // Only calls with on == 1 count as a played sound.
  if (on == 1) g_sounds.push_back({s->side, s->actor});
}

void Burst(const ActorSnapshot* s, uint32_t on, uint32_t toggle) {
  // A burst is recorded only when both on and toggle are 1.
  if (on == 1 && toggle == 1) g_bursts.push_back({s->side, s->actor});
}

}  // namespace

void RulesTest::SetUp() {
  EventsTest::SetUp();
  // The rules are forgotten first so each test starts from fresh rule state. The recorders are
  // installed after UseEventRules, which would otherwise overwrite them.
  ForgetEventRulesForTests();
  UseEventRules(CostumeEventSeamTable);
  CostumeEventSeamTable.playTransitionSound = Sound;
  CostumeEventSeamTable.emitTransitionBurst = Burst;
  g_sounds.clear();
  g_bursts.clear();
  for (uint32_t side = 0; side < 2; ++side) SetLife(side, kFullLife);
  WriteHostU32(GameRecorderPtr, kBase + kRecorder);
  SetRecordedFrame(0);
}

void RulesTest::TearDown() {
  WriteHostU32(GameRecorderPtr, 0);
  ForgetEventRulesForTests();
  UseKoSpecialCameraForTests(nullptr);
  EventsTest::TearDown();
}

void RulesTest::SetLife(uint32_t side, int16_t life) {
  // Life is written as two little-endian bytes. For example, 100 gives 64 00 and -1 gives FF FF.
  const auto word = static_cast<uint16_t>(life);
  WriteHost(PlayerBlockOffset(side) + kBlockLife, {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)});
}

void RulesTest::SetRecordedFrame(uint32_t frame) { WriteHostU32(kRecorder + kRecorderFrameOffset, frame); }

const std::vector<Effect>& RulesTest::Sounds() { return g_sounds; }

const std::vector<Effect>& RulesTest::Bursts() { return g_bursts; }

size_t RulesTest::CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& line : lines) n += line.starts_with(prefix) ? 1 : 0;
  return n;
}

}  // namespace vesk::test
