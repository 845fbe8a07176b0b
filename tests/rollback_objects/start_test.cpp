// VeskRollback loaded into the fake host: the allocation and object-update sites jump
// into stubs inside the plug-in's own image, committed and execute-read, the actor
// update in exactly the E9 rel32 + 90 shape that other plug-ins recognise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/code/x86_code.h"
#include "common/host/host_address.h"
#include "common/memory/memory_region.h"
#include "tests/rollback/own_digest.h"
#include "tests/rollback/rollback_sites.h"
#include "tests/rollback/test_log.h"
#include "testsupport/fake_host.h"

namespace vesk::rollback {
namespace {

// Views a host address as bytes so a test can check the instruction bytes written at a patched
// site.
const uint8_t* At(uintptr_t address) { return reinterpret_cast<const uint8_t*>(address); }

// The plug-in is loaded with an ini whose digest matches the test's own executable. The test waits
// until the log shows "Pret : " and no refusals before it reads any site.
TEST(ObjectsStart, SitesLeadIntoThePluginsOwnImage) {
  SetEnvironmentVariableA("VESK_TEST_WAIT_DIVISOR", "30");
  test::WriteStockIdentity();
  WriteCoreSites();
  test::GameFolder folder;
  folder.Write("scripts/VeskRollback.ini", "[Rollback]\r\nLog=1\r\nGameExeSha256=" + OwnDigest() + "\r\n");
  const HMODULE plugin = test::LoadPlugin(folder.Copy(test::WindowsPath(VESKROLLBACK_ASI), "scripts/VeskRollback.asi"));
  ASSERT_NE(plugin, nullptr);
  auto log = [&] { return folder.Read("scripts/VeskRollback.log"); };
  ASSERT_TRUE(test::WaitUntil([&] { return log().find("Pret : ") != std::string::npos; }, test::kGenerousWaitMs)) << log();
  EXPECT_EQ(StartRefusals(log()), 0u) << log();

  const auto base = reinterpret_cast<uintptr_t>(plugin);
  const uint32_t size = ImageSize(base);
  // A target counts only if it lies in [base, base + image size) and its page is committed with
  // protection exactly PAGE_EXECUTE_READ. A writable or executable-read-write page fails the
  // equality.
  auto inPlugin = [&](uintptr_t address) {
    MEMORY_BASIC_INFORMATION info{};
    VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info);
    return address >= base && address - base < size && info.State == MEM_COMMIT && info.Protect == PAGE_EXECUTE_READ;
  };
  // These two sites hold a five-byte E9 jump, so byte 5 is the first byte after it and must be the
  // 0x90 filler.
  for (uint32_t site : {0x7CBB80u, 0xC64D0u}) {
    EXPECT_EQ(At(HostAt(site))[0], 0xE9) << std::hex << site;
    EXPECT_EQ(At(HostAt(site))[5], 0x90) << std::hex << site;
    // The rel32 target is decoded from the site's own address and bytes.
    EXPECT_TRUE(inPlugin(DecodeRel32Target(HostAt(site), At(HostAt(site))))) << std::hex << site;
  }
  for (uint32_t site : {0x59EC00u, 0x59ED20u}) {
    EXPECT_EQ(At(HostAt(site))[0], 0xE9) << std::hex << site;
    // Here the byte after the jump must be 0x68 (the x86 push-imm32 opcode), not a NOP.
    EXPECT_EQ(At(HostAt(site))[5], 0x68) << std::hex << site;
    EXPECT_TRUE(inPlugin(DecodeRel32Target(HostAt(site), At(HostAt(site))))) << std::hex << site;
  }
}

}  // namespace
}  // namespace vesk::rollback
