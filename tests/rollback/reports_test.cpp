// Naming addresses for the reports, recognising return addresses, and the stack scan.
#include "rollback/diagnostics/reports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "rollback/memory/host_memory.h"
#include "rollback/frame/shared_state.h"
#include "testsupport/fake_host.h"

namespace vesk::rollback {
namespace {

constexpr uintptr_t kOwnBase = 0x12000000;
constexpr uint32_t kOwnSize = 0x10000;

std::string Named(uintptr_t address) {
  char text[32] = "inchange";
  return NameAddress(address, text, sizeof text) ? text : std::string("non:") + text;
}

TEST(Reports, NameAddressGivesGameAndRbForms) {
  const uintptr_t host = HostBase();
  SetHostBase(host);
  OwnBase.store(kOwnBase);
  OwnImageSize.store(kOwnSize);
  EXPECT_EQ(Named(host + 0x1000), "game+001000");
  EXPECT_EQ(Named(host + 0x3F6857), "game+3F6857");
  EXPECT_EQ(Named(host + 0x99FFFF), "game+99FFFF");
  EXPECT_EQ(Named(host + 0x9A0000), "non:inchange");
  EXPECT_EQ(Named(host + 0xFFF), "non:inchange");
  EXPECT_EQ(Named(kOwnBase + 0x10), "rb+00010");
  EXPECT_EQ(Named(kOwnBase + kOwnSize), "non:inchange");
  char tiny[6] = {};
  EXPECT_TRUE(NameAddress(host + 0x1000, tiny, sizeof tiny));
  EXPECT_EQ(std::string(tiny), "game+");
  SetHostBase(0);
  EXPECT_EQ(Named(host + 0x1000), "non:inchange");
  SetHostBase(host);
}

struct CallCase {
  std::vector<uint8_t> before;
  bool afterCall;
};

TEST(Reports, IsAfterCallRecognisesTheFourCallShapes) {
  const CallCase cases[] = {
      {{0x90, 0xE8, 0x10, 0x20, 0x30, 0x40}, true},   // call rel32
      {{0xFF, 0x15, 0x10, 0x20, 0x30, 0x40}, true},   // call [abs32]
      {{0x90, 0x90, 0x90, 0xFF, 0x50, 0x08}, true},   // call [eax+8]
      {{0x90, 0x90, 0x90, 0x90, 0xFF, 0xD0}, true},   // call eax
      {{0x90, 0x90, 0x90, 0x90, 0xFF, 0xE0}, false},  // jmp eax
      {{0xE8, 0x10, 0x20, 0x30, 0x40, 0x50}, false},  // an E8 one byte too early
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, false},
  };
  for (const CallCase& c : cases) {
    uint8_t code[8] = {};
    std::copy(c.before.begin(), c.before.end(), code);
    EXPECT_EQ(IsAfterCall(reinterpret_cast<uintptr_t>(code) + 6), c.afterCall);
  }
  EXPECT_FALSE(IsAfterCall(3));
  // The bytes before the address lie on a page that is not committed.
  auto* pages = static_cast<uint8_t*>(VirtualAlloc(nullptr, 0x2000, MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_NE(pages, nullptr);
  ASSERT_NE(VirtualAlloc(pages + 0x1000, 0x1000, MEM_COMMIT, PAGE_READWRITE), nullptr);
  pages[0x1000] = 0xE8;
  EXPECT_FALSE(IsAfterCall(reinterpret_cast<uintptr_t>(pages) + 0x1002));
  VirtualFree(pages, 0, MEM_RELEASE);
}

// A host return address: the word after an E8 in the host's code.
uint32_t HostReturnAddress() {
  test::WriteHost(0x5000, {0xE8, 0, 0, 0, 0, 0xC3});
  return static_cast<uint32_t>(HostBase() + 0x5005);
}

TEST(Reports, StackScanNamesReturnAddressesUpToTwenty) {
  SetHostBase(HostBase());
  const uint32_t ret = HostReturnAddress();
  std::vector<uint32_t> stack = {0, ret, static_cast<uint32_t>(HostBase() + 0x5004), 7};
  stack.resize(64, ret);
  char line[400] = "pile :";
  AppendStackScan(line, sizeof line, reinterpret_cast<uintptr_t>(stack.data()), 0);
  std::string text = line;
  size_t names = 0;
  for (size_t at = text.find(" game+005005"); at != std::string::npos; at = text.find(" game+005005", at + 1)) ++names;
  EXPECT_EQ(names, 20u);
  EXPECT_EQ(text.find("game+005004"), std::string::npos);
}

TEST(Reports, StackScanStopsAtTheStackBaseAndKeepsWholeNames) {
  SetHostBase(HostBase());
  const uint32_t ret = HostReturnAddress();
  std::vector<uint32_t> stack(8, ret);
  const auto sp = reinterpret_cast<uintptr_t>(stack.data());
  char line[400] = "pile :";
  AppendStackScan(line, sizeof line, sp, sp + 8);
  EXPECT_EQ(std::string(line), "pile : game+005005 game+005005");
  char small[24] = "pile :";
  AppendStackScan(small, sizeof small, sp, 0);
  EXPECT_EQ(std::string(small), "pile : game+005005");
}

}  // namespace
}  // namespace vesk::rollback

namespace vesk::rollback {
namespace {

char g_chain[64];
size_t g_chainSize = sizeof g_chain;
volatile int g_probes = 0;

// Not a tail call: HostCallChain skips its caller's frame, which must be this one.
void ChainProbe() {
  HostCallChain(g_chain, g_chainSize);
  g_probes = g_probes + 1;
}

// Host code that calls ChainProbe with the usual shadow space. It has no unwind data,
// so an unwinder takes it for a leaf function and reads its return address at [rsp]:
// the stub leaves a copy there.
void CallProbeFromHost() {
  constexpr uint32_t kStub = 0x7000;
  constexpr uint32_t kAfterCall = 18;
  std::vector<uint8_t> stub = {0x48, 0x83, 0xEC, 0x28,        // sub rsp, 28h
                               0x48, 0x8B, 0x44, 0x24, 0x28,  // mov rax, [rsp+28h]
                               0x48, 0x89, 0x04, 0x24,        // mov [rsp], rax
                               0xE8};                         // call rel32
  const auto rel = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&ChainProbe) - (HostBase() + kStub + kAfterCall));
  for (int shift = 0; shift < 32; shift += 8) stub.push_back(static_cast<uint8_t>(rel >> shift));
  stub.insert(stub.end(), {0x48, 0x83, 0xC4, 0x28, 0xC3});  // add rsp, 28h; ret
  test::WriteHost(kStub, stub);
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(test::Host(kStub), stub.size(), PAGE_EXECUTE_READWRITE, &old));
  FlushInstructionCache(GetCurrentProcess(), test::Host(kStub), stub.size());
  reinterpret_cast<void (*)()>(test::Host(kStub))();
}

TEST(Reports, HostCallChainListsHostReturnAddresses) {
  SetHostBase(HostBase());
  g_chainSize = sizeof g_chain;
  CallProbeFromHost();
  EXPECT_EQ(std::string(g_chain), "007012");
  g_chainSize = 4;
  CallProbeFromHost();
  EXPECT_EQ(std::string(g_chain), "");
}

}  // namespace
}  // namespace vesk::rollback
