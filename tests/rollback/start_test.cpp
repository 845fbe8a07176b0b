// VeskRollback loaded into the fake host as the ASI loader loads it: it starts, or it
// refuses with its one line and leaves every host byte as it found it. One plug-in load
// per process: each scenario runs as its own CTest entry (GTEST_FILTER).
#include <d3d9.h>
#include <gtest/gtest.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "common/memory/memory_region.h"
#include "own_digest.h"
#include "rollback_sites.h"
#include "test_log.h"
#include "testsupport/fake_host.h"

namespace vesk::rollback {
namespace {

constexpr const char* kBanner = "=== VeskRollback 0.8.2 (release, 0.77-lab176c-lorelei ;";
// A bound on a start-up under a loaded machine, not a measure of it.
constexpr DWORD kStartBound = 120000;

// Where the threads that ended in this process had started. The start-up thread is the
// only thread of the plug-in that ends: once it is seen here, the start-up is over, and
// what the plug-in did or left alone can be checked without waiting on a guess.
constexpr int kEndedThreadsKept = 256;
std::atomic<uintptr_t> g_endedStarts[kEndedThreadsKept];
std::atomic<int> g_endedCount{0};

void NTAPI OnThreadEvent(PVOID, DWORD reason, PVOID) {
  if (reason != DLL_THREAD_DETACH) return;
  uintptr_t start = 0;
  if (NtQueryInformationThread(GetCurrentThread(), ThreadQuerySetWin32StartAddress, &start, sizeof start, nullptr) != 0) return;
  const int slot = g_endedCount.fetch_add(1);
  if (slot < kEndedThreadsKept) g_endedStarts[slot].store(start);
}

// The executable's thread callback: called as every thread ends.
extern "C" __attribute__((section(".CRT$XLB"), used)) const PIMAGE_TLS_CALLBACK vesk_start_test_thread_callback =
    OnThreadEvent;

bool StartUpThreadEnded(HMODULE plugin) {
  const auto base = reinterpret_cast<uintptr_t>(plugin);
  const int ended = std::min(g_endedCount.load(), kEndedThreadsKept);
  for (int i = 0; i < ended; ++i) {
    const uintptr_t start = g_endedStarts[i].load();
    if (start >= base && start < base + ImageSize(base)) return true;
  }
  return false;
}

class Start : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEnvironmentVariableA("VESK_TEST_WAIT_DIVISOR", "30");
    test::WriteStockIdentity();
    WriteCoreSites();
  }

  void Settings(const std::string& digest) {
    folder_.Write("scripts/VeskRollback.ini", "[Rollback]\r\nLog=1\r\nGameExeSha256=" + digest + "\r\n");
  }

  // Loads the plug-in and waits for its last start-up line.
  std::string LoadAndWait(const std::string& lastLine) {
    plugin_ = test::LoadPlugin(folder_.Copy(test::WindowsPath(VESKROLLBACK_ASI), "scripts/VeskRollback.asi"));
    EXPECT_NE(plugin_, nullptr);
    EXPECT_TRUE(test::WaitUntil([&] { return Log().find(lastLine) != std::string::npos; }, kStartBound)) << Log();
    WaitForTheStartUp();
    return Log();
  }

  void WaitForTheStartUp() const {
    EXPECT_TRUE(test::WaitUntil([&] { return StartUpThreadEnded(plugin_); }, kStartBound));
  }

  std::string Log() const { return folder_.Read("scripts/VeskRollback.log"); }

  test::GameFolder folder_;
  HMODULE plugin_ = nullptr;
};

bool FilterInPlugin(HMODULE plugin) {
  LPTOP_LEVEL_EXCEPTION_FILTER current = SetUnhandledExceptionFilter(nullptr);
  SetUnhandledExceptionFilter(current);
  const auto address = reinterpret_cast<uintptr_t>(current);
  const auto base = reinterpret_cast<uintptr_t>(plugin);
  return address >= base && address < base + 0x1000000;
}

TEST_F(Start, LoadsLogsItsBannerAndIsReady) {
  folder_.Write("scripts/VeskRollback.log", "run before\n");
  Settings(OwnDigest());
  const std::string log = LoadAndWait("Pret : ");
  EXPECT_EQ(folder_.Read("scripts/VeskRollback.precedent.log"), "run before\n");
  EXPECT_EQ(Count(log, kBanner), 1u) << log;
  EXPECT_EQ(Count(log, "Reglages : empreinte "), 1u) << log;
  EXPECT_EQ(Count(log,
                  "Pret : rollback dans les salons (2 combattants avec le mod, spectateurs acceptes), retard 2 "
                  "image(s), limite de rollback 8."),
            1u)
      << log;
  EXPECT_EQ(StartRefusals(log), 0u) << log;
  EXPECT_LT(log.find(kBanner), log.find("Reglages : empreinte "));

  const auto getNetInfo = reinterpret_cast<int (*)(int32_t*)>(GetProcAddress(plugin_, "VeskRB_GetNetInfo"));
  const auto setDelay = reinterpret_cast<int (*)(int)>(GetProcAddress(plugin_, "VeskRB_SetDelay"));
  ASSERT_NE(getNetInfo, nullptr);
  ASSERT_NE(setDelay, nullptr);
  int32_t info[6] = {24};
  EXPECT_EQ(getNetInfo(info), 1);
  EXPECT_EQ(info[4], 2);
  EXPECT_EQ(info[5], 8);
  EXPECT_EQ(setDelay(-3), 2);
  EXPECT_EQ(getNetInfo(info), 1);
  EXPECT_EQ(info[4], -1);

  EXPECT_TRUE(FilterInPlugin(plugin_));

  // CreateDevice of the Direct3D 9 class goes through the plug-in and still creates devices.
  test::HostDevice device;
  ASSERT_TRUE(device.Create());
  const auto slot = (*reinterpret_cast<uintptr_t**>(device.Direct3D()))[16];
  const auto base = reinterpret_cast<uintptr_t>(plugin_);
  EXPECT_GE(slot, base);
  EXPECT_LT(slot, base + 0x1000000);
}

TEST_F(Start, ChainsBehindAnotherModulesPadCopy) {
  HMODULE other = test::LoadPlugin(test::WindowsPath(ROLLBACK_STUB_DLL));
  ASSERT_NE(other, nullptr);
  WriteCall(0x3F6829, reinterpret_cast<uintptr_t>(GetProcAddress(other, "StubCode")));
  Settings(OwnDigest());
  const std::string log = LoadAndWait("Pret : ");
  EXPECT_EQ(Count(log,
                  "Recopie des manettes (0x3F6829) deja accrochee par un autre module (Vozoro Zudozivu ?) : "
                  "enchainement."),
            1u)
      << log;
  EXPECT_EQ(Count(log, "Fibres des manettes"), 0u) << log;
}

TEST_F(Start, DisabledWritesNoLogAndTouchesNothing) {
  folder_.Write("scripts/VeskRollback.log", "run before\n");
  folder_.Write("scripts/VeskRollback.ini", "[Rollback]\r\nEnabled=0\r\nLog=1\r\n");
  const std::vector<uint8_t> before = test::ReadHost(0, test::kHostImageSize);
  plugin_ = test::LoadPlugin(folder_.Copy(test::WindowsPath(VESKROLLBACK_ASI), "scripts/VeskRollback.asi"));
  ASSERT_NE(plugin_, nullptr);
  WaitForTheStartUp();
  EXPECT_EQ(Log(), "run before\n");
  EXPECT_FALSE(folder_.Exists("scripts/VeskRollback.precedent.log"));
  EXPECT_TRUE(test::ReadHost(0, test::kHostImageSize) == before);
  EXPECT_FALSE(FilterInPlugin(plugin_));
}

// Only the real game can give its digest: without one, the comparison is skipped with
// one line and the PE identity and the sites' bytes decide.
TEST_F(Start, WithoutAConfiguredDigestSkipsTheComparisonAndStarts) {
  folder_.Write("scripts/VeskRollback.ini", "[Rollback]\r\nLog=1\r\n");
  const std::string log = LoadAndWait("Pret : ");
  EXPECT_EQ(Count(log,
                  "Empreinte de game.exe non configuree (GameExeSha256 vide) : comparaison sautee, version reconnue "
                  "par l'image PE et les octets attendus des sites."),
            1u)
      << log;
  EXPECT_EQ(StartRefusals(log), 0u) << log;
}

class Refusal : public Start {
 protected:
  void ExpectRefusal(const std::string& line) {
    const std::vector<uint8_t> before = test::ReadHost(0, test::kHostImageSize);
    const std::string log = LoadAndWait(line);
    EXPECT_EQ(Count(log, kBanner), 1u) << log;
    EXPECT_EQ(Count(log, line), 1u) << log;
    EXPECT_EQ(StartRefusals(log), 1u) << log;
    EXPECT_EQ(Count(log, "Pret"), 0u) << log;
    EXPECT_TRUE(test::ReadHost(0, test::kHostImageSize) == before);
    EXPECT_FALSE(FilterInPlugin(plugin_));
  }
};

TEST_F(Refusal, BesideAnOlderSeparateFile) {
  ASSERT_NE(test::LoadPlugin(folder_.Copy(test::WindowsPath(ROLLBACK_STUB_DLL), "scripts/Tarn-ReplayTakeover.asi")),
            nullptr);
  Settings(OwnDigest());
  ExpectRefusal(
      "REFUS : Tarn-RollbackProbe ou Tarn-ReplayTakeover.asi charge (les retirer : la reprise en main est integree, "
      "[ReplayTakeover] Enabled=1).");
}

TEST_F(Refusal, WhenGameExeHasAnotherDigest) {
  Settings(std::string(64, '0'));
  ExpectRefusal("REFUS : empreinte de game.exe differente (version 1.10C requise).");
}

TEST_F(Refusal, WhenThePeHeaderIsNotTheSupportedBuild) {
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(HostBase());
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(HostBase() + dos->e_lfanew);
  DWORD old = 0;
  VirtualProtect(&nt->OptionalHeader.SizeOfImage, 4, PAGE_READWRITE, &old);
  nt->OptionalHeader.SizeOfImage += 0x1000;
  VirtualProtect(&nt->OptionalHeader.SizeOfImage, 4, old, &old);
  Settings(OwnDigest());
  ExpectRefusal("REFUS : image PE differente.");
}

TEST_F(Refusal, WhenACoreSiteDiffers) {
  WriteCall(0x3F7E97, HostAt(0x52AC00));
  Settings(OwnDigest());
  ExpectRefusal(
      "REFUS (rien n'est accroche) : code different (manettes 1, fibres 1, scene 1, netcode 0, pas 1). Un autre mod "
      "modifie le combat ?");
}

}  // namespace
}  // namespace vesk::rollback
