// The host around the burst hooks: its functions at their offsets as test functions
// that note how they were called, the critical-burst objects and their descriptors in
// the host image, and the module's lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "extra/burst/open_burst.h"

namespace vesk::test {

struct HostCalls {
  uint32_t loads = 0;
  uintptr_t loadPool = 0, loadRaw = 0;
  uint32_t creates = 0;
  uint32_t destroys = 0;
  uintptr_t destroyObject = 0, destroyValue = 0;
  uint32_t updates = 0;
  uint32_t renders = 0;
  uint32_t prepares = 0;
  uint32_t submits = 0;
  uintptr_t submitContext = 0, submitPasses = 0, submitZero = 0;
  uint32_t submitFlags = 0;
  std::vector<uint32_t> preparedTextures;
  uint32_t accept = 1;  // what the quad preparation leaves at record+0x38
  uint32_t textureBase = 100;  // GameTextureHandle answers textureBase + relative index
};

HostCalls& Calls();

// Object k (0..31) of the host image: a critical-burst object, its descriptor filled
// for a burst (kind 1, first texture 6, finite position and basis).
uint32_t BurstObject(int k);
uintptr_t BurstDescriptor(int k);

class BurstHost : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The lines logged since SetUp.
  const std::vector<std::string>& Lines() const;
  bool Logged(const std::string& line) const;
  // The created hook as the host's creation call reaches it for object k.
  void Create(int k, uintptr_t mode = 1, uintptr_t b = 0);
  // An update step of frames for object k; the step record lives in the host image.
  void Update(int k, uint32_t frames);
};

}  // namespace vesk::test
