// The crash filter with real faults in host code: one report per process, every crash
// handed on to the filter that was there before.
#include <gtest/gtest.h>

#include <atomic>
#include "testsupport/text_match.h"
#include <string>

#include "common/host/host_address.h"
#include "rollback/memory/host_memory.h"
#include "rollback/diagnostics/log.h"
#include "rollback/diagnostics/reports.h"
#include "rollback/frame/shared_state.h"
#include "test_log.h"
#include "testsupport/fake_host.h"

namespace vesk::rollback {
namespace {

constexpr uint32_t kFaultingCode = 0x5000;
constexpr uint32_t kCallingCode = 0x6000;

std::atomic<int> g_previousCalls{0};

[[noreturn]] void LeaveCrashedThread() { ExitThread(0); }

// The filter that was installed before the plug-in's: it ends the crashed thread so
// the test process goes on.
LONG WINAPI PreviousFilter(EXCEPTION_POINTERS* pointers) {
  ++g_previousCalls;
  pointers->ContextRecord->Rip = reinterpret_cast<DWORD64>(&LeaveCrashedThread);
  pointers->ContextRecord->Rsp = (pointers->ContextRecord->Rsp & ~DWORD64{0xF}) - 8;
  return EXCEPTION_CONTINUE_EXECUTION;
}

// Host code: a function that reads address 8, called from another host function.
void WriteHostCode() {
  test::WriteHost(kFaultingCode, {0x8B, 0x04, 0x25, 0x08, 0x00, 0x00, 0x00, 0xC3});  // mov eax, [8]; ret
  test::WriteHost(kCallingCode, {0x48, 0x83, 0xEC, 0x28,                             // sub rsp, 28h
                                 0xE8, 0xF7, 0xEF, 0xFF, 0xFF,                       // call 5000h
                                 0x48, 0x83, 0xC4, 0x28, 0xC3});                     // add rsp, 28h; ret
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(test::Host(kFaultingCode), 0x2000, PAGE_EXECUTE_READWRITE, &old));
  FlushInstructionCache(GetCurrentProcess(), test::Host(kFaultingCode), 0x2000);
}

DWORD WINAPI CrashingThread(void*) {
  reinterpret_cast<void (*)()>(test::Host(kCallingCode))();
  return 0;
}

void CrashOnce() {
  HANDLE thread = CreateThread(nullptr, 0, CrashingThread, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, test::kGenerousWaitMs), WAIT_OBJECT_0);
  CloseHandle(thread);
}

TEST(Crash, TwoCrashesGiveOneReportAndBothReachThePreviousFilter) {
  TestLog testLog;
  SetHostBase(HostBase());
  WriteHostCode();
  SetUnhandledExceptionFilter(PreviousFilter);
  InstallCrashFilter();
  OnlineFightArmed.store(1);
  PhaseArmed.store(1);
  PhaseActive.store(1);

  CrashOnce();
  OnlineFightArmed.store(0);
  CrashOnce();

  EXPECT_EQ(g_previousCalls.load(), 2);
  const std::string log = testLog.Text();
  EXPECT_TRUE(vesk::test::RegexMatch(
      log, "t=\\d+ CRASH : violation d'acces en lecture \\(adresse quasi nulle\\) a game\\+005000 ; "
                      "rollback en mode combat, moteur prepare, phase en ligne active\\.\n"
                      "t=\\d+ CRASH : pile :( game\\+[0-9A-F]{6}){1,20}\n"))
      << log;
  EXPECT_NE(log.find(" game+006009"), std::string::npos) << log;
}

}  // namespace
}  // namespace vesk::rollback
