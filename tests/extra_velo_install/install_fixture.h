// The Velo installer on the fake host: its fifteen sites laid stock, the console tables'
// file in the game folder, the settings file in the scripts folder, and targets of its
// own for the engine's and the menu's changes (the 64-bit build has no host entries).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport/fake_host.h"

namespace vesk::test {

using Bytes = std::vector<uint8_t>;

struct VeloSite {
  uint32_t offset;
  Bytes stock;
  Bytes installed;  // what the site holds once the installation committed
};

// The fifteen sites in queue order; change 7 (index 6) over the stock prologue.
std::vector<VeloSite> VeloSites();
// Every site's stock bytes, the 0.04 constant and the host's physics tables.
void LayStockHost();
Bytes Rel32(uint8_t opcode, uintptr_t site, uintptr_t target);
Bytes Le32(uint32_t value);
uintptr_t JumpTarget(uintptr_t site);

// The engine's targets, then the menu's eight.
uintptr_t EngineTarget(int i);
uintptr_t MenuTarget(int i);
inline constexpr int kActorUpdateTarget = 6;

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The settings file's text after [VeskExtra].
  void WriteSettings(const std::string& text);
  void Run();
  static std::vector<std::string>& Lines();
  bool Logged(const std::string& line) const;
  // Every site holds its stock bytes.
  void ExpectStock() const;
  void ExpectInstalled(size_t actorUpdate = 6) const;

  GameFolder game_;
};

}  // namespace vesk::test
