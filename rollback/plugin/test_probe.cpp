// Test build only: an export through which a fake host process reports the lobby
// session's, the online phase's and the Replay Takeover's state (its checkpoints
// included) to the test that drives it, counters of what the service thread handed on to the online phase and the
// desync checks, and an export that stands for the F5 abandon key and for the
// takeover's F5, F6 and F7 keys. The product has none of them.
#ifdef VESK_TEST_SEAMS
#include <atomic>
#include <cstdint>
#include <cstring>

#include "rollback/frame/settings.h"
#include "rollback/frame/shared_state.h"
#include "rollback/loop/state/loop_state.h"
#include "rollback/net/online/online_state.h"
#include "rollback/net/service/abandon_key.h"
#include "rollback/net/service/service_seams.h"
#include "rollback/net/session/lobby_session.h"
#include "rollback/takeover/checkpoints/checkpoint_tables.h"
#include "rollback/takeover/control/takeover_keys.h"
#include "rollback/takeover/control/takeover_state.h"
#include "rollback/takeover/panels/takeover_panels.h"
#include "rollback/takeover/rounds/round_bank.h"
#include "rollback/takeover/rounds/round_runs.h"
#include "rollback/takeover/rounds/round_table.h"

namespace vesk::rollback {
namespace {

std::atomic<int64_t> g_abandons{0};
std::atomic<int64_t> g_bisections{0};
ServiceSeams g_handedOn = {};

void CountAbandon(const AbandonPacket& packet) {
  g_abandons.fetch_add(1);
  g_handedOn.abandonReceived(packet);
}

void CountBisection(const BisectPacket& packet, DWORD now) {
  g_bisections.fetch_add(1);
  g_handedOn.storeBisection(packet, now);
}

// Counts from the plug-in's load on, in front of whatever the table holds then.
struct Counting {
  Counting() {
    g_handedOn = NetSeams;
    NetSeams.abandonReceived = CountAbandon;
    NetSeams.storeBisection = CountBisection;
  }
} g_counting;

int64_t ModdedCount() {
  uint64_t members[kMaxModdedMembers];
  return GetModdedMembers(members);
}

// The ping the automatic delay was taken from, as the bits of its float: the delay
// bands are compared exactly.
int64_t DelayPingBits() {
  uint32_t bits = 0;
  std::memcpy(&bits, &Phase.delayPing, sizeof bits);
  return bits;
}

struct Probe {
  const char* name;
  int64_t (*read)();
};

constexpr Probe kProbes[] = {
    {"opponent", [] { return static_cast<int64_t>(GetOpponent()); }},
    {"modded", ModdedCount},
    {"mismatch", [] { return static_cast<int64_t>(PeerSettingsMismatch.load()); }},
    {"abandons", [] { return g_abandons.load(); }},
    {"bisections", [] { return g_bisections.load(); }},
    {"phaseActive", [] { return static_cast<int64_t>(PhaseActive.load()); }},
    {"phaseNumber", [] { return static_cast<int64_t>(Phase.number); }},
    {"phaseStart", [] { return static_cast<int64_t>(Phase.start); }},
    {"phaseOpponent", [] { return static_cast<int64_t>(Phase.opponent); }},
    {"delay", [] { return static_cast<int64_t>(CurrentDelay); }},
    {"pingMs", [] { return static_cast<int64_t>(SmoothedPing.load()); }},
    {"softStart", [] { return static_cast<int64_t>(Phase.softStart ? 1 : 0); }},
    {"delayPingBits", DelayPingBits},
    {"lastRemote", [] { return static_cast<int64_t>(LastRemoteFrame); }},
    {"fallback", [] { return static_cast<int64_t>(GameNetcodeFallback.load()); }},
    {"remoteAbandon", [] { return static_cast<int64_t>(Phase.remoteAbandon.set ? 1 : 0); }},
    {"takeoverActive", [] { return static_cast<int64_t>(TakeoverActive.load()); }},
    {"takeoverAsleep", [] { return static_cast<int64_t>(TakeoverAsleep() ? 1 : 0); }},
    {"takeoverPlayer", [] { return static_cast<int64_t>(TakeoverPlayer.load()); }},
    {"catchUpTarget", [] { return static_cast<int64_t>(CatchUpTarget.load()); }},
    {"checkpointFrame", [] { return static_cast<int64_t>(CheckpointFrame.load()); }},
    {"restartPending", [] { return static_cast<int64_t>(RestartPending.load() | RestartInProgress.load()); }},
    {"checkpointReady", [] { return static_cast<int64_t>(CheckpointReady.load()); }},
    {"checkpointReadyFrame", [] { return static_cast<int64_t>(CheckpointReadyFrame.load()); }},
    {"checkpointCount", [] { return static_cast<int64_t>(CheckpointCount.load()); }},
    {"returnCount", [] { return static_cast<int64_t>(ReturnCount.load()); }},
    {"checkpointRecords", [] { return static_cast<int64_t>(CheckpointParts.recordCount); }},
    {"roundCount", [] { return static_cast<int64_t>(RoundTable.count); }},
    {"roundJump", [] { return static_cast<int64_t>(RoundJump.load()); }},
    {"roundMenuOpen", [] { return static_cast<int64_t>(RoundMenu.open.load()); }},
    {"roundMenuSelection", [] { return static_cast<int64_t>(RoundMenu.selection.load()); }},
    {"bankRound", [] { return static_cast<int64_t>(CurrentBankRound.load()); }},
    {"fromBank", [] { return static_cast<int64_t>(FromBank); }},
};

// A takeover key pressed while the game's window is in front: what the keyboard
// thread's pass does with it (nothing while the takeover sleeps or is not installed).
struct KeyAct {
  const char* name;
  TakeoverKey key;
};
constexpr KeyAct kKeyActs[] = {{"takeoverF5", kKeyF5}, {"takeoverF6", kKeyF6}, {"takeoverF7", kKeyF7}};

bool PressTakeoverKey(const char* name) {
  for (const KeyAct& act : kKeyActs) {
    if (std::strcmp(act.name, name) != 0) continue;
    if (TakeoverActive.load() != 0 && !TakeoverAsleep()) ActOnKeys(KeyBit(act.key));
    return true;
  }
  return false;
}

}  // namespace
}  // namespace vesk::rollback

// The in-phase abandon request that the F5 key would make, or a takeover key's press;
// 0 for another action.
extern "C" __declspec(dllexport) int VeskRB_TestAct(const char* name) {
  if (vesk::rollback::PressTakeoverKey(name)) return 1;
  if (std::strcmp(name, "abandon") != 0) return 0;
  vesk::rollback::InPhaseAbandonRequest.store(1);
  return 1;
}

// The value of the named probe into *value; 0 for an unknown name.
extern "C" __declspec(dllexport) int VeskRB_TestProbe(const char* name, int64_t* value) {
  for (const auto& probe : vesk::rollback::kProbes) {
    if (std::strcmp(probe.name, name) != 0) continue;
    *value = probe.read();
    return 1;
  }
  return 0;
}
#endif
