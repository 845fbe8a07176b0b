// Naming addresses for the reports, recognising return addresses, and the stack scan.
#include "rollback/reports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/host_address.h"
#include "rollback/host_memory.h"
#include "rollback/shared_state.h"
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
