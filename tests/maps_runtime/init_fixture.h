// The host initialisers' tests: the node runtime's synthetic host after a run of the
// part (so that its settings, tables and log exist), with a recording stand-in at the
// host's solid-list init, a component array of free slots, and the part's log read back
// line by line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/maps_runtime/runtime_fixture.h"

namespace TarnMaps::ExtraStages::runtime_test {

inline constexpr uint32_t kSolidInit = 0x63E5F0;
inline constexpr uint32_t kSolidSlotIndex = 0xF8E63C;
inline constexpr uint32_t kSyncSlotIndex = 0xF8E634;
inline constexpr uint32_t kComponentsAt = 0x1DA0000;
inline constexpr uint32_t kTag = 0x54495441;

class HostInitTest : public RuntimeTest {
 protected:
  // nodes: the host's node count (nodes 1..nodes-1 laid).
  void SetUpHost(uint32_t nodes);
  void TearDown() override;

  // Writes the part's settings with these [Gimmicks] lines and reads every switch again.
  void Settings(const std::string& gimmicks);
  // A component array of count free words.
  static void Components(uint32_t count);
  static uint32_t Component(uint32_t i);

  std::vector<std::string> Log() const;
  // The lines written since the last call.
  std::vector<std::string> InitLog();
  // Runs an initialiser on the host: the lines it wrote (its host calls in host.calls).
  std::vector<std::string> RunInit(void (*init)(uintptr_t host));
  std::vector<HostCall> CallsOf(uint32_t function);

  vesk::test::GameFolder game_;
  int32_t liveBefore_ = 0;
  size_t logSeen_ = 0;
};

bool Has(const std::vector<std::string>& lines, const std::string& text);
bool HasPrefix(const std::vector<std::string>& lines, const std::string& prefix);

}  // namespace TarnMaps::ExtraStages::runtime_test
