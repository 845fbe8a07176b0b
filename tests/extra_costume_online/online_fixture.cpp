/*
 * Gives the online tests a controllable host. Variables hold a fake millisecond clock and the
 * chosen recorder, setters write the online flags, lobby flags, game state, recorder pointer and
 * frame counter into fake host memory, and the switches are written into the glue state. Lay must
 * run first, since it installs the clock and the host base that the setters write through. Forget
 * clears the trial, the rule and event state, and the costume log between cases. Pushed drains the
 * log so that each check sees only new lines.
 */
#include "tests/extra_costume_online/online_fixture.h"

#include "extra/costume/events/event_host.h"
#include "extra/costume/events/rules/break_rules.h"
#include "extra/costume/events/rules/event_ring.h"
#include "extra/costume/events/rules/script_tracking.h"
#include "extra/costume/glue/costume_log_ring.h"
#include "extra/costume/glue/glue_state.h"
#include "extra/costume/glue/runtime_glue.h"
#include "extra/kit/host_access.h"
#include "testsupport/fake_host.h"

namespace vesk::test {
namespace {

using namespace vesk::extra;

// The fake time starts at 200000 ms and is only moved by Advance or reset by Lay.
uint64_t g_now = 200000;
// This is the recorder's host offset, with 0 meaning none. SetFrame adds the frame field offset to
// it.
uint32_t g_recorder = 0;

uint64_t Clock() { return g_now; }

}  // namespace

void OnlineHost::Lay() {
  g_now = 200000;
  UseEventClockForTests(Clock);
  // Both the glue and the costume events are given the same base, so addresses written here are
  // read back at the same place.
  Glue().hostBase.store(kOnlineBase);
  SetCostumeHostBase(kOnlineBase);
  SetOnline(false);
  SetLobbyFlags(0);
  SetGameState(kLobbySessionState);
  UseRecorder(0);
  SetSwitches({});
  // Forget runs last, so anything logged while the host state was set up is discarded.
  Forget();
}

void OnlineHost::Forget() {
  ForgetOnlineTrialForTests();
  SetLaboratoryTracking(false);
  ResetDangerMemory();
  ResetCostumeEventRing();
  // Draining with an empty callback throws away any lines still in the log.
  CostumeLog().Drain([](const char*) {});
}

void OnlineHost::SetSwitches(const TrialSwitches& switches) {
  GlueState& g = Glue();
  g.onlineCostumeTrial.store(switches.optIn);
  g.rollbackCostumes.store(switches.rollbackCostumes);
  g.rollbackDisabled.store(switches.rollbackDisabled);
}

void OnlineHost::SetOnline(bool online) { WriteHostU32(GameOnlineFlags, online ? kOnlineBit : 0); }

void OnlineHost::SetLobbyFlags(uint32_t flags) { WriteHostU32(GameLobbyFlags, flags); }

void OnlineHost::SetGameState(uint32_t state) { WriteHostU32(GameState, state); }

void OnlineHost::UseRecorder(uint32_t offset) {
  g_recorder = offset;
  // An offset of 0 stores a null recorder pointer rather than the bare base address.
  WriteHostU32(GameRecorderPtr, offset == 0 ? 0 : kOnlineBase + offset);
}

void OnlineHost::SetFrame(uint32_t frame) { WriteHostU32(g_recorder + kRecorderFrameOffset, frame); }

void OnlineHost::Advance(uint64_t ms) { g_now += ms; }

uint64_t OnlineHost::Now() { return g_now; }

std::vector<std::string> OnlineHost::Pushed() {
  // The drain lambda captures nothing, so it collects the lines into a function-local static,
  // which is cleared on each call before it is returned as a copy.
  static std::vector<std::string> lines;
  lines.clear();
  CostumeLog().Drain([](const char* line) { lines.emplace_back(line); });
  return lines;
}

size_t OnlineHost::CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& line : lines) n += line.starts_with(prefix) ? 1 : 0;
  return n;
}

// The fields are passed in as one string and followed by the fixed ending; for example
// ("native-only", false, f) gives "ONLINE TRIAL native-only REFUSED: " + f + "; peer state
// unverified".
std::string TrialLine(const char* mode, bool admitted, const std::string& fields) {
  return std::string("ONLINE TRIAL ") + mode + (admitted ? " ADMITTED: " : " REFUSED: ") + fields +
         "; peer state unverified";
}

}  // namespace vesk::test
