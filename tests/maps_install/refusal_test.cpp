// Installs that do not land: every refusing host check, too few free ids, the queue's
// capacity on both sides, a transaction that fails part way, a thread standing in a
// changed range. Each leaves the host as it was, no stage ready, the diagnostic writes
// put back and the block released.
#include <windows.h>

#include <functional>
#include <string>

#include "tests/maps_install/install_fixture.h"

namespace installtest {
namespace {

using vesk::test::Host;
using vesk::test::WriteHost;
using vesk::test::WriteHostU32;

constexpr uint32_t kTitan = 28;
constexpr char kTitanOnly[] = "[Stages]\r\nFIREWORKS=0\r\nTITAN=1\r\n";
constexpr uint32_t kTraceSlot = 0x1E20000;  // a slot the diagnostic traces write at once
const Bytes kTraceSlotStock = {0x11, 0x22, 0x33, 0x44};
constexpr uint32_t kFiller = 0x1E30000;     // scratch bytes the filler records change

void WriteTraceSlot(InstallContext& context) {
  const Bytes trace = {0xAA, 0xBB, 0xCC, 0xDD};
  context.direct->Write(vesk::HostAt(kTraceSlot), trace);
}

class RefusedRun : public InstallRun {
 protected:
  void SetUp() override {
    InstallRun::SetUp();
    WriteHost(kTraceSlot, kTraceSlotStock);
    g_hooks.diagnosticTraces = &WriteTraceSlot;
    Settings(kTitanOnly);
  }

  // The host places an install changes, as they stand before it runs.
  static std::vector<Bytes> HostPlaces() {
    const struct {
      uint32_t offset;
      size_t length;
    } places[] = {
        {0x724C60, 7},  {0x7250F0, 5},  {0x724D50, 5},  {0x436820, 6},  {0x7280C3, 10}, {0x72AA7E, 5},
        {0x135000, 9},  {0x3F3620, 6},  {fake::GameStageRows + 60 * kTitan, 60},
        {fake::GameStageControllers + 4 * kTitan, 4}, {fake::GameStageAudioTable + 4 * kTitan, 4},
        {fake::GameStageRows + 60 * 44, 120}, {fake::GameAssetTable + 16 * 14859, 16 * 20},
        {fake::GameFlagTable + 8 * 14859, 8 * 20},
    };
    std::vector<Bytes> bytes;
    for (const auto& place : places) bytes.push_back(vesk::test::ReadHost(place.offset, place.length));
    return bytes;
  }

  // The places are taken right before the install, after any change made then.
  InstallerState InstallRefused() {
    const std::function<void()> change = g_beforeInstall;
    g_beforeInstall = [this, change] {
      if (change) change();
      before_ = HostPlaces();
    };
    return Install();
  }

  // What a refused install leaves: the host as it was, the trace slot put back, no
  // stage ready, no block.
  void ExpectNothingLeft(const std::string& line) const {
    EXPECT_EQ(ExtraStagesState(), 2);
    if (!line.empty()) {
      EXPECT_EQ(LastLogText(), line);
    }
    EXPECT_EQ(HostPlaces(), before_);
    EXPECT_EQ(vesk::test::ReadHost(kTraceSlot, 4), kTraceSlotStock);
    for (uint32_t id = 0; id < kHostStageIds; ++id) EXPECT_EQ(HostReadyBytes()[id], 0) << id;
    EXPECT_EQ(StageIdOf(ConsoleStage::Titan), 65535u);
    EXPECT_EQ(TitanSoundBank(), 49u);
    EXPECT_EQ(InstalledCodeBlock(), 0u);
    ExpectBlockReleased();
  }

  static void ExpectBlockReleased() {
    if (g_lastBlock == 0) return;
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_NE(VirtualQuery(reinterpret_cast<const void*>(vesk::HostPointer(g_lastBlock)), &info, sizeof info), 0u);
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_FREE));
  }

  std::vector<Bytes> before_;
};

TEST_F(RefusedRun, EveryRefusingHostCheckLeavesNothing) {
  const fake::InstallerHostLayout layout = fake::InstallerLayout();
  const uint32_t stub = layout.crimsonStub - HostAddress(0);
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* line;
  } cases[] = {
      {"level-count byte", [] { Host(0x724C66)[0] = 1; }, "Refused: stage level-count function differs."},
      {"count byte", [] { Host(0x7280C3)[0] = 26; }, "Refused: menu is not the 27-entry DNZ+Crimson menu."},
      {"carousel byte", [] { Host(0x72AA7E)[0] = 0xF0; }, "Refused: menu is not the 27-entry DNZ+Crimson menu."},
      {"entry 26", [&] { WriteHostU32(layout.stageList - HostAddress(0) + 4 * 26, 45); },
       "Refused: menu entries differ."},
      {"list unreadable", [] { WriteHostU32(0x7280C9, 0x10); }, "Refused: menu entries differ."},
      {"name gateway", [] { Host(0x7250F0)[0] = 0x55; }, "Refused: name/availability gateways missing."},
      {"availability gateway", [] { Host(0x724D50)[0] = 0xE8; }, "Refused: name/availability gateways missing."},
      {"Crimson stub", [&] { Host(stub + 15)[0] = 0x90; }, "Refused: unknown pool gateway."},
      {"stage-load site", [] { WriteHost(0x436820, {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x20}); },
       "Refused: pool entry differs."},
      // Fifteen free ids are one too few for TITAN's sixteen files.
      {"free ids",
       [] {
         for (uint32_t id = 14859; id <= 15047; ++id) {
           if (id < 14860 || id > 14874) WriteHostU32(fake::GameAssetTable + 16 * id + 12, 0);
         }
       },
       "Refused: not enough free stage_debug resource ids."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // After the part thread's wait, which looks at some of the same bytes.
    g_beforeInstall = c.change;
    EXPECT_EQ(InstallRefused(), InstallerState::Refused);
    ExpectNothingLeft(c.line);
  }
}

TEST_F(RefusedRun, ADojoClassThatDiffersReleasesTheBlock) {
  g_hooks.clonePlainHost = [](InstallContext& context) {
    g_lastBlock = context.block.Address(0);
    return uint32_t{0};
  };
  EXPECT_EQ(InstallRefused(), InstallerState::Refused);
  ExpectNothingLeft("");
  EXPECT_NE(g_lastBlock, 0u);
}

uint32_t g_fillTo = 0;

// Queued last (by the TITAN barrel step): filler records up to g_fillTo in all.
bool FillQueue(InstallContext& context) {
  for (uint32_t i = static_cast<uint32_t>(context.queue->Count()); i < g_fillTo; ++i) {
    context.queue->QueueU8(HostAddress(kFiller + i), 0xAB);
  }
  return true;
}

TEST_F(RefusedRun, FiveHundredTwelveChangesLandAndOneMoreRefusesTheWholeInstall) {
  g_hooks.titanBarrelReaction = &FillQueue;
  WriteHost(kFiller, Bytes(520, 0));
  g_fillTo = 512;
  ASSERT_EQ(Install(), InstallerState::Installed);
  EXPECT_EQ(InstallPatchQueue().Count(), 512u);
  EXPECT_EQ(vesk::test::ReadHost(kFiller + 511, 1), Bytes{0xAB});
  EXPECT_EQ(HostReadyBytes()[kTitan], 1);

  SetUp();
  g_hooks.titanBarrelReaction = &FillQueue;
  WriteHost(kFiller, Bytes(520, 0));
  g_fillTo = 513;
  EXPECT_EQ(InstallRefused(), InstallerState::Refused);
  ExpectNothingLeft("Refused: patch queue capacity exceeded; no game patches applied.");
  EXPECT_EQ(vesk::test::ReadHost(kFiller, 520), Bytes(520, 0));
}

// A second change of TITAN's controller entry expects the entry's old value, which the
// first change has replaced by then: the transaction stops there and undoes the rest.
void ChangeTheControllerAgain(InstallContext& context) {
  context.queue->QueueU32(HostAddress(fake::GameStageControllers + 4 * kTitan), 0x12345678);
}

TEST_F(RefusedRun, AnApplyFailingPartWayRestoresEveryWrittenRecordByteForByte) {
  g_hooks.scenes = &ChangeTheControllerAgain;
  EXPECT_EQ(InstallRefused(), InstallerState::Refused);
  ExpectNothingLeft("Apply failed; all changes rolled back.");
  for (const QueueRecord& record : InstallPatchQueue().Records()) {
    EXPECT_EQ(ReadAt(record.target, record.length), Bytes(record.expected, record.expected + record.length))
        << std::hex << record.target;
  }
}

// A thread spinning in a range the transaction would change: mov byte [flag], 1; jmp $.
constexpr uint32_t kSpinAt = 0x1E40000;
constexpr uint32_t kSpinFlag = 0x1E40100;
constexpr uint32_t kSpinLoopAt = kSpinAt + 7;

void ChangeTheSpinLoop(InstallContext& context) {
  const Bytes ret = {0xC3, 0xC3};
  context.queue->Queue(HostAddress(kSpinLoopAt), ret);
}

TEST_F(RefusedRun, AThreadStandingInAChangedRangeRefusesTheApply) {
  Bytes spin = {0xC6, 0x05};
  const Bytes rel = U32Bytes({kSpinFlag - (kSpinAt + 7)});
  spin.insert(spin.end(), rel.begin(), rel.end());
  spin.insert(spin.end(), {0x01, 0xEB, 0xFE});
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(Host(kSpinAt), 0x200, PAGE_EXECUTE_READWRITE, &old));
  WriteHost(kSpinAt, spin);
  Host(kSpinFlag)[0] = 0;
  FlushInstructionCache(GetCurrentProcess(), Host(kSpinAt), spin.size());
  HANDLE spinner =
      CreateThread(nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(Host(kSpinAt)), nullptr, 0, nullptr);
  ASSERT_NE(spinner, nullptr);
  ASSERT_TRUE(vesk::test::WaitUntil([] { return *static_cast<volatile uint8_t*>(Host(kSpinFlag)) == 1; }, vesk::test::kGenerousWaitMs));

  g_hooks.scenes = &ChangeTheSpinLoop;
  EXPECT_EQ(InstallRefused(), InstallerState::Refused);
  ExpectNothingLeft("Apply failed; all changes rolled back.");
  EXPECT_EQ(vesk::test::ReadHost(kSpinLoopAt, 2), (Bytes{0xEB, 0xFE}));

  TerminateThread(spinner, 0);
  WaitForSingleObject(spinner, 10000);
  CloseHandle(spinner);
}

}  // namespace
}  // namespace installtest
