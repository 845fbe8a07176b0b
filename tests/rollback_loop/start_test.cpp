// VeskRollback loaded into the fake host: the frame loop's hooks stand on the host's
// sites after start-up, in the i686 encoding, and lead into the plug-in's own stubs; a
// fight step that differs only loses its gate; a differing checkpoint site refuses with
// every host byte unchanged. One plug-in load per process: one CTest entry per scenario.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "tests/rollback/plugin_start.h"
#include "tests/rollback/rollback_sites.h"
#include "tests/rollback/test_log.h"

namespace vesk::rollback {
namespace {

using Bytes = std::vector<uint8_t>;

// The log line expected once when the fight-step gate is placed, and the one logged when it is
// refused.
constexpr const char* kGateLine = "Pas du combat (0x3F6810) accroche.";
constexpr const char* kGateRefused =
    "Pas du combat (0x3F6810) : accroche impossible (pas de coupure apres un evenement de scene predit).";

// The host image lies in this process, so its bytes are read straight from memory. TargetAt
// resolves the rel32 target of the call or jump at that address.
const uint8_t* At(uintptr_t address) { return reinterpret_cast<const uint8_t*>(address); }
uintptr_t TargetAt(uintptr_t instruction) { return DecodeRel32Target(instruction, At(instruction)); }
Bytes Read(uintptr_t address, size_t n) { return Bytes(At(address), At(address) + n); }

class LoopStart : public PluginStart {};

// The checkpoint call now enters a plug-in stub. That stub first calls the original 0x337A10, then
// has, at +5, the saving sequence the stub tests expect from BuildFightStepCallStub, then at +23 a
// call into the plug-in.
TEST_F(LoopStart, HooksStandOnTheHostsSites) {
  const std::string log = LoadAndWait("Pret : ");
  EXPECT_EQ(Count(log, kGateLine), 1u) << log;
  EXPECT_EQ(StartRefusals(log), 0u) << log;

  const uintptr_t call = HostAt(0x3F6857);
  EXPECT_EQ(At(call)[0], 0xE8);
  const uintptr_t callStub = TargetAt(call);
  ASSERT_TRUE(InPlugin(callStub));
  EXPECT_EQ(TargetAt(callStub), HostAt(0x337A10));
  EXPECT_EQ(Read(callStub + 5, 18), (Bytes{0x9C, 0x60, 0xFC, 0x8B, 0xEC, 0x81, 0xEC, 0x00, 0x02, 0x00, 0x00, 0x83,
                                           0xE4, 0xF0, 0x0F, 0xAE, 0x04, 0x24}));
  EXPECT_TRUE(InPlugin(TargetAt(callStub + 23)));

  // A 5-byte jump plus one 0x90 filler covers this site. The stub matches BuildStepCountStub's
  // layout, with its call at +1 and its two closing bytes at +6.
  const uintptr_t count = HostAt(0x423420);
  EXPECT_EQ(At(count)[0], 0xE9);
  EXPECT_EQ(At(count)[5], 0x90);
  const uintptr_t countStub = TargetAt(count);
  ASSERT_TRUE(InPlugin(countStub));
  EXPECT_EQ(Read(countStub, 2), (Bytes{0x52, 0xE8}));
  EXPECT_TRUE(InPlugin(TargetAt(countStub + 1)));
  EXPECT_EQ(Read(countStub + 6, 2), (Bytes{0x5A, 0xC3}));

  const uintptr_t step = HostAt(0x3F6810);
  EXPECT_EQ(At(step)[0], 0xE9);
  const uintptr_t gate = TargetAt(step);
  ASSERT_TRUE(InPlugin(gate));
  EXPECT_EQ(Read(gate, 2), (Bytes{0x83, 0x3D}));
  // The gate's compare reads a held flag that must lie inside the plug-in.
  uint32_t held = 0;
  std::memcpy(&held, At(gate + 2), sizeof held);
  EXPECT_TRUE(InPlugin(held));
  // After the compare, the gate replays the host's moved head with its flag address relocated
  // through HostAt. It then jumps back to 0x3F6815, just past the 5 head bytes.
  Bytes replay = {0x00, 0x74, 0x01, 0xC3, 0xA0};
  const Bytes flag = Le32(static_cast<uint32_t>(HostAt(0x1087A09)));
  replay.insert(replay.end(), flag.begin(), flag.end());
  EXPECT_EQ(Read(gate + 6, replay.size()), replay);
  EXPECT_EQ(At(gate + 15)[0], 0xE9);
  EXPECT_EQ(TargetAt(gate + 15), HostAt(0x3F6815));

  const uintptr_t scene = HostAt(0x3F4C35);
  EXPECT_EQ(At(scene)[0], 0xE8);
  EXPECT_TRUE(InPlugin(TargetAt(scene)));
}

TEST_F(LoopStart, AFightStepThatDiffersOnlyLosesItsGate) {
  // One changed byte at the fight-step site refuses only the gate. That byte stays as written, and
  // the other three hooks are still placed.
  test::WriteHost(0x3F6810, {0xA1});
  const std::string log = LoadAndWait("Pret : ");
  EXPECT_EQ(Count(log, kGateRefused), 1u) << log;
  EXPECT_EQ(Count(log, kGateLine), 0u) << log;
  EXPECT_EQ(test::ReadHost(0x3F6810, 1), Bytes{0xA1});
  EXPECT_EQ(At(HostAt(0x423420))[0], 0xE9);
  EXPECT_TRUE(InPlugin(TargetAt(HostAt(0x3F6857))));
  EXPECT_TRUE(InPlugin(TargetAt(HostAt(0x3F4C35))));
}

TEST_F(LoopStart, ADifferentCheckpointSiteRefusesWithTheHostUnchanged) {
  // Retargeting the checkpoint call makes that site differ. The whole host image is snapshotted so
  // the test can show the refusal wrote nothing.
  WriteCall(0x3F6857, HostAt(0x337A20));
  const Bytes before = test::ReadHost(0, test::kHostImageSize);
  const std::string line = "REFUS : points de controle impossibles (code different).";
  const std::string log = LoadAndWait(line);
  // The pause gives any late write or a "Pret" line time to appear before the checks.
  Sleep(300);
  EXPECT_EQ(Count(log, line), 1u) << log;
  EXPECT_EQ(Count(Log(), "Pret"), 0u) << Log();
  EXPECT_TRUE(test::ReadHost(0, test::kHostImageSize) == before);
}

}  // namespace
}  // namespace vesk::rollback
