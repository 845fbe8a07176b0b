/*
 * Lays out the transformation sound's host data in fake host memory and replaces the host's sound
 * entry with ReplacedEntry, which records each call together with the cue word it sees, then runs
 * the optional DuringCall action. SetUp builds on EventsTest's SetUp: it resets the recorded calls
 * and admission, installs the admission seam and the entry, enables the transition, writes the
 * event, cue and definition tables and their host pointers, lays the stock entry bytes, and
 * creates the side-0 fighter last. GuardLine and PlayedLine format the expected log lines.
 */
#include "tests/extra_costume_transition/transition_fixture.h"

#include <cstdio>
#include <cstring>

#include "extra/costume/events/event_seams.h"
#include "extra/costume/events/transition/transition_sound.h"
#include "extra/costume/glue/runtime_glue.h"
#include "testsupport/fake_host.h"

namespace vesk::test {
namespace {

using namespace vesk::extra;

std::vector<SoundCall> g_calls;
std::function<void()> g_duringCall;
bool g_admitted = true;
// Cached at SetUp so ReplacedEntry, a free function, can read the cue word.
uintptr_t g_cueRecord = 0;

uint32_t Word(uintptr_t address) {
  uint32_t value = 0;
  std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof value);
  return value;
}

void Put32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, sizeof value); }
void Put16(uint8_t* at, uint16_t value) { std::memcpy(at, &value, sizeof value); }

uint32_t ReplacedEntry(uint32_t event, uint32_t zero) {
  // The call is recorded before DuringCall runs, so cueDuring is the word as it stood before any
  // rewrite.
  g_calls.push_back({event, zero, Word(g_cueRecord)});
  if (g_duringCall) g_duringCall();
  return kHandle;
}

bool Admit() { return g_admitted; }

}  // namespace

std::vector<SoundCall>& TransitionTest::Calls() { return g_calls; }
std::function<void()>& TransitionTest::DuringCall() { return g_duringCall; }
bool& TransitionTest::Admitted() { return g_admitted; }

void TransitionTest::SetUp() {
  EventsTest::SetUp();
  g_calls.clear();
  g_duringCall = nullptr;
  g_admitted = true;
  g_cueRecord = CueRecord();
  CostumeEventSeamTable.admitOnlineTrial = Admit;
  UseSoundEntryForTests(ReplacedEntry);
  StateCostumes::SetTransitionEnabled(true, true);
  RuntimeGlue::EnableNativeTransitionSound(true);

  // Event 0x117 names cue 0x1DF5, whose script is the empty one and whose word is 0x79.
  Put32(events_.Bytes() + 0x117 * 4, 0x1DF5);
  emptyScript_.Bytes()[0] = 0x1E;
  // Cue records are 8 bytes each, the script pointer followed by a word, so cue 0x1DF5 starts at
  // 0x1DF5 * 8.
  Put32(cues_.Bytes() + 0x1DF5 * 8, EmptyScript());
  Put32(cues_.Bytes() + 0x1DF5 * 8 + 4, 0x79);
  // Sound 0x35C9: bank 1, sample 318.
  Put32(definitions_.Bytes() + 0x35C9 * 8, definition_.Address());
  Put32(definition_.Bytes() + 0x14, 0);
  Put16(definition_.Bytes() + 0x18, 0);
  Put16(definition_.Bytes() + 0x1A, 0x35C9);
  Put16(definition_.Bytes() + 0x1C, 1);
  Put16(definition_.Bytes() + 0x1E, 318);
  WriteHostU32(0x207121C, events_.Address());
  WriteHostU32(0x2070824, cues_.Address());
  WriteHostU32(0x2070828, definitions_.Address());
  // One past 0x35C9, the smallest count that still admits the sound.
  WriteHostU32(0x207082C, 0x35CA);
  LayStockEntry();

  fighter_ = &Fighter(0, schoolgirl_, NativeNodes(24), kCharacter);
}

void TransitionTest::TearDown() {
  UseSoundEntryForTests(nullptr);
  RuntimeGlue::EnableNativeTransitionSound(false);
  g_duringCall = nullptr;
  EventsTest::TearDown();
}

void TransitionTest::LayStockEntry() {
  WriteHostCode(kSoundEntry, {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x0C, 0x57, 0x8B, 0x7D, 0x08, 0x83, 0xFF, 0xFF});
}

ActorSnapshot TransitionTest::Snapshot() const {
  ActorSnapshot s{};
  // A failed snapshot marks the test as failed but still returns the zero-initialised snapshot.
  EXPECT_TRUE(TakeActorSnapshot(fighter_->Address(), &s));
  return s;
}

void TransitionTest::Play() const {
  const ActorSnapshot s = Snapshot();
  PlayTransitionSound(&s, 1);
}

uint32_t TransitionTest::CueWord() const { return Word(CueRecord()); }

uint32_t TransitionTest::OurScript() {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(TransformationCueScript));
}

std::string GuardLine(bool context, bool active, bool model, bool signature, uint32_t phase) {
  char line[192];
  std::snprintf(line, sizeof line,
                "Transition sound guard refused: enabled=1 changed=1 context=%d active=%d model=%d signature=%d "
                "phase=%u",
                context, active, model, signature, phase);
  return line;
}

std::string PlayedLine(uint32_t handle, bool restored) {
  char line[192];
  std::snprintf(line, sizeof line,
                "Transformation sound event=117 cue=1DF5 sound=35C9 bank=1 sample=318 handle=%08X cue_restored=%d",
                handle, restored);
  return line;
}

}  // namespace vesk::test
