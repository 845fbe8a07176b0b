// What a test process lets go of once its tests have ended.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace vesk::test {

// Runs `release` once every test of the process has ended, before the process ends: for
// what the tests keep from suite to suite, a Direct3D device above all. A device still
// alive at the exit has Wine cut its render thread off with its GL context current, after
// which the GL library's exit may find its heap broken; the process's end reports one.
// Registered as the test file is loaded:
//   const auto* const g_released = AtTheTestsEnd([] { ... });
inline ::testing::Environment* AtTheTestsEnd(std::function<void()> release) {
  class Release : public ::testing::Environment {
   public:
    explicit Release(std::function<void()> release) : release_(std::move(release)) {}
    void TearDown() override { release_(); }

   private:
    std::function<void()> release_;
  };
  return ::testing::AddGlobalTestEnvironment(new Release(std::move(release)));
}

}  // namespace vesk::test
