// The scene-event rows in the fake host: each installs on the stock bytes, and the site
// read back in the i686 encoding leads to its stub (or function) with the right cells
// and continuations; other bytes are refused with every host byte unchanged; the sound
// wrapper chains in front of another module's jump.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/code/x86_code.h"
#include "rollback/scene/event_filters.h"
#include "rollback/scene/host_guards.h"
#include "rollback/scene/scene_rows.h"
#include "rollback/scene/scene_stubs.h"
#include "rollback/scene/sound_dedup.h"
#include "scene_fixture.h"
#include "tests/rollback/rollback_sites.h"
#include "tests/rollback/test_log.h"

namespace vesk::rollback {
namespace {

using Bytes = std::vector<uint8_t>;

// Turns an absolute address into a byte pointer, so stubs found by decoding jumps are read the
// same way as host sites.
const uint8_t* At(uintptr_t address) { return reinterpret_cast<const uint8_t*>(address); }
Bytes Read(uintptr_t address, size_t n) { return Bytes(At(address), At(address) + n); }
// Target takes a host offset. HostAt gives the absolute address that the rel32 is measured from,
// while test::Host gives the bytes to decode.
uintptr_t Target(uint32_t site) { return DecodeRel32Target(HostAt(site), test::Host(site)); }
// TargetAt takes an absolute address instead, for instructions inside stubs.
uintptr_t TargetAt(uintptr_t instruction) { return DecodeRel32Target(instruction, At(instruction)); }
// The target of a 6-byte 0F cc rel32.
uintptr_t JccTargetAt(uintptr_t instruction) { return TargetAt(instruction + 1); }
// memcpy reads the four bytes without needing them to be aligned. Cells such as wrapper + 0x1D sit
// at odd offsets.
uint32_t U32At(uintptr_t address) {
  uint32_t value = 0;
  std::memcpy(&value, At(address), sizeof value);
  return value;
}
// Stub cells hold 32-bit absolute addresses, so a variable's address is cut to its low 32 bits
// before it is compared with them.
uint32_t Low(const void* address) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)); }
uintptr_t Address(auto* object) { return reinterpret_cast<uintptr_t>(object); }

// E9 to the stub, then n NOPs.
uintptr_t JumpWithNops(uint32_t site, size_t nops) {
  // These are EXPECTs rather than ASSERTs. A wrong byte is reported with the site in hex, and the
  // decoded target is still returned, so the test's later checks still run.
  EXPECT_EQ(test::ReadHost(site, 1), Bytes{0xE9}) << std::hex << site;
  EXPECT_EQ(test::ReadHost(site + 5, nops), Bytes(nops, 0x90)) << std::hex << site;
  return Target(site);
}

// The core sites are written both before and after each test, so every install starts from stock
// bytes and no patch carries over into the next test.
class SceneRows : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    WriteCoreSites();
  }
  void TearDown() override {
    WriteCoreSites();
    SceneTest::TearDown();
  }
};

// Ten bytes are replaced: a jump and five NOPs. The trampoline first replays the compare. Its last
// jump, at +40, rejoins at 0x31B884, which is ten bytes past the site 0x31B87A used in the start
// test.
TEST_F(SceneRows, KoBlockerStandsOverTheCompare) {
  ASSERT_TRUE(InstallKoBlocker(HostBase()));
  const uintptr_t trampoline = JumpWithNops(kGameKoCompare, 5);
  EXPECT_EQ(Read(trampoline, 4), (Bytes{0x66, 0x39, 0x46, 0xFE}));
  EXPECT_EQ(JccTargetAt(trampoline + 4), HostAt(0x31B884));
  EXPECT_EQ(U32At(trampoline + 12), Low(&KoBlockArmed));
  EXPECT_EQ(JccTargetAt(trampoline + 17), HostAt(0x31B9C3));
  EXPECT_EQ(U32At(trampoline + 26), Low(&KoBlockCount));
  EXPECT_EQ(TargetAt(trampoline + 40), HostAt(0x31B884));
}

// Six bytes are replaced here, a jump and one NOP, so the continuation cell holds 0x557C40 + 6 =
// 0x557C46. Because the entry held stock bytes, the alternative cell stays 0. The cell at +0x32
// must name the same variable as the one at +0x1D.
TEST_F(SceneRows, SoundWrapperOverTheStockEntry) {
  ASSERT_TRUE(InstallSoundEntryWrapper(HostBase()));
  const uintptr_t wrapper = JumpWithNops(kGameSoundEntry, 1);
  EXPECT_EQ(TargetAt(wrapper + 0x0A), Address(&SoundDedupFilter));
  EXPECT_EQ(U32At(wrapper + 0x1D), Low(&SoundEntryAlternative));
  EXPECT_EQ(U32At(wrapper + 0x2C), Low(&SoundEntryContinuation));
  EXPECT_EQ(U32At(wrapper + 0x32), Low(&SoundEntryAlternative));
  EXPECT_EQ(Read(wrapper + 0x36, 4), (Bytes{0x83, 0xC8, 0xFF, 0xC3}));
  EXPECT_EQ(SoundEntryContinuation, static_cast<uint32_t>(HostAt(0x557C46)));
  EXPECT_EQ(SoundEntryAlternative, 0u);
}

// Here the entry already holds another module's jump. The install records that jump's target in
// SoundEntryAlternative and still lays its own jump, so the wrapper runs first and the cell it
// reads at +0x32 leads on to the other module.
TEST_F(SceneRows, SoundWrapperRunsInFrontOfAnotherModulesJump) {
  // Another module's jump and NOP over the entry.
  const uintptr_t other = HostAt(0x1F00000);
  uint8_t jump[5];
  ASSERT_TRUE(EncodeRel32(0xE9, HostAt(kGameSoundEntry), other, jump));
  test::WriteHost(kGameSoundEntry, {jump[0], jump[1], jump[2], jump[3], jump[4], 0x90});
  ASSERT_TRUE(InstallSoundEntryWrapper(HostBase()));
  const uintptr_t wrapper = JumpWithNops(kGameSoundEntry, 1);
  EXPECT_EQ(Read(wrapper, 4), (Bytes{0x8B, 0x44, 0x24, 0x04}));
  EXPECT_EQ(SoundEntryAlternative, static_cast<uint32_t>(other));
  EXPECT_EQ(U32At(wrapper + 0x32), Low(&SoundEntryAlternative));
}

// A first byte of 0xCC matches neither the stock head nor a jump. The install returns false and
// all six bytes stay as written.
TEST_F(SceneRows, SoundEntryOfAnotherShapeIsRefused) {
  test::WriteHost(kGameSoundEntry, {0xCC, 0x8B, 0xEC, 0x83, 0xEC, 0x0C});
  EXPECT_FALSE(InstallSoundEntryWrapper(HostBase()));
  EXPECT_EQ(test::ReadHost(kGameSoundEntry, 6), (Bytes{0xCC, 0x8B, 0xEC, 0x83, 0xEC, 0x0C}));
}

// Each table entry now points at its own stub. The stub holds the entry number as a 32-bit value
// at +2, a call to SceneCommandFilter at +6, and a jump to that entry's stock target at +29.
TEST_F(SceneRows, CommandEntriesLeadToTheirStubs) {
  ASSERT_TRUE(InstallSceneCommands(HostBase()));
  for (const SceneCommand& command : kSceneCommands) {
    const uintptr_t stub = test::ReadHostU32(kGameCommandTable + 4 * command.entry);
    EXPECT_EQ(Read(stub, 2), (Bytes{0x60, 0x68})) << command.entry;
    EXPECT_EQ(U32At(stub + 2), command.entry);
    EXPECT_EQ(TargetAt(stub + 6), Address(&SceneCommandFilter));
    EXPECT_EQ(TargetAt(stub + 29), HostAt(command.stockTarget));
  }
}

// Entry 145 holds a foreign value, so the install reports false and leaves that entry alone.
// Entries 56 and 147 still no longer hold their stock targets, because each entry is checked and
// replaced on its own.
TEST_F(SceneRows, CommandEntriesAreTakenOneByOne) {
  test::WriteHostU32(kGameCommandTable + 4 * 145, 0x1234);
  EXPECT_FALSE(InstallSceneCommands(HostBase()));
  EXPECT_EQ(test::ReadHostU32(kGameCommandTable + 4 * 145), 0x1234u);
  EXPECT_NE(test::ReadHostU32(kGameCommandTable + 4 * 56), static_cast<uint32_t>(HostAt(0x32A570)));
  EXPECT_NE(test::ReadHostU32(kGameCommandTable + 4 * 147), static_cast<uint32_t>(HostAt(0x32B490)));
}

// Each detour's jump back lands just past the replaced bytes, since a jump with n NOPs covers 5 +
// n bytes. The zone switch at 0x597AF0 with one NOP resumes at 0x597AF6, the launch at 0x323960
// with none resumes at 0x323965, and the cinematic requests at 0x366100 with four resume at
// 0x366109.
TEST_F(SceneRows, DetoursReplayTheirHeads) {
  const uintptr_t base = HostBase();
  ASSERT_TRUE(InstallZoneSwitchHook(base));
  ASSERT_TRUE(InstallSequenceLaunchHook(base));
  ASSERT_TRUE(InstallCinematicRequestHook(base));
  ASSERT_TRUE(InstallSequenceEndHook(base));
  ASSERT_TRUE(InstallHeapFreeHook(base));
  ASSERT_TRUE(InstallRenderStackRemove(base));

  const uintptr_t zone = JumpWithNops(kGameZoneSwitch, 1);
  EXPECT_EQ(TargetAt(zone + 9), Address(&ZoneSwitchNote));
  EXPECT_EQ(Read(zone + 18, 6), (Bytes{0x55, 0x8B, 0xEC, 0x8B, 0x45, 0x08}));
  EXPECT_EQ(TargetAt(zone + 24), HostAt(0x597AF6));

  const uintptr_t launch = JumpWithNops(kGameSequenceLaunch, 0);
  EXPECT_EQ(TargetAt(launch + 15), Address(&SequenceLaunchFilter));
  EXPECT_EQ(Read(launch + 32, 8), (Bytes{0xC2, 0x10, 0x00, 0x55, 0x8B, 0xEC, 0x6A, 0xFF}));
  EXPECT_EQ(TargetAt(launch + 40), HostAt(0x323965));

  const uintptr_t cinematic = JumpWithNops(kGameCinematicRequests, 4);
  EXPECT_EQ(TargetAt(cinematic + 1), Address(&CinematicRequestFilter));
  EXPECT_EQ(TargetAt(cinematic + 25), HostAt(0x366109));

  // The sequence-end stub has two exits. 0x3241B9 is six bytes past 0x3241B3, right after the jump
  // and its NOP; 0x3241BD is the other exit.
  const uintptr_t end = JumpWithNops(kGameSequenceEndTest, 1);
  EXPECT_EQ(TargetAt(end + 8), Address(&SequenceEndFilter));
  EXPECT_EQ(TargetAt(end + 21), HostAt(0x3241BD));
  EXPECT_EQ(TargetAt(end + 26), HostAt(0x3241B9));

  const uintptr_t heap = JumpWithNops(kGameHeapFree, 0);
  EXPECT_EQ(TargetAt(heap + 11), Address(&DoubleFreeFilter));
  EXPECT_EQ(TargetAt(heap + 36), HostAt(0x7667C5));

  // The render-stack site needs no stub. Its jump goes straight to RenderStackRemove, and three
  // NOPs fill out the eight replaced bytes.
  EXPECT_EQ(JumpWithNops(kGameRenderStackRemove, 3), Address(&RenderStackRemove));
}

// The call sites keep their call but now lead to a stub, which calls UpperFlowFilter first and
// then the stock target at +16. The court-break call goes straight to CourtBreakGuard. Taking both
// flow calls gives the single joint log line.
TEST_F(SceneRows, CallsLeadToTheirStubs) {
  TestLog log;
  const uintptr_t base = HostBase();
  ASSERT_TRUE(InstallUpperFlowStubs(base));
  ASSERT_TRUE(InstallCourtBreakGuard(base));
  const uintptr_t two = Target(kGameFlowStateTwoCall);
  EXPECT_EQ(TargetAt(two + 1), Address(&UpperFlowFilter));
  EXPECT_EQ(TargetAt(two + 16), HostAt(0x5FEFA0));
  EXPECT_EQ(TargetAt(Target(kGameFlowStateThreeCall) + 16), HostAt(0x5FDF50));
  EXPECT_EQ(Target(kGameCourtBreakCall), Address(&CourtBreakGuard));
  FlushLog(0);
  EXPECT_EQ(Count(log.Text(),
                  "Flow haut : passages aux etats 2 et 3 traites comme des evenements de scene "
                  "(0x9FF597, 0xA03BA8).\n"),
            1u);
}

// The state-three call already targets 0x5FDF60, so its rel32 is still 0x5FDF60 minus the next
// instruction's address. The install still returns true because the state-two call was taken, and
// the log names the refused site instead of writing the joint line.
TEST_F(SceneRows, SecondFlowCallRefusedAlone) {
  TestLog log;
  WriteCall(kGameFlowStateThreeCall, HostAt(0x5FDF60));
  ASSERT_TRUE(InstallUpperFlowStubs(HostBase()));
  EXPECT_EQ(test::ReadHost(kGameFlowStateThreeCall + 1, 4),
            Le32(static_cast<uint32_t>(HostAt(0x5FDF60) - HostAt(kGameFlowStateThreeCall + 5))));
  FlushLog(0);
  EXPECT_EQ(Count(log.Text(), "Flow haut : etat 2 traite (0x9FF597) ; REFUS de l'accroche 0xA03BA8.\n"), 1u);
  EXPECT_EQ(Count(log.Text(), "Flow haut : passages"), 0u);
}

// Each row's site with one byte changed.
void SpoilSceneSites() {
  for (const uint32_t site : {kGameKoCompare + 6, kGameSoundEntry, kGameZoneSwitch, kGameRenderStackRemove,
                              kGameSequenceLaunch, kGameCinematicRequests, kGameSequenceEndTest, kGameHeapFree})
    test::Host(site)[0] ^= 0x01;
  for (const uint32_t call : {kGameFlowStateTwoCall, kGameCourtBreakCall}) test::Host(call + 1)[0] ^= 0x01;
  for (const SceneCommand& command : kSceneCommands) test::WriteHostU32(kGameCommandTable + 4 * command.entry, 1);
}

// All eleven installs are tried on the spoiled sites. The whole image is then compared byte for
// byte, so a refused row that wrote anything anywhere would fail the test.
TEST_F(SceneRows, OtherBytesAreRefusedWithTheHostUnchanged) {
  SpoilSceneSites();
  const Bytes before = test::ReadHost(0, test::kHostImageSize);
  const uintptr_t base = HostBase();
  for (bool (*install)(uintptr_t) :
       {InstallKoBlocker, InstallSoundEntryWrapper, InstallSceneCommands, InstallZoneSwitchHook, InstallUpperFlowStubs,
        InstallRenderStackRemove, InstallCourtBreakGuard, InstallSequenceLaunchHook, InstallCinematicRequestHook,
        InstallSequenceEndHook, InstallHeapFreeHook})
    EXPECT_FALSE(install(base));
  EXPECT_TRUE(test::ReadHost(0, test::kHostImageSize) == before);
}

// Object-event thunks laid into unused host memory.
constexpr uint32_t kThunks = 0x2010000;

// Thirteen bytes are written, and only the tenth byte, the slot offset, varies between thunks.
void WriteThunk(uint32_t at, uint8_t slotOffset) {
  test::WriteHost(at, {0x55, 0x8B, 0xEC, 0x8B, 0x09, 0x8B, 0x01, 0x8B, 0x40, slotOffset, 0x5D, 0xFF, 0xE0});
}

TEST_F(SceneRows, ObjectEventThunksThatMatchTheirPattern) {
  // Not one thunk address is known for this build: the row places nothing.
  const Bytes before = test::ReadHost(0, test::kHostImageSize);
  // With no known thunk addresses the row returns true and changes nothing, so an empty list does
  // not count as a refusal.
  EXPECT_TRUE(InstallObjectEventHooks(HostBase()));
  EXPECT_TRUE(test::ReadHost(0, test::kHostImageSize) == before);

  WriteThunk(kThunks, 0x64);
  WriteThunk(kThunks + 0x20, 0x10);
  WriteThunk(kThunks + 0x40, 0x48);
  test::Host(kThunks + 0x40 + 10)[0] = 0xC3;  // not the pattern
  // The zero entry is skipped, and the third thunk's changed byte 10 breaks its pattern, so only
  // two of the four entries are hooked.
  const uint32_t thunks[] = {kThunks, 0, kThunks + 0x20, kThunks + 0x40};
  EXPECT_EQ(InstallObjectEventHooksAt(HostBase(), thunks), 2u);
  for (const uint32_t thunk : {kThunks, kThunks + 0x20}) {
    EXPECT_EQ(test::ReadHost(thunk, 1), Bytes{0xE9});
    // Only the first five bytes are replaced by the jump. The bytes from +5 on keep the thunk's
    // own code, its slot offset included.
    EXPECT_EQ(test::ReadHost(thunk + 5, 8),
              (Bytes{0x8B, 0x01, 0x8B, 0x40, test::Host(thunk + 9)[0], 0x5D, 0xFF, 0xE0}));
    EXPECT_EQ(TargetAt(Target(thunk) + 10), Address(&ObjectEventFilter));
  }
  // The first thunk's stub holds its slot offset divided by four at +8: 0x64 / 4 = 25.
  EXPECT_EQ(At(Target(kThunks))[8], 0x64 / 4);
  // The two stubs differ from +24 on. For slot 0x10, the stub repeats the thunk's pattern bytes
  // with that offset and ends in the same two bytes, FF E0.
  EXPECT_EQ(Read(Target(kThunks) + 24, 9), (Bytes{0x85, 0xC0, 0x74, 0x05, 0x33, 0xC0, 0xC2, 0x04, 0x00}));
  EXPECT_EQ(Read(Target(kThunks + 0x20) + 24, 9), (Bytes{0x8B, 0x09, 0x8B, 0x01, 0x8B, 0x40, 0x10, 0xFF, 0xE0}));
  // The thunk refused for its pattern keeps its first byte, 0x55.
  EXPECT_EQ(test::ReadHost(kThunks + 0x40, 1), Bytes{0x55});
}

}  // namespace
}  // namespace vesk::rollback
