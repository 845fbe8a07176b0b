// The effect actors' tests: the fake console host, the plug-in's host base, and resource
// keys of the test's own (the shipped ones are not recorded).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/host/host_address.h"
#include "maps/extra_stages/core/extra_stages.h"
#include "maps/extra_stages/effects/effect_resources.h"
#include "testsupport/fake_console_host.h"
#include "testsupport/fake_host.h"

namespace TarnMaps::ExtraStages {

namespace console = vesk::test::console;
using console::FakeConsoleHost;
using console::HostCall;

inline constexpr uint8_t kTestPackedName[16] = {'t', 'e', 's', 't', '-', 'e', 'f', 'f',
                                                'e', 'c', 't', '-', 'n', 'a', 'm', 'e'};

class EffectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetHostBase(vesk::HostBase());
    for (uint32_t i = 0; i < kEffectKeyCount; ++i) {
      keys_[i] = EffectResourceKey(static_cast<EffectKey>(i));
      keys_[i].packedName = kTestPackedName;
    }
    SetEffectKeysForTest(keys_);
  }
  void TearDown() override { SetEffectKeysForTest(nullptr); }

  static uint32_t Address(uint32_t offset) { return FakeConsoleHost::Address(offset); }
  static uintptr_t At(uint32_t offset) { return Address(offset); }

  std::vector<uint32_t> HostWords(uintptr_t address, size_t count) {
    std::vector<uint32_t> words(count);
    std::memcpy(words.data(), reinterpret_cast<const void*>(address), 4 * count);
    return words;
  }

  // Open to the cases' lambdas.
 public:
  FakeConsoleHost host;
  ResourceKey keys_[kEffectKeyCount];
};

}  // namespace TarnMaps::ExtraStages
