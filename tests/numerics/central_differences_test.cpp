// The shared central-difference Jacobian: its step rule, the layout of the result (row per
// function, column per parameter), the restored parameters and a failing evaluation.
#include "fsrc/numerics/central_differences.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tbk {
namespace {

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

}  // namespace
}  // namespace tbk
