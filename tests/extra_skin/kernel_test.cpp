// The blur kernel against values worked out by hand: where its taps sit, which goes
// first, how each channel's weight is shared and how much stays at the centre.
#include <gtest/gtest.h>

#include <cmath>

#include "extra/skin/skin_resources.h"

namespace vesk::extra::VoriZUR {
namespace {

constexpr float kClose = 1e-5f;
// Share of the light each channel keeps blurred; the rest stays at the centre.
constexpr double kRed = 0.47, kGreen = 0.41, kBlue = 0.28;

void ExpectEntry(int i, double red, double green, double blue, double offset) {
  SCOPED_TRACE(i);
  EXPECT_NEAR(SssKernel[i][0], red, kClose);
  EXPECT_NEAR(SssKernel[i][1], green, kClose);
  EXPECT_NEAR(SssKernel[i][2], blue, kClose);
  EXPECT_NEAR(SssKernel[i][3], offset, kClose);
}

void ExpectZeroFrom(int first) {
  for (int i = first; i < kKernelEntries; ++i) {
    for (int k = 0; k < kKernelFloats; ++k) EXPECT_EQ(SssKernel[i][k], 0.0f) << i << "," << k;
  }
}

TEST(SssKernel, TwoTapsPutThePlusTwoTapFirstAndShareEachChannelHalfAndHalf) {
  BuildSssKernel(2);
  ExpectEntry(0, 0.5 * kRed + 1 - kRed, 0.5 * kGreen + 1 - kGreen, 0.5 * kBlue + 1 - kBlue, 2.0);
  ExpectEntry(1, 0.5 * kRed, 0.5 * kGreen, 0.5 * kBlue, -2.0);
  EXPECT_NEAR(SssKernel[0][0], 0.765, kClose);
  EXPECT_NEAR(SssKernel[1][0], 0.235, kClose);
  ExpectZeroFrom(2);
}

// Three taps at -2, 0, 2 stand for widths 1, 2, 1. The profile is written here from
// the variances of its five Gaussians.
double Gaussians(double r, double falloff) {
  const double a[] = {0.1, 0.118, 0.113, 0.358, 0.078};
  const double v[] = {0.0484, 0.187, 0.567, 1.99, 7.41};
  const double x = r / falloff;
  double sum = 0;
  for (int j = 0; j < 5; ++j) sum += a[j] * std::exp(-x * x / (2 * v[j])) / (2 * M_PI * v[j]);
  return sum;
}

TEST(SssKernel, ThreeTapsWeighTheProfileByTheWidthEachTapStandsFor) {
  BuildSssKernel(3);
  const double falloff[] = {1.001, 0.371, 0.301};
  const double strength[] = {kRed, kGreen, kBlue};
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    const double centre = 2 * Gaussians(0, falloff[c]);
    const double side = Gaussians(2, falloff[c]);
    const double total = centre + 2 * side;
    EXPECT_NEAR(SssKernel[0][c], centre / total * strength[c] + 1 - strength[c], kClose);
    EXPECT_NEAR(SssKernel[1][c], side / total * strength[c], kClose);
    EXPECT_NEAR(SssKernel[2][c], side / total * strength[c], kClose);
  }
  EXPECT_EQ(SssKernel[0][3], 0.0f);
  EXPECT_EQ(SssKernel[1][3], -2.0f);
  EXPECT_EQ(SssKernel[2][3], 2.0f);
  ExpectZeroFrom(3);
}

TEST(SssKernel, FiveTapsSitAtSignedSquaresWithTheCentreFirst) {
  BuildSssKernel(5);
  const float offsets[] = {0.0f, -2.0f, -0.5f, 0.5f, 2.0f};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(SssKernel[i][3], offsets[i], kClose) << i;
  ExpectZeroFrom(5);
}

TEST(SssKernel, TwentyTapsGiveTheCentreASmallOffsetAndLeaveNoEntryUnused) {
  BuildSssKernel(20);
  EXPECT_NEAR(SssKernel[0][3], (2.0 / 19) * (2.0 / 19) / 2, 1e-7);
  EXPECT_NEAR(SssKernel[1][3], -2.0, kClose);
  EXPECT_NEAR(SssKernel[19][3], 2.0, kClose);
  for (int i = 0; i < kKernelEntries; ++i) EXPECT_GT(SssKernel[i][0], 0.0f) << i;
}

// Before the strength step each channel's weights sum to 1, so after it the centre's
// extra share brings the sum back to 1; a longer kernel leaves no stale tap behind.
TEST(SssKernel, EachChannelSumsToOneAndEntriesFromTapsOnAreZero) {
  BuildSssKernel(20);
  for (int taps : {2, 3, 4, 7, 12, 19, 20}) {
    SCOPED_TRACE(taps);
    BuildSssKernel(taps);
    for (int c = 0; c < 3; ++c) {
      double sum = 0;
      for (int i = 0; i < taps; ++i) sum += SssKernel[i][c];
      EXPECT_NEAR(sum, 1.0, kClose) << c;
    }
    ExpectZeroFrom(taps);
  }
}

}  // namespace
}  // namespace vesk::extra::VoriZUR
