// The stateful costumes' start-up in the fake host: the cold guard, the size fix of the
// common archive, the wait for the host's code and the hook on the end of its DLC check
// pass. The workers' bodies run on the test's thread.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/data/file_digest.h"
#include "extra/costume/costume_settings.h"
#include "extra/costume/glue/costume_seams.h"
#include "extra/costume/glue/costume_stubs.h"
#include "extra/costume/glue/runtime_glue.h"
#include "extra/costume/startup/cold_guard.h"
#include "extra/costume/startup/common_size_fix.h"
#include "extra/costume/startup/costume_journal.h"
#include "extra/costume/startup/costume_worker.h"
#include "extra/costume/startup/host_tail.h"
#include "extra/costume/startup/startup_state.h"
#include "tests/extra_costume_glue/glue_host.h"
#include "testsupport/fake_host.h"

namespace vesk::extra::test {
namespace {

using vesk::test::ReadHost;
using vesk::test::ReadHostU32;
using vesk::test::WriteHost;
using vesk::test::WriteHostU32;

// SHA-256 of the three bytes "abc" (FIPS 180-2, appendix B.1), in capitals: the
// comparison ignores case.
const FileIdentity kAbcArchive = {3, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"};

// The journal writes '?' where a host offset would be, so this line is the same whatever the
// offset.
constexpr char kArmedTail[] = "Armed: Check Pass Thread completion hook RVA ?; tail mode=native store; no Steam hooks.";
// The last journal line when the worker stops waiting for matching host code.
constexpr char kNotFound[] = "Refused: supported native function signatures not found.";

// Journal lines captured for the test; SetUp and each loop case clear them.
std::vector<std::string> g_journal;
void CaptureJournal(const char* line) { g_journal.emplace_back(line); }

bool Journaled(const std::string& line) {
  for (const std::string& l : g_journal) {
    if (l == line) return true;
  }
  return false;
}

bool Yes(Pack&) { return true; }
bool YesCandidate(Pack&, bool) { return true; }
bool NoCandidate(Pack&, bool) { return false; }

// The six stock bytes at the tail site, whose operand is the busy word at 0xCBEF18 that the cold
// guard reads.
const Bytes kStockTail = Code("89 1D addr", {At(0xCBEF18)});
const Bytes kStockLoad = Code("A1 addr", {At(0x2053870)});

// SetUp needs RecordCostumeStartup to report kBase. It points the code at a game folder whose path
// ends in a backslash, and at a settings file that may not exist yet. It turns stateful costumes
// off and lays a cold host. TearDown reverses the test hooks before GlueTest's own.
class Startup : public GlueTest {
 protected:
  // The settings path is set before any test writes the file, so a test without Settings runs on
  // defaults.
  void SetUp() override {
    GlueTest::SetUp();
    ASSERT_TRUE(RecordCostumeStartup());
    ASSERT_EQ(CostumeStartupBase(), kBase);
    folder_ = game_.Path().string() + "\\";
    UseGameFolderForTests(folder_.c_str());
    ini_ = (game_.Path() / "scripts" / "VeskExtra.ini").string();
    UseCostumeSettingsFileForTests(ini_.c_str());
    CaptureCostumeJournalForTests(CaptureJournal);
    g_journal.clear();
    SetStatefulCostumesEnabled(false);
    LayColdHost();
  }

  void TearDown() override {
    UseCostumeSettingsFileForTests(nullptr);
    UseCommonArchiveForTests(nullptr);
    CaptureCostumeJournalForTests(nullptr);
    SetStatefulCostumesEnabled(false);
    GlueTest::TearDown();
  }

  // A host that has not begun its DLC check pass, with the supported code in place.
  static void LayColdHost() {
    // A busy word of 0xFFFFFFFF with the three flag bytes zero is the only cold state. The three
    // bytes at 0xF7F9B8 are the started, cancel and entered flags that the refusal lines print.
    WriteHostU32(0xCBEF18, 0xFFFFFFFF);
    WriteHost(0xF7F9B8, {0, 0, 0});
    WriteHost(0x430490, Code("55 8B EC 8B 45 0C 56 8B 75 08 6A 00 6A 01 50 56"));
    WriteHost(0x436ED0, Code("55 8B EC 8B 45 08 83 EC 10 85 C0"));
    WriteHost(0xCD140, Code("55 8B EC 83 EC 30 A1 addr", {At(0xF0E700)}));
    WriteHost(0xCC280, Code("55 8B EC 6A FF 68"));
    WriteHost(0x437360, Code("55 8B EC 80 7D 08 00 0F 95 C0"));
    WriteHost(0xCD885, kStockTail);
    WriteHost(0xCD88B, Code("33 CD 33 C0 5B E8"));
    WriteHost(0x4306A0, kStockLoad);
    // The common-load size words and the resource bindings after them are checked by the
    // archive-only path.
    WriteHostU32(0xE60638, 0xF9E00);
    WriteHostU32(0xE60640, 0x2CA800);
    WriteHostU32(0xE8BAD0, 0);
    WriteHostU32(0xE8BAD4, 0xC0002A73);
    WriteHostU32(0xE8BAD8, 0);
    WriteHostU32(0xE8BADC, 0xC0002A74);
  }

  void Settings(const std::string& text) { game_.Write("scripts/VeskExtra.ini", text); }

  // Both patch sites still hold their stock bytes.
  void ExpectNothingPatched() {
    EXPECT_EQ(ReadHost(0xCD885, 6), kStockTail);
    EXPECT_EQ(ReadHost(0x4306A0, 5), kStockLoad);
  }

  vesk::test::GameFolder game_;
  std::string folder_;
  std::string ini_;
};

// Only busy 0xFFFFFFFF with all three flags zero is cold; clearing one bit of busy, or setting any
// single flag, is enough to lose it.
TEST(ColdGuard, OnlyTheUntouchedStartupIsCold) {
  struct Case {
    StartupFlags flags;
    bool cold;
  };
  const Case cases[] = {{{0xFFFFFFFF, 0, 0, 0}, true},  {{0xFFFFFFFE, 0, 0, 0}, false}, {{0, 0, 0, 0}, false},
                        {{0xFFFFFFFF, 1, 0, 0}, false}, {{0xFFFFFFFF, 0, 1, 0}, false}, {{0xFFFFFFFF, 0, 0, 1}, false}};
  for (const Case& c : cases) EXPECT_EQ(IsColdStartup(c.flags), c.cold) << std::hex << c.flags.busy;
}

// The first journal line is checked only as a prefix: rfind at position 0 equals 0 exactly when
// the line starts with the text.
TEST_F(Startup, AHostThatIsNotColdGetsOneRefusalAndNothingPatched) {
  struct Case {
    uint32_t busy;
    Bytes flags;
    std::string line;
  };
  const Case cases[] = {
      {0, {0, 0, 0}, "Refused at ASI worker entry: native startup is not cold; busy=? started=0 cancel=0 entered=0."},
      {0xFFFFFFFF,
       {0, 1, 0},
       "Refused at ASI worker entry: native startup is not cold; busy=? started=0 cancel=1 entered=0."},
  };
  CostumeSeamTable.packPreflight = Yes;
  for (const Case& c : cases) {
    g_journal.clear();
    WriteHostU32(0xCBEF18, c.busy);
    WriteHost(0xF7F9B8, c.flags);
    EXPECT_FALSE(RunCostumeStartup());
    ASSERT_EQ(g_journal.size(), 2u);
    EXPECT_EQ(g_journal[0].rfind(
                  "Combined PROTOTYPE loaded; EnableStatefulCostumes=0 (default0); expected cold busy?/flags0.", 0),
              0u);
    EXPECT_EQ(g_journal[1], c.line);
    ExpectNothingPatched();
  }
}

// Sound set to 2 stays off. Rollback counts as disabled because the other settings file says
// Enabled=0, and RollbackLabo comes from the debug section. The busy word is 0, so startup is
// refused, yet the switches were already handed on.
TEST_F(Startup, TheWorkerHandsOnTheSwitchesAsItReadsThem) {
  Settings(
      "[StatefulCostumes]\r\nEnableNativeTransitionBurst=1\r\nEnableNativeTransitionSound=2\r\n"
      "EnableOnlineCostumeTrial=1\r\nEnableRollbackCostumes=0\r\nEnableStatefulCostumes=1\r\n"
      "[StatefulCostumesDebug]\r\nRollbackLabo=1\r\n");
  game_.Write("scripts/VeskRollback.ini", "[Rollback]\r\nEnabled=0\r\n");
  WriteHostU32(0xCBEF18, 0);
  RunCostumeStartup();
  const RuntimeGlue::Switches s = RuntimeGlue::CurrentSwitches();
  EXPECT_TRUE(s.nativeTransitionBurst);
  EXPECT_FALSE(s.nativeTransitionSound);  // only 1 turns it on
  EXPECT_FALSE(s.originalSchoolgirlParticles);
  EXPECT_TRUE(s.onlineCostumeTrial);
  EXPECT_TRUE(s.rollbackDisabled);
  EXPECT_FALSE(s.rollbackCostumes);
  EXPECT_TRUE(s.rollbackLabo);
  EXPECT_TRUE(StatefulCostumesEnabled());
}

// Without either settings file, rollback counts as enabled and the online trial is on.
TEST_F(Startup, WithoutVeskRollbacksSettingsRollbackCountsAsEnabled) {
  WriteHostU32(0xCBEF18, 0);
  RunCostumeStartup();
  EXPECT_FALSE(RuntimeGlue::CurrentSwitches().rollbackDisabled);
  EXPECT_TRUE(RuntimeGlue::CurrentSwitches().onlineCostumeTrial);
}

// "abc" matches the identity's size 3 and its digest. The load stub calls ApplyCommonSizes (call
// ending at stub + 7), replays the 5 stock load bytes, and jumps from stub + 19 back to 0x4306A5.
// Calling ApplyCommonSizes then writes the decoded sizes into all four words.
TEST_F(Startup, ArchiveOnlyWithThePackVersionArmsTheSizeFix) {
  game_.Write("common.lnk", "abc");
  UseCommonArchiveForTests(&kAbcArchive);
  RunArchiveOnly();
  EXPECT_EQ(g_journal,
            std::vector<std::string>{
                "Armed original particle candidate common-load metadata hook; offline runtime test pending."});
  const uint32_t stub = JumpTarget(0x4306A0);
  EXPECT_EQ(CodeAt(stub, 19),
            Code("9C 60 E8 addr 61 9D A1 addr E9 addr", {Rel(reinterpret_cast<uintptr_t>(&ApplyCommonSizes), stub + 7),
                                                         At(0x2053870), Rel(At(0x4306A5), stub + 19)}));

  g_journal.clear();
  ApplyCommonSizes();
  EXPECT_EQ(ReadHostU32(0xE60638), 1133872u);
  EXPECT_EQ(ReadHostU32(0xE60640), 3493248u);
  EXPECT_EQ(ReadHostU32(0xE8BAD0), 399604u);
  EXPECT_EQ(ReadHostU32(0xE8BAD8), 1119092u);
  EXPECT_EQ(g_journal, std::vector<std::string>{
                           "Original particle candidate: common-load decoded sizes 1133872/3493248 applied before "
                           "requests."});
}

// A missing file, different content of the same size, a size mismatch and no identity all give the
// same two lines. The file is removed first so the no-file case has none; std::filesystem::remove
// does not throw on a missing file.
TEST_F(Startup, ArchiveOnlyWithAnyOtherCommonArchiveArmsNothing) {
  const FileIdentity longer = {4, kAbcArchive.sha256};
  struct Case {
    const char* content;  // null: no file
    const FileIdentity* identity;
  };
  const Case cases[] = {{nullptr, &kAbcArchive}, {"abd", &kAbcArchive}, {"abc", &longer}, {"abc", nullptr}};
  for (const Case& c : cases) {
    g_journal.clear();
    std::filesystem::remove(game_.Path() / "common.lnk");
    if (c.content != nullptr) game_.Write("common.lnk", c.content);
    UseCommonArchiveForTests(c.identity);
    RunArchiveOnly();
    EXPECT_EQ(g_journal, (std::vector<std::string>{"Refused original particles: candidate archive fingerprint differs.",
                                                   "Common archive only: no size fix armed; costume module off."}))
        << (c.content ? c.content : "none");
    ExpectNothingPatched();
  }
}

// A changed load-code byte, size word or binding is each refused. LayColdHost restores all bytes
// between cases.
TEST_F(Startup, ArchiveOnlyRefusesOtherLoadCodeOrBindings) {
  game_.Write("common.lnk", "abc");
  UseCommonArchiveForTests(&kAbcArchive);
  for (uint32_t changed : {0x4306A1u, 0xE60640u, 0xE8BADCu}) {
    g_journal.clear();
    LayColdHost();
    WriteHost(changed, {0x5A});
    RunArchiveOnly();
    EXPECT_EQ(g_journal[0], "Refused original particles: common-load signature or resource bindings differ.")
        << std::hex << changed;
    EXPECT_EQ(ReadHost(0x4306A0, 1), Bytes{0xA1});
  }
}

// 0xF7F9BA is the entered flag, so the line reports entered=1.
TEST_F(Startup, ArchiveOnlyOnAHostNotColdSaysSoOnly) {
  WriteHost(0xF7F9BA, {1});
  RunArchiveOnly();
  EXPECT_EQ(g_journal, std::vector<std::string>{"Refused at common archive only: native startup is not cold; busy=? "
                                                "started=0 cancel=0 entered=1."});
}

// Particles are asked for but there is no common.lnk, so they are turned off and startup
// continues. The tail's 6 bytes become a jump plus 0x90. The stub calls localPackPass, replays the
// stock store, and jumps from stub + 20 back to 0xCD88B. The load site keeps its bytes.
TEST_F(Startup, TheVerifiedBasePackGetsTheLocalPassHookOverTheHostsStore) {
  Settings("[StatefulCostumes]\r\nEnableOriginalSchoolgirlParticles=1\r\n");
  CostumeSeamTable.packPreflight = Yes;
  EXPECT_FALSE(RunCostumeStartup());  // nothing armed for the footer
  EXPECT_TRUE(Journaled("Refused original particles: candidate archive fingerprint differs."));
  EXPECT_TRUE(
      Journaled("Original particles OFF (common.lnk is not the pack version); costume module continues "
                "without them."));
  EXPECT_FALSE(RuntimeGlue::CurrentSwitches().originalSchoolgirlParticles);
  EXPECT_TRUE(Journaled("Observed initial cold state; waiting for verified AutoLink chain."));
  EXPECT_EQ(g_journal.back(), kArmedTail);

  EXPECT_EQ(ReadHost(0xCD88A, 1), Bytes{0x90});
  const uint32_t stub = JumpTarget(0xCD885);
  EXPECT_EQ(CodeAt(stub, 20), Code("9C 60 E8 addr 61 9D 89 1D addr E9 addr",
                                   {Rel(reinterpret_cast<uintptr_t>(CostumeSeamTable.localPackPass), stub + 7),
                                    At(0xCBEF18), Rel(At(0xCD88B), stub + 20)}));
  EXPECT_EQ(ReadHost(0x4306A0, 5), kStockLoad);
}

// The default preflight refuses, so nothing is hooked.
TEST_F(Startup, ARefusedBasePackHooksNothing) {
  EXPECT_FALSE(RunCostumeStartup());
  EXPECT_EQ(g_journal.back(), "Refused: pack preflight failed before hook installation.");
  ExpectNothingPatched();
}

// With the candidate match refused, the glue is never prepared, so ValidateAlternateTables answers
// false.
TEST_F(Startup, AStatefulPackThatFailsItsGuardsHooksNothing) {
  Settings("[StatefulCostumes]\r\nEnableStatefulCostumes=1\r\n");
  CostumeSeamTable.packPreflight = Yes;
  CostumeSeamTable.matchStatefulCandidate = NoCandidate;
  EXPECT_FALSE(RunCostumeStartup());
  EXPECT_EQ(g_journal.back(),
            "Refused: requested stateful prototype failed its startup guards; no local completion hook installed.");
  ExpectNothingPatched();
  EXPECT_FALSE(RuntimeGlue::ValidateAlternateTables());  // never prepared
}

// With the candidate matched, startup answers true, and the renderer is armed before the tail hook
// line is logged.
TEST_F(Startup, TheStatefulPackArmsTheRuntimeBeforeTheHookAndTheFooterFollows) {
  Settings("[StatefulCostumes]\r\nEnableStatefulCostumes=1\r\nEnableOnlineCostumeTrial=0\r\n");
  CostumeSeamTable.packPreflight = Yes;
  CostumeSeamTable.matchStatefulCandidate = YesCandidate;
  EXPECT_TRUE(RunCostumeStartup());
  EXPECT_TRUE(RuntimeGlue::RendererArmed());
  // The journal masks the two host offsets.
  EXPECT_TRUE(Journaled("Stateful renderer RV? and reset observer RV? armed before any 990016 mount."));
  EXPECT_EQ(g_journal.back(), kArmedTail);
}

// A file with the outside module's name makes the worker wait for a call from the tail. Since no
// module is loaded, it stops with kNotFound and patches nothing.
TEST_F(Startup, TheOutsideModulesFileMakesTheWorkerWaitForItsCall) {
  game_.Write("dinput8Hooked.dll", "not loaded");
  CostumeSeamTable.packPreflight = Yes;
  EXPECT_FALSE(RunCostumeStartup());
  EXPECT_EQ(g_journal.back(), kNotFound);
  ExpectNothingPatched();
}

// One changed byte in the tail, the bytes after it, or either host function each ends in
// kNotFound. LayColdHost restores the bytes each time.
TEST_F(Startup, ATailOrHostCodeOfAnotherBuildIsWaitedForUntilTheLimit) {
  CostumeSeamTable.packPreflight = Yes;
  for (uint32_t changed : {0xCD885u, 0xCD88Bu, 0x437369u, 0xCD148u}) {
    g_journal.clear();
    LayColdHost();
    WriteHost(changed, {0xCC});
    EXPECT_FALSE(RunCostumeStartup()) << std::hex << changed;
    EXPECT_EQ(g_journal.back(), kNotFound) << std::hex << changed;
  }
}

// The outside module loaded from the game folder, its function written at its place and
// its file's digest the expected one; unloaded at the end, since its name alone changes
// what the worker waits for.
class OutsideModule {
 public:
  // Copies the built module into the game folder under the name the worker looks for, loads it and
  // hashes the file. The 64 hex characters are parsed two at a time into the 32 digest bytes. Only
  // a successful load and hash mark the digest known, install it as the expected one and write the
  // function bytes.
  explicit OutsideModule(const vesk::test::GameFolder& game) {
    const std::filesystem::path path = game.Copy(vesk::test::WindowsPath(OUTSIDE_MODULE), "dinput8Hooked.dll");
    module_ = LoadLibraryW(path.c_str());
    char hex[65] = {};
    if (module_ == nullptr || !Sha256File(path.string().c_str(), hex, nullptr)) return;
    for (size_t i = 0; i < 32; ++i)
      digest_.bytes[i] = static_cast<uint8_t>(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
    digest_.known = true;
    UseAutoLinkDigestForTests(&digest_);
    WriteEntry(Code("60 53 E8 09 00 00 00 61 C3"));
  }
  // The digest is unset before the module is freed, so later tests see no expected module.
  ~OutsideModule() {
    UseAutoLinkDigestForTests(nullptr);
    if (module_ != nullptr) FreeLibrary(module_);
  }
  bool Loaded() const { return digest_.known; }
  // The function's place at 0x4BB80 lies inside vesk_outside_space, which is 0x60000 bytes long.
  uintptr_t Entry() const { return reinterpret_cast<uintptr_t>(module_) + 0x4BB80; }
  void WriteEntry(const Bytes& code) const { std::memcpy(reinterpret_cast<void*>(Entry()), code.data(), code.size()); }
  // Flipping the low bit of the last byte makes the expected digest differ from the file's.
  void SpoilDigest() {
    digest_.bytes[31] ^= 1;
    UseAutoLinkDigestForTests(&digest_);
  }
  // The host's tail re-pointed to the module's function.
  void CallFromTail() const { WriteHost(0xCD885, Code("E8 addr 90", {Rel(Entry(), At(0xCD885) + 5)})); }

 private:
  HMODULE module_ = nullptr;
  ModuleDigest digest_ = {false, {}};
};

// The stub keeps the outside call with its rel32 recomputed from its new end at stub + 14. The
// call follows localPackPass's call, and the jump from stub + 20 returns to 0xCD88B.
TEST_F(Startup, TheOutsideModulesVerifiedCallIsKeptInTheChain) {
  OutsideModule outside(game_);
  ASSERT_TRUE(outside.Loaded());
  outside.CallFromTail();
  CostumeSeamTable.packPreflight = Yes;
  EXPECT_FALSE(RunCostumeStartup());
  EXPECT_EQ(g_journal.back(),
            "Armed: Check Pass Thread completion hook RVA ?; tail mode=verified AutoLink chain; no Steam hooks.");
  const uint32_t stub = JumpTarget(0xCD885);
  EXPECT_EQ(CodeAt(stub, 20), Code("9C 60 E8 addr 61 9D E8 addr 90 E9 addr",
                                   {Rel(reinterpret_cast<uintptr_t>(CostumeSeamTable.localPackPass), stub + 7),
                                    Rel(outside.Entry(), stub + 14), Rel(At(0xCD88B), stub + 20)}));
}

// A changed last byte of the function, or a spoiled digest, each ends in kNotFound with the tail
// left as written. The function's bytes are restored after each case.
TEST_F(Startup, AnOutsideFunctionOrModuleOfAnotherBuildIsWaitedForUntilTheLimit) {
  OutsideModule outside(game_);
  ASSERT_TRUE(outside.Loaded());
  CostumeSeamTable.packPreflight = Yes;
  for (bool spoilDigest : {false, true}) {
    g_journal.clear();
    outside.CallFromTail();
    if (spoilDigest) {
      outside.SpoilDigest();
    } else {
      outside.WriteEntry(Code("60 53 E8 09 00 00 00 61 C2"));
    }
    const Bytes tail = ReadHost(0xCD885, 6);
    EXPECT_FALSE(RunCostumeStartup());
    EXPECT_EQ(g_journal.back(), kNotFound) << spoilDigest;
    EXPECT_EQ(ReadHost(0xCD885, 6), tail);
    outside.WriteEntry(Code("60 53 E8 09 00 00 00 61 C3"));
  }
}

// toEntry is 0x7104BB80 - 0x4CD88A = 0x70B7E2F6. The store counts only with no outside base and no
// file. The call counts only with the file present, a target exactly outside + 0x4BB80 and a sixth
// byte of 0x90. Every other mix, and a store to another address, gives kNone.
TEST(HostTail, TheTailIsTheHostsStoreOrTheOutsideModulesCall) {
  constexpr uintptr_t base = kBase;
  constexpr uintptr_t outside = 0x71000000;
  const Bytes store = Code("89 1D addr", {At(0xCBEF18)});
  const uint32_t toEntry = static_cast<uint32_t>(outside + 0x4BB80 - (base + 0xCD885 + 5));
  const Bytes call = Code("E8 addr 90", {toEntry});
  struct Case {
    Bytes tail;
    uintptr_t outsideBase;
    bool file;
    TailMode mode;
  };
  const Case cases[] = {
      {store, 0, false, TailMode::kNativeStore},
      {store, 0, true, TailMode::kNone},
      {store, outside, false, TailMode::kNone},
      {call, outside, true, TailMode::kAutoLink},
      {call, 0, true, TailMode::kNone},
      {call, outside + 0x1000, true, TailMode::kNone},
      {Code("E8 addr 91", {toEntry}), outside, true, TailMode::kNone},
      {Code("E9 addr 90", {toEntry}), outside, true, TailMode::kNone},
      {Code("89 1D addr", {At(0xCBEF1C)}), 0, false, TailMode::kNone},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // Each tail vector holds exactly 6 bytes, so the fixed-extent span covers all of it.
    EXPECT_EQ(ClassifyTail(std::span<const uint8_t, 6>(c.tail.data(), 6), base, c.outsideBase, c.file), c.mode) << i;
  }
}

}  // namespace
}  // namespace vesk::extra::test
