// The clamp call's decision: pass-through at rest, the press vector under split, and
// the echo peaks.
#include <cstring>
#include <vector>

#include "extra/physics/velo/velo_engine.h"

#include <gtest/gtest.h>

namespace vesk::test {
namespace {

struct Call {
  uintptr_t result;
  float x, y, z, w, limit;
};
std::vector<Call> g_calls;

// Stands in for the host's clamp: records its arguments and writes (x, y, z, w) to result.
uint32_t FakeClamp(uintptr_t result, float x, float y, float z, float w, float limit) {
  g_calls.push_back({result, x, y, z, w, limit});
  const float vector[4] = {x, y, z, w};
  std::memcpy(reinterpret_cast<void*>(result), vector, sizeof vector);
  return static_cast<uint32_t>(result * 3);
}

uint32_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

class VeloClamp : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    Velo_ClampOriginal = reinterpret_cast<uintptr_t>(&FakeClamp);
  }
  void TearDown() override {
    Velo_Split = 0;
    Velo_Peak = nullptr;
    Velo_PressScale = 1.0f;
    Velo_PressLimit = 0.04f;
  }
  // The six words of a host call whose result vector is out_.
  std::vector<uint32_t> Words(float x, float y, float z, float w, float limit) {
    return {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&out_) & 0xFFFFFFFF), Bits(x), Bits(y), Bits(z), Bits(w),
            Bits(limit)};
  }
  uint32_t Run(float x, float y, float z, float limit, float frame = 0.0f) {
    const std::vector<uint32_t> words = Words(x, y, z, 1.0f, limit);
    return Velo_ClampB(words.data(), frame);
  }
  static const Call& Last() { return g_calls.back(); }

  alignas(16) float out_[4] = {};
};

TEST_F(VeloClamp, AtRestTheCallPassesThroughUnchanged) {
  const std::vector<uint32_t> words = Words(0.1f, -0.2f, 0.3f, 1.0f, 0.04f);
  EXPECT_EQ(Velo_ClampB(words.data(), 9.0f), words[0] * 3);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(Last().result, words[0]);
  EXPECT_EQ(Last().x, 0.1f);
  EXPECT_EQ(Last().y, -0.2f);
  EXPECT_EQ(Last().z, 0.3f);
  EXPECT_EQ(Last().w, 1.0f);
  EXPECT_EQ(Last().limit, 0.04f);
}

TEST_F(VeloClamp, UnderSplitThePressVectorIsClampedApartWithItsScaleAndLimit) {
  Velo_Split = 1;
  Velo_PressScale = 2.0f;
  Velo_PressLimit = 0.07f;
  Run(0.5f, 0.25f, -1.0f, 0.04f, 3.0f);
  ASSERT_EQ(g_calls.size(), 2u);
  // y·s + (s − 1)·frame = 0.5 + 3
  EXPECT_EQ(g_calls[0].x, 1.0f);
  EXPECT_EQ(g_calls[0].y, 3.5f);
  EXPECT_EQ(g_calls[0].z, -2.0f);
  EXPECT_EQ(g_calls[0].w, 2.0f);
  EXPECT_EQ(g_calls[0].limit, 0.07f);
  EXPECT_EQ(Velo_PressVec[1], 3.5f);
  EXPECT_EQ(Velo_PressVec[3], 2.0f);
  // Without a peak the host's own call is unchanged.
  EXPECT_EQ(g_calls[1].x, 0.5f);
  EXPECT_EQ(g_calls[1].limit, 0.04f);
}

TEST_F(VeloClamp, InsideTheLimitAPeakLendsATenthAndDecays) {
  Velo_Split = 1;
  float peak[3] = {0.2f, 0.0f, 0.0f};
  Velo_Peak = peak;
  Run(0.01f, 0.0f, 0.0f, 0.04f);
  EXPECT_FLOAT_EQ(peak[0], 0.18f);
  EXPECT_FLOAT_EQ(Last().x, 0.03f);  // 0.01 + 0.02
  EXPECT_EQ(Last().y, 0.0f);
  // On the limit (limit² = |v|²) nothing is lent.
  peak[0] = 0.2f;
  Run(0.0f, 0.5f, 0.0f, 0.5f);
  EXPECT_EQ(peak[0], 0.2f);
  EXPECT_EQ(Last().x, 0.0f);
}

TEST_F(VeloClamp, PeaksFollowTheFurthestValueOnTheirSide) {
  Velo_Split = 1;
  float peak[3] = {0.0f, 0.0f, 0.0f};
  Velo_Peak = peak;
  // Outside the limit, so that nothing decays: 1.0 is far outside 0.01.
  Run(-1.0f, 1.0f, 0.0f, 0.01f);
  EXPECT_EQ(peak[0], 0.0f);  // a peak of 0 does not take a negative value
  EXPECT_EQ(peak[1], 1.0f);  // it takes a positive one
  Run(0.5f, -1.5f, 0.0f, 0.01f);
  EXPECT_EQ(peak[0], 0.5f);
  EXPECT_EQ(peak[1], -1.5f);  // a larger negative value replaces a positive peak
  Run(-0.4f, -1.0f, 0.0f, 0.01f);
  EXPECT_EQ(peak[0], 0.5f);   // a smaller one of the other side does not
  EXPECT_EQ(peak[1], -1.5f);  // nor a smaller one of the same side
}

}  // namespace
}  // namespace vesk::test
