// The hook table's fixed order, what a failed row means, and the check-only rows on
// the fake host.
#include "rollback/plugin/hook_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/host/host_check.h"
#include "rollback/frame/host_checks.h"
#include "rollback/frame/shared_state.h"
#include "rollback_sites.h"
#include "testsupport/fake_host.h"

namespace vesk::rollback {
namespace {

// Table entries are numbered from 1 in index order, and BuiltRows yields strictly increasing row
// numbers, so rows run in table order.
TEST(HookTable, RowsStandInTheirFixedOrder) {
  for (size_t i = 0; i < kHookRows; ++i) EXPECT_EQ(kHookTable[i].row, i + 1);
  uint8_t previous = 0;
  for (const RowInstaller& built : BuiltRows()) {
    EXPECT_GT(built.row, previous);
    previous = built.row;
  }
}

// One expected decision: the row, whether its installer succeeded, the outcome, and the log line,
// where nullptr means no line.
struct DecisionCase {
  uint8_t row;
  bool installed;
  RowOutcome outcome;
  const char* line;
};

TEST(HookTable, FatalAndNonFatalRows) {
  // Failing rows 1, 7, 8, 12 and 28 refuse; failing 9, 10, 14, 18 and 19 let the run go on; a
  // failing 31 skips the next row; rows 9 and 32 also log on success.
  const DecisionCase cases[] = {
      {1, false, RowOutcome::Refuse, "REFUS : points de controle impossibles (code different)."},
      {1, true, RowOutcome::Next, nullptr},
      {7, false, RowOutcome::Refuse, "REFUS : points de controle impossibles (code different)."},
      {8, false, RowOutcome::Refuse, "REFUS : pas par image (0x423420) : code different."},
      {9, true, RowOutcome::Next, "Pas du combat (0x3F6810) accroche."},
      {9, false, RowOutcome::Next,
       "Pas du combat (0x3F6810) : accroche impossible (pas de coupure apres un evenement de scene predit)."},
      {10, false, RowOutcome::Next, nullptr},
      {12, false, RowOutcome::Refuse, "REFUS : recopie des manettes (0x3F6829) : code different."},
      {14, false, RowOutcome::Next, nullptr},
      {18, false, RowOutcome::Next, "Son : REFUS de l accroche 0x557C40."},
      {19, false, RowOutcome::Next, nullptr},
      {28, false, RowOutcome::Refuse, "REFUS : appel du netcode (0x3F7E97) : code different."},
      {31, false, RowOutcome::SkipNext,
       "Spectateurs : REFUS de l'accroche 0x30D4E6 (ecriture du flux des spectateurs) : flux du jeu garde."},
      {32, true, RowOutcome::Next, "Spectateurs : flux envoye depuis les images confirmees, dans l'ordre (lab173b)."},
  };
  for (const DecisionCase& c : cases) {
    // FindHookRow is dereferenced unchecked, so every row listed in cases must exist in the table.
    const RowDecision decision = DecideRow(*FindHookRow(c.row), c.installed);
    EXPECT_EQ(decision.outcome, c.outcome) << int(c.row);
    // A null line compares as an empty string, so a decision without a line matches a case with
    // nullptr.
    EXPECT_EQ(std::string(decision.line ? decision.line : ""), std::string(c.line ? c.line : "")) << int(c.row);
  }
}

std::vector<uint8_t> g_ran;
// Each Row/Result pair is its own function, so every installer gets a fixed number and result with
// g_ran as the only state.
template <uint8_t Row, bool Result>
bool Fake(uintptr_t) {
  g_ran.push_back(Row);
  return Result;
}

TEST(HookTable, RunStopsAtAFatalRowAndSkipsAfterRow31) {
  // Row 9 fails but is not fatal, so 12 still runs; 12 fails and is fatal, so 13 never runs and
  // the run returns false.
  const RowInstaller fatal[] = {{1, Fake<1, true>}, {9, Fake<9, false>}, {12, Fake<12, false>}, {13, Fake<13, true>}};
  g_ran.clear();
  EXPECT_FALSE(RunHookTable(fatal, 0));
  EXPECT_EQ(g_ran, (std::vector<uint8_t>{1, 9, 12}));
  // A failing 31 gives SkipNext: 32 is not run, yet the run returns true.
  const RowInstaller spectators[] = {{30, Fake<30, true>}, {31, Fake<31, false>}, {32, Fake<32, true>}};
  g_ran.clear();
  EXPECT_TRUE(RunHookTable(spectators, 0));
  EXPECT_EQ(g_ran, (std::vector<uint8_t>{30, 31}));
}

TEST(HookTable, CheckOnlyRowsReadTheStockBytesAndWriteNothing) {
  WriteCoreSites();
  const uintptr_t base = HostBase();
  // Snapshot of the whole fake host image; an equal image after the checks shows they wrote
  // nothing.
  const auto before = test::ReadHost(0, test::kHostImageSize);
  EXPECT_TRUE(CheckCheckpointSites(base));
  EXPECT_TRUE(CheckZoneSites(base));
  EXPECT_EQ(ZoneSitesKnown, 1);
  EXPECT_TRUE(test::ReadHost(0, test::kHostImageSize) == before);
  // One changed byte in each checked site makes that check fail, and ZoneSitesKnown drops from 1
  // to 0; WriteCoreSites at the end restores the stock bytes for later tests.
  test::WriteHost(0x7CBB80 + 13, {0xE1});
  EXPECT_FALSE(CheckCheckpointSites(base));
  test::WriteHost(0x597B10 + 2, {0x00});
  EXPECT_FALSE(CheckZoneSites(base));
  EXPECT_EQ(ZoneSitesKnown, 0);
  WriteCoreSites();
}

TEST(HostChecks, CoreSitesStockForeignOrDifferent) {
  WriteCoreSites();
  const uintptr_t base = HostBase();
  CoreSites stock = PreCheckCoreSites(base);
  EXPECT_TRUE(stock.AllGood());
  EXPECT_FALSE(stock.padsChained);
  // Another plug-in already redirected the pad copy into its own code.
  HMODULE other = LoadLibraryW(test::WindowsPath(ROLLBACK_STUB_DLL).c_str());
  ASSERT_NE(other, nullptr);
  WriteCall(0x3F6829, reinterpret_cast<uintptr_t>(GetProcAddress(other, "StubCode")));
  CoreSites chained = PreCheckCoreSites(base);
  EXPECT_TRUE(chained.AllGood());
  EXPECT_TRUE(chained.padsChained);
  EXPECT_FALSE(chained.fibresChained);
  // A different host function is a foreign change of the host's code.
  WriteCall(0x3F4B1A, base + 0x423700);
  test::WriteHost(0x423420 + 2, {0x00});
  CoreSites changed = PreCheckCoreSites(base);
  EXPECT_EQ(changed.fibres, 0);
  EXPECT_EQ(changed.step, 0);
  EXPECT_EQ(changed.pads + changed.scene + changed.netcode, 3);
  WriteCoreSites();
}

TEST(HostChecks, PeIdentity) {
  test::WriteStockIdentity();
  EXPECT_TRUE(IsSupportedHostHeader(HostBase()));
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(HostBase());
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(HostBase() + dos->e_lfanew);
  DWORD old = 0;
  // The header is made writable for the change; a TimeDateStamp off by one is unsupported, and the
  // stamp and old protection are then restored.
  VirtualProtect(&nt->FileHeader.TimeDateStamp, 4, PAGE_READWRITE, &old);
  nt->FileHeader.TimeDateStamp += 1;
  EXPECT_FALSE(IsSupportedHostHeader(HostBase()));
  nt->FileHeader.TimeDateStamp -= 1;
  VirtualProtect(&nt->FileHeader.TimeDateStamp, 4, old, &old);
}

}  // namespace
}  // namespace vesk::rollback
