// VeskRollback loaded into the fake host as the ASI loader loads it: the supported
// build's identity and sites, a settings file that accepts the fake host, the log read
// back, and a test of what lies inside the plug-in's image. One plug-in load per
// process: a test that uses it is one CTest entry per scenario, with VESKROLLBACK_ASI
// naming the built plug-in.
#pragma once

#include <windows.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/memory/memory_region.h"
#include "tests/rollback/own_digest.h"
#include "tests/rollback/rollback_sites.h"
#include "testsupport/fake_host.h"

namespace vesk::rollback {

class PluginStart : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEnvironmentVariableA("VESK_TEST_WAIT_DIVISOR", "30");
    test::WriteStockIdentity();
    WriteCoreSites();
    folder_.Write("scripts/VeskRollback.ini", "[Rollback]\r\nLog=1\r\nGameExeSha256=" + OwnDigest() + "\r\n");
  }

  // Loads the plug-in and waits for the start-up's line.
  std::string LoadAndWait(const std::string& lastLine) {
    plugin_ = test::LoadPlugin(folder_.Copy(test::WindowsPath(VESKROLLBACK_ASI), "scripts/VeskRollback.asi"));
    EXPECT_NE(plugin_, nullptr);
    EXPECT_TRUE(test::WaitUntil([&] { return Log().find(lastLine) != std::string::npos; }, test::kGenerousWaitMs)) << Log();
    return Log();
  }

  std::string Log() const { return folder_.Read("scripts/VeskRollback.log"); }

  bool InPlugin(uintptr_t address) const {
    const auto base = reinterpret_cast<uintptr_t>(plugin_);
    return address >= base && address < base + ImageSize(base);
  }

  test::GameFolder folder_;
  HMODULE plugin_ = nullptr;
};

}  // namespace vesk::rollback
