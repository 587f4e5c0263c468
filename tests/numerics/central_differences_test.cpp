// The shared central differences: the Jacobian's step rule, the layout of its result (row per
// function, column per parameter), the restored parameters and a failing evaluation; the
// gradient check's known answer at every scale and a refused point.
#include "fsrc/numerics/central_differences.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tbk {
namespace TBK_TEST_FILE {

TEST(CentralDifferencesTest, JacobianOfKnownFunctions) {
  EXPECT_DOUBLE_EQ(ParameterDifferenceStep(250.0), 0.025);
  EXPECT_DOUBLE_EQ(ParameterDifferenceStep(-3e-4), 1e-6);
  // f1 = b1^2 b2, f2 = exp(b2), f3 = b1 / b2 at (2, 0.5).
  std::vector<double> b = {0.0, 2.0, 0.5};
  auto f = [](const double* p, double* out) {
    out[0] = p[1] * p[1] * p[2];
    out[1] = std::exp(p[2]);
    out[2] = p[1] / p[2];
    return true;
  };
  std::vector<double> jac(6);
  ASSERT_TRUE(CentralDifferenceJacobian(b.data(), 2, 3, f, jac.data()));
  const double want[] = {2.0 * 2.0 * 0.5, 4.0, 0.0, std::exp(0.5), 1.0 / 0.5, -2.0 / 0.25};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(jac[i], want[i], 1e-6 * std::fabs(want[i]) + 1e-9) << i;
  EXPECT_EQ(b[1], 2.0);
  EXPECT_EQ(b[2], 0.5);
  // A function that cannot be computed below b2 = 0.5 fails the whole Jacobian.
  auto partial = [](const double* p, double* out) {
    out[0] = p[2];
    return p[2] >= 0.5;
  };
  EXPECT_FALSE(CentralDifferenceJacobian(b.data(), 2, 1, partial, jac.data()));
  EXPECT_EQ(b[2], 0.5);
}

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

}  // namespace TBK_TEST_FILE
}  // namespace tbk
