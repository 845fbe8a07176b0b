// VeskRollback loaded into the fake host with [ReplayTakeover] Enabled=1: the takeover
// installs as the start-up's last step on the stock bytes, its hooks standing on the
// host's sites in the i686 encoding and leading into the plug-in's stubs; it chains in
// front of another module's input hook; a differing site refuses with the takeover's
// sites unchanged; off, it places nothing. One plug-in load per process: one CTest
// entry per scenario.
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

constexpr uint32_t kReader = 0x3396B0;
constexpr uint32_t kInput = 0x43B7F0;
constexpr uint32_t kFightLoop = 0x337A10;
constexpr uint32_t kPromptEntry = 0x99D0F0;
constexpr uint32_t kPromptStock = 0x250AF0;
constexpr uint32_t kTextLookup = 0x745BA0;
const Bytes kReaderHead = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x2C};
const Bytes kInputHead = {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x6C};
const Bytes kFightLoopHead = {0x55, 0x8B, 0xEC, 0x6A, 0xFF};
const Bytes kTextHead = {0x55, 0x8B, 0xEC, 0x6A, 0xFF};
// A call into the plug-in with the flags, the registers and the x87/SSE state saved:
// pushfd; pushad; cld; mov ebp, esp; sub esp, 512; and esp, -16; fxsave [esp]; then
// the call; then fxrstor [esp]; mov esp, ebp; popad; popfd.
const Bytes kSaveHead = {0x9C, 0x60, 0xFC, 0x8B, 0xEC, 0x81, 0xEC, 0x00, 0x02,
                         0x00, 0x00, 0x83, 0xE4, 0xF0, 0x0F, 0xAE, 0x04, 0x24};
const Bytes kSaveTail = {0x0F, 0xAE, 0x0C, 0x24, 0x8B, 0xE5, 0x61, 0x9D};
constexpr size_t kSavedCall = 18 + 5 + 8;

const uint8_t* At(uintptr_t address) { return reinterpret_cast<const uint8_t*>(address); }
uintptr_t TargetAt(uintptr_t instruction) { return DecodeRel32Target(instruction, At(instruction)); }
Bytes Read(uintptr_t address, size_t n) { return Bytes(At(address), At(address) + n); }
uint32_t U32At(uintptr_t address) {
  uint32_t value = 0;
  std::memcpy(&value, At(address), sizeof value);
  return value;
}

class TakeoverStart : public PluginStart {
 protected:
  void SetUp() override {
    PluginStart::SetUp();
    test::WriteHost(kReader, kReaderHead);
    test::WriteHost(kInput, kInputHead);
    test::WriteHostU32(kPromptEntry, static_cast<uint32_t>(HostAt(kPromptStock)));
    test::WriteHost(kTextLookup, kTextHead);
  }
  void Settings(const std::string& takeover) {
    folder_.Write("scripts/VeskRollback.ini", "[Rollback]\r\nLog=1\r\nGameExeSha256=" + OwnDigest() +
                                                  "\r\n[ReplayTakeover]\r\n" + takeover);
  }
  Bytes TakeoverSites() {
    Bytes all;
    for (const auto& [offset, n] : {std::pair{kReader, 6u}, {kInput, 8u}, {kFightLoop, 5u}, {kPromptEntry, 4u},
                                    {kTextLookup, 5u}}) {
      const Bytes bytes = test::ReadHost(offset, n);
      all.insert(all.end(), bytes.begin(), bytes.end());
    }
    return all;
  }
  // A saved call at stub: its callee lies in the plug-in.
  void ExpectSavedCall(uintptr_t stub) {
    EXPECT_EQ(Read(stub, kSaveHead.size()), kSaveHead);
    EXPECT_EQ(At(stub + 18)[0], 0xE8);
    EXPECT_TRUE(InPlugin(TargetAt(stub + 18)));
    EXPECT_EQ(Read(stub + 23, kSaveTail.size()), kSaveTail);
  }
  // pop dword [cell]; push after: the cell and the after-stub in the plug-in, the
  // after-stub a saved call, then push dword [cell]; ret.
  void ExpectReturnThrough(uintptr_t at) {
    EXPECT_EQ(Read(at, 2), (Bytes{0x8F, 0x05}));
    const uint32_t cell = U32At(at + 2);
    EXPECT_TRUE(InPlugin(cell));
    EXPECT_EQ(At(at + 6)[0], 0x68);
    const uintptr_t after = U32At(at + 7);
    ASSERT_TRUE(InPlugin(after));
    ExpectSavedCall(after);
    Bytes tail = {0xFF, 0x35};
    const Bytes cellBytes = Le32(cell);
    tail.insert(tail.end(), cellBytes.begin(), cellBytes.end());
    tail.push_back(0xC3);
    EXPECT_EQ(Read(after + kSavedCall, tail.size()), tail);
  }
  // The site's jump to a stub in the plug-in, NOP-filled over n bytes.
  uintptr_t StubAt(uint32_t offset, size_t n) {
    EXPECT_EQ(At(HostAt(offset))[0], 0xE9);
    for (size_t i = 5; i < n; ++i) EXPECT_EQ(At(HostAt(offset))[i], 0x90);
    const uintptr_t stub = TargetAt(HostAt(offset));
    EXPECT_TRUE(InPlugin(stub));
    return stub;
  }
};

TEST_F(TakeoverStart, InstallsOnTheStockSitesWithItsOwnRelayAndLogsItsLine) {
  Settings("Enabled=1\r\nHelpLineL2=1\r\nCatchUpSteps=12\r\n");
  const std::string log = LoadAndWait("Replay Takeover 2.7 integre");
  EXPECT_EQ(Count(log,
                  "Replay Takeover 2.7 integre : ACTIF hors ligne pendant les replays (lecteur 1, manettes 1, boucle du "
                  "combat 1, affichage accroche, decor remis a neuf oui, rattrapage 12 pas par image)."),
            1u)
      << log;
  EXPECT_EQ(StartRefusals(log), 0u) << log;

  // The reader: ECX kept, the return through the after-stub, the head, back at +6.
  const uintptr_t reader = StubAt(kReader, 6);
  EXPECT_EQ(Read(reader, 2), (Bytes{0x89, 0x0D}));
  EXPECT_TRUE(InPlugin(U32At(reader + 2)));
  ExpectReturnThrough(reader + 6);
  EXPECT_EQ(Read(reader + 17, 6), kReaderHead);
  EXPECT_EQ(At(reader + 23)[0], 0xE9);
  EXPECT_EQ(TargetAt(reader + 23), HostAt(kReader + 6));

  // The input update: a saved call, the return through the after-stub, the head, +6.
  const uintptr_t input = StubAt(kInput, 6);
  ExpectSavedCall(input);
  ExpectReturnThrough(input + kSavedCall);
  EXPECT_EQ(Read(input + kSavedCall + 11, 6), kInputHead);
  EXPECT_EQ(TargetAt(input + kSavedCall + 17), HostAt(kInput + 6));

  // The fight loop: a saved call, the head, +5.
  const uintptr_t loop = StubAt(kFightLoop, 5);
  ExpectSavedCall(loop);
  EXPECT_EQ(Read(loop + kSavedCall, 5), kFightLoopHead);
  EXPECT_EQ(TargetAt(loop + kSavedCall + 5), HostAt(kFightLoop + 5));

  // The prompt's entry: a saved call with ECX pushed, then the stock entry.
  const uintptr_t prompt = test::ReadHostU32(kPromptEntry);
  ASSERT_TRUE(InPlugin(prompt));
  EXPECT_EQ(Read(prompt, kSaveHead.size()), kSaveHead);
  EXPECT_EQ(Read(prompt + 18, 2), (Bytes{0x51, 0xE8}));
  EXPECT_TRUE(InPlugin(TargetAt(prompt + 19)));
  EXPECT_EQ(Read(prompt + 24, 3), (Bytes{0x83, 0xC4, 0x04}));
  EXPECT_EQ(Read(prompt + 27, kSaveTail.size()), kSaveTail);
  EXPECT_EQ(At(prompt + 35)[0], 0xE9);
  EXPECT_EQ(TargetAt(prompt + 35), HostAt(kPromptStock));

  // The text lookup jumps straight into the plug-in's hook.
  EXPECT_EQ(At(HostAt(kTextLookup))[0], 0xE9);
  EXPECT_TRUE(InPlugin(TargetAt(HostAt(kTextLookup))));
}

TEST_F(TakeoverStart, ChainsInFrontOfAnotherModulesInputHook) {
  HMODULE other = test::LoadPlugin(test::WindowsPath(ROLLBACK_STUB_DLL));
  const auto foreign = reinterpret_cast<uintptr_t>(GetProcAddress(other, "StubCode"));
  Bytes jump(5);
  ASSERT_TRUE(EncodeRel32(0xE9, HostAt(kInput), foreign, jump.data()));
  jump.insert(jump.end(), {0x6C, 0x12, 0x34});
  test::WriteHost(kInput, jump);
  Settings("Enabled=1\r\nTakeControlBox=0\r\n");
  const std::string log = LoadAndWait("Replay Takeover 2.7 integre");
  EXPECT_EQ(Count(log,
                  "Replay Takeover : lecture des manettes deja detournee par un autre module : accroche placee devant la "
                  "sienne."),
            1u)
      << log;
  EXPECT_EQ(Count(log, "Replay Takeover 2.7 integre : ACTIF"), 1u) << log;
  const uintptr_t input = TargetAt(HostAt(kInput));
  ASSERT_TRUE(InPlugin(input));
  EXPECT_EQ(test::ReadHost(kInput + 5, 3), (Bytes{0x6C, 0x12, 0x34}));
  ExpectSavedCall(input);
  ExpectReturnThrough(input + kSavedCall);
  EXPECT_EQ(At(input + kSavedCall + 11)[0], 0xE9);
  EXPECT_EQ(TargetAt(input + kSavedCall + 11), foreign);
  // Without the take-control box its entry keeps the host's function.
  EXPECT_EQ(test::ReadHostU32(kPromptEntry), static_cast<uint32_t>(HostAt(kPromptStock)));
}

TEST_F(TakeoverStart, ADifferingSiteRefusesWithTheTakeoversSitesUnchanged) {
  test::WriteHost(kReader + 5, {0x30});
  Settings("Enabled=1\r\nHelpLineL2=1\r\n");
  const Bytes before = TakeoverSites();
  const std::string line =
      "Replay Takeover : REFUS (lecteur 0, manettes 1, boucle du combat 1, scene 1 : code different).";
  const std::string log = LoadAndWait(line);
  EXPECT_EQ(Count(log, line), 1u) << log;
  EXPECT_EQ(Count(log, "Replay Takeover 2.7 integre"), 0u) << log;
  EXPECT_EQ(TakeoverSites(), before);
}

TEST_F(TakeoverStart, OffItLogsItsLineAndPlacesNothing) {
  Settings("HelpLineL2=1\r\n");
  const Bytes before = TakeoverSites();
  const std::string line = "Replay Takeover : coupe ([ReplayTakeover] Enabled=0).";
  const std::string log = LoadAndWait(line);
  EXPECT_EQ(Count(log, line), 1u) << log;
  EXPECT_EQ(TakeoverSites(), before);
}

}  // namespace
}  // namespace vesk::rollback
