// The damped least-squares step: the Gauss-Newton step when it fits the region, a damped step
// on the region's edge that solves the damped system (also where H is singular), and the
// growth and shrinking of the region after good and poor steps.
#include "fsrc/numerics/trust_region_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tbk {
namespace TBK_TEST_FILE {

// A packed H (1-based) from a full row-major n x n matrix.
std::vector<double> Pack(int n, const std::vector<double>& full) {
  std::vector<double> H(static_cast<std::size_t>(n * (n + 1) / 2 + 1), 0.0);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j)
      H[static_cast<std::size_t>(i * (i - 1) / 2 + j)] =
          full[static_cast<std::size_t>((i - 1) * n + j - 1)];
  return H;
}

// (H + lambda D^2) p + g, which the step must make zero.
std::vector<double> Residual(int n, const std::vector<double>& full, const double* g,
                             const double* D, double lambda, const double* p) {
  std::vector<double> r(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    double v = g[i + 1] + lambda * D[i + 1] * D[i + 1] * p[i + 1];
    for (int j = 0; j < n; ++j) v += full[static_cast<std::size_t>(i * n + j)] * p[j + 1];
    r[static_cast<std::size_t>(i)] = v;
  }
  return r;
}

TEST(TrustRegionStep, GaussNewtonStepWhenItFitsTheRegion) {
  // H = [4 1; 1 3], g = (1, 2): the Gauss-Newton step -H^-1 g = (-1/11, -7/11).
  const std::vector<double> full = {4, 1, 1, 3};
  const std::vector<double> H = Pack(2, full);
  const double g[] = {0, 1, 2}, D[] = {0, 2, std::sqrt(3.0)};
  double lambda = 0.5, p[3] = {};
  ASSERT_TRUE(ComputeTrustRegionStep(2, H.data(), g, D, 10.0, lambda, p));
  EXPECT_EQ(lambda, 0.0);
  EXPECT_NEAR(p[1], -1.0 / 11.0, 1e-15);
  EXPECT_NEAR(p[2], -7.0 / 11.0, 1e-15);
  // Its predicted reduction is g'H^-1 g / 2.
  EXPECT_NEAR(PredictedReduction(2, H.data(), g, p), 0.5 * (1.0 / 11.0 + 14.0 / 11.0), 1e-15);
}

TEST(TrustRegionStep, DampedStepLiesOnTheEdgeAndSolvesTheDampedSystem) {
  // A regular H with a small region, and a singular H (two equal derivative columns, where
  // no Gauss-Newton step exists).
  struct Case {
    std::vector<double> full;
    double g1, g2, g3, radius;
  };
  const Case cases[] = {
      {{4, 1, 0, 1, 3, 1, 0, 1, 2}, 1.0, 2.0, -1.0, 0.05},
      {{2, 2, 1, 2, 2, 1, 1, 1, 5}, 3.0, 3.0, 2.0, 0.5},
  };
  for (const Case& c : cases) {
    const std::vector<double> H = Pack(3, c.full);
    const double g[] = {0, c.g1, c.g2, c.g3};
    double D[4];
    for (int i = 1; i <= 3; ++i) D[i] = std::sqrt(c.full[static_cast<std::size_t>(4 * (i - 1))]);
    double lambda = 0.0, p[4] = {};
    ASSERT_TRUE(ComputeTrustRegionStep(3, H.data(), g, D, c.radius, lambda, p));
    EXPECT_GT(lambda, 0.0);
    double length = 0.0;
    for (int i = 1; i <= 3; ++i) length += D[i] * p[i] * D[i] * p[i];
    EXPECT_NEAR(std::sqrt(length), c.radius, 0.1 * c.radius);
    for (double r : Residual(3, c.full, g, D, lambda, p)) EXPECT_NEAR(r, 0.0, 1e-12);
    EXPECT_GT(PredictedReduction(3, H.data(), g, p), 0.0);
  }
}

TEST(TrustRegionStep, RegionGrowsAfterGoodStepsAndShrinksAfterPoorOnes) {
  const std::vector<double> H = Pack(2, {4, 0, 0, 0});  // the second column is zero
  const double b[] = {0, 1, 1};
  TrustRegionState s;
  s.Rescale(2, H.data(), b);
  EXPECT_EQ(s.scale[1], 2.0);
  EXPECT_EQ(s.scale[2], 1.0);  // a zero column takes the scale 1
  EXPECT_NEAR(s.radius, 100.0 * std::sqrt(5.0), 1e-12);
  // The first step caps the region at its own length; a good one then doubles that.
  s.lambda = 0.0;
  EXPECT_TRUE(s.Update(0.9, 1.0, 2.0));
  EXPECT_EQ(s.radius, 4.0);
  // A poor but positive ratio halves it and doubles the damping; an increase of the sum of
  // squares cuts it to a tenth and is refused.
  s.lambda = 1.0;
  EXPECT_TRUE(s.Update(0.1, 1.0, 4.0));
  EXPECT_EQ(s.radius, 2.0);
  EXPECT_EQ(s.lambda, 2.0);
  EXPECT_FALSE(s.Update(-1.0, 1.0, 2.0));
  EXPECT_NEAR(s.radius, 0.2, 1e-15);
  EXPECT_FALSE(s.Update(HUGE_VAL * -1.0, 1.0, 0.2));
  // Scales never fall.
  const std::vector<double> H2 = Pack(2, {1, 0, 0, 9});
  s.Rescale(2, H2.data(), b);
  EXPECT_EQ(s.scale[1], 2.0);
  EXPECT_EQ(s.scale[2], 3.0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
