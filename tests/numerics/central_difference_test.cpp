// Central-difference gradients: a known answer, the scale of the steps, a refused point.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fsrc/numerics/central_difference.h"

namespace tbk {
namespace {

TEST(CentralDifference, GradientOfKnownFunctionAtEveryScale) {
  // f = exp(b0) + b0 b1^3 + 1e6 b2^2 / 2 at coefficients of very different sizes.
  const DifferencedFunction f = [](std::span<const double> b, double& v) {
    v = std::exp(b[0]) + b[0] * b[1] * b[1] * b[1] + 0.5e6 * b[2] * b[2];
    return true;
  };
  const std::vector<double> b = {0.3, -2.0, 3.6e-4}, zero = {0.0, 0.0, 0.0};
  std::vector<double> g(3);
  ASSERT_TRUE(ComputeCentralDifferenceGradient(f, b, 1e-6, g));
  const double want[] = {std::exp(0.3) - 8.0, 3.0 * 0.3 * 4.0, 1e6 * 3.6e-4};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(g[i], want[i], 1e-7 * std::fabs(want[i])) << i;
  ASSERT_TRUE(ComputeCentralDifferenceGradient(f, zero, 1e-6, g));
  EXPECT_NEAR(g[0], 1.0, 1e-9);
}

TEST(CentralDifference, RefusedPointFails) {
  const DifferencedFunction f = [](std::span<const double> b, double& v) {
    v = std::log(b[0]);
    return b[0] > 1.0;
  };
  std::vector<double> g(1);
  EXPECT_FALSE(ComputeCentralDifferenceGradient(f, std::vector<double>{1.0}, 1e-6, g));
}

}  // namespace
}  // namespace tbk
