// Whole installs on the fake host, run the way the part thread runs them, with hook
// points the test fills: every payload file passes, and a stand-in for the plain Dojo
// clone gives a factory in the block's region 0x800.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/host/host_address.h"
#include "maps/extra_stages/installer/installer.h"
#include "testsupport/fake_host.h"
#include "testsupport/fake_stages.h"
#include "tests/maps_stages/stage_pack.h"
#include "tests/maps_stages/stages_fixture.h"

namespace installtest {

using namespace TarnMaps::ExtraStages;
namespace fake = vesk::test::stages;
using Bytes = std::vector<uint8_t>;

inline InstallHooks g_hooks;
inline uint32_t g_lastBlock = 0;
// A change of the host between the part thread's wait and the install (none: null).
inline std::function<void()> g_beforeInstall;

inline bool InstallWithHooks() {
  if (g_beforeInstall) g_beforeInstall();
  return InstallExtraStagesWith(g_hooks);
}
inline bool EveryFileValid(const ConsoleStageFile&) { return true; }

// The plain Dojo clone's record is at block offset 0x800, its factory wrapper at +0xB8.
inline constexpr uint32_t kPlainFactoryAt = 0x800 + 0xB8;
inline constexpr uint8_t kFactoryMark = 0xC3;

inline uint32_t FakePlainHost(InstallContext& context) {
  g_lastBlock = context.block.Address(0);
  context.block.At(kPlainFactoryAt)[0] = kFactoryMark;
  return context.block.Address(kPlainFactoryAt);
}

inline uint32_t HostAddress(uint32_t offset) { return static_cast<uint32_t>(vesk::HostAt(offset)); }

inline Bytes U32Bytes(std::initializer_list<uint32_t> words) {
  Bytes bytes;
  for (uint32_t word : words) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
  }
  return bytes;
}

// E9 and the displacement from the end of its 5 bytes at site to target, then NOPs.
inline Bytes JumpBytes(uint32_t site, uint32_t target, size_t length) {
  Bytes bytes = {0xE9};
  const Bytes rel = U32Bytes({target - (site + 5)});
  bytes.insert(bytes.end(), rel.begin(), rel.end());
  bytes.resize(length, 0x90);
  return bytes;
}

inline Bytes ReadAt(uint32_t address, size_t count) {
  Bytes bytes(count);
  std::memcpy(bytes.data(), reinterpret_cast<const void*>(vesk::HostPointer(address)), count);
  return bytes;
}

class InstallRun : public stagetest::StagesRun {
 protected:
  void SetUp() override {
    StagesRun::SetUp();
    fake::WriteInstallerHost();
    WritePack(stagepack::MakePack().Image());
    g_hooks = {};
    g_hooks.verifyFile = &EveryFileValid;
    g_hooks.clonePlainHost = &FakePlainHost;
    g_lastBlock = 0;
    g_beforeInstall = nullptr;
  }

  void TearDown() override { g_beforeInstall = nullptr; }

  // The settings file: the log on, then the given sections.
  void Settings(const std::string& body) const {
    game.Write(stagetest::kSettings, stagetest::WithBaseline(std::string("[Log]\r\nEnabled=1\r\n") + body));
  }

  InstallerState Install() const { return Run(&InstallWithHooks); }

  bool Logged(const std::string& text) const {
    const std::vector<std::string> texts = LogTexts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
};

}  // namespace installtest
