// The criterion of the ordered probit with an endogenous regressor (model code 56): at rho = 0
// it separates into the ordered probit of y1 and the normal regression of y2; its gradient is
// that of F; the two-step form estimates the first K + T + 1 parameters while its extended
// outer products carry the first step's scores; the floor, the steps and the refused trial
// values.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fsrc/choice/ivop_criterion.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "tests/support/central_difference_checks.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::DifferenceGradient;
using testing::FixedStep;

double Phi(double x) {
  return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

// Six observations, K = 2 (one, y2), kI = 2 (one, z), T = 1 (outcomes 0..2).
IvopSetup Sample() {
  IvopSetup s;
  s.active = true;
  s.K = 2;
  s.kI = 2;
  s.T = 1;
  s.N = 6;
  s.outcome = {0, 1, 2, 2, 0, 1};
  s.w = {1.0, 2.0, 1.0, 0.5, 1.0, 1.0};
  s.y2 = {0.3, 1.1, 2.0, 1.7, -0.4, 0.9};
  for (int o = 0; o < 6; ++o) {
    s.x.insert(s.x.end(), {1.0, s.y2[static_cast<std::size_t>(o)]});
  }
  s.z = {1, 0.2, 1, 1.0, 1, 1.9, 1, 1.5, 1, -0.5, 1, 0.8};
  return s;
}

double F(IvopSetup& s, const std::vector<double>& b, std::vector<double>* g = nullptr,
         std::vector<double>* H = nullptr) {
  const int n = static_cast<int>(b.size());
  std::vector<double> gg(static_cast<std::size_t>(n + 1)),
      HH(static_cast<std::size_t>((n + 2) * (n + 2) + 1));
  CriterionOutput out{.g = Vec1<double>(gg.data(), n),
                      .H = Vec1<double>(HH.data(), H ? (n + 2) * (n + 2) : n)};
  std::vector<double> b1(b);
  b1.insert(b1.begin(), 0.0);
  ComputeIvopCriterion({.curvature = H != nullptr}, Vec1<const double>(b1.data(), n), out, s);
  EXPECT_EQ(out.err, 0);
  if (g) *g = gg;
  if (H) *H = HH;
  return out.F;
}

TEST(IvopCriterion, SeparatesAtRhoZeroAndGivesTheGradientOfF) {
  IvopSetup s = Sample();
  // beta (2), mu (1), rho, g (2), theta.
  std::vector<double> b = {0.2, 0.5, 0.8, 0.0, 0.1, 0.7, 1.3};
  double want = 0.0;
  for (int o = 0; o < 6; ++o) {
    const std::size_t i = static_cast<std::size_t>(o);
    const double a = 0.2 + 0.5 * s.y2[i];
    const int y = s.outcome[i];
    const double P = y == 0 ? Phi(-a) : y == 1 ? Phi(0.8 - a) - Phi(-a) : Phi(a - 0.8);
    const double e = 1.3 * s.y2[i] - (0.1 + 0.7 * s.z[2 * i + 1]);
    want += s.w[i] * (std::log(P) + std::log(1.3) - 0.5 * e * e - 0.5 * std::log(2 * M_PI));
  }
  EXPECT_NEAR(F(s, b), -want, 1e-12);
  // The gradient against differences of F itself, away from rho = 0.
  b[3] = 0.35;
  std::vector<double> g;
  F(s, b, &g);
  const std::vector<double> num = DifferenceGradient(
      [&s](const std::vector<double>& at) { return F(s, at); }, b, 0, FixedStep(1e-5));
  ASSERT_EQ(num.size(), b.size());
  for (std::size_t j = 0; j < b.size(); ++j) EXPECT_NEAR(g[j + 1], num[j], 1e-6) << j;
}

TEST(IvopCriterion, TwoStepHoldsTheRegressionAndExtendsTheScores) {
  IvopSetup s = Sample();
  s.two_step = true;
  s.g1 = {0.1, 0.7};
  s.theta1 = 1.3;
  ASSERT_EQ(s.Free(), 4);
  ASSERT_EQ(s.Extended(), 7 + 3);
  std::vector<double> b = {0.2, 0.5, 0.8, 0.3};
  std::vector<double> full = {0.2, 0.5, 0.8, 0.3, 0.1, 0.7, 1.3};
  IvopSetup f = Sample();
  EXPECT_NEAR(F(s, b), F(f, full), 1e-12);
  std::vector<double> H;
  F(s, b, nullptr, &H);
  ASSERT_EQ(s.extended.size(), static_cast<std::size_t>(10 * 11 / 2 + 1));
  // The last first-step score is 1/theta1 - e y2: its square summed with the weights.
  double want = 0.0;
  for (int o = 0; o < 6; ++o) {
    const std::size_t i = static_cast<std::size_t>(o);
    const double e = 1.3 * s.y2[i] - (0.1 + 0.7 * s.z[2 * i + 1]);
    want += s.w[i] * (1.0 / 1.3 - e * s.y2[i]) * (1.0 / 1.3 - e * s.y2[i]);
  }
  EXPECT_NEAR(s.extended[static_cast<std::size_t>(PackedIndex(10, 10))], want, 1e-10);
  // The free block of the extended products is the BHHH matrix of the free parameters.
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= i; ++j)
      EXPECT_NEAR(H[static_cast<std::size_t>(PackedIndex(i, j))],
                  s.extended[static_cast<std::size_t>(PackedIndex(i, j))], 1e-12);
}

TEST(IvopCriterion, FloorStepsAndRefusedTrials) {
  EXPECT_EQ(IvopStep(0.0), 1e-6);
  EXPECT_DOUBLE_EQ(IvopStep(100.0), 0.01);
  EXPECT_DOUBLE_EQ(IvopStep(-100.0), 0.01);
  IvopSetup s = Sample();
  // An outcome far in the tail: the floor, not a dropped observation.
  std::vector<double> p = {40.0, 0.0, 0.8, 0.0, 0.1, 0.7, 1.3};
  double e = 0.0;
  const double ell = IvopObservationLogLikelihood(s, p.data(), 0, e);
  EXPECT_NEAR(
      ell, std::log(kIvopProbabilityFloor) + std::log(1.3) - 0.5 * e * e - 0.5 * std::log(2 * M_PI),
      1e-12);
  for (const std::vector<double>& bad : {std::vector<double>{0.2, 0.5, 0.8, 1.0, 0.1, 0.7, 1.3},
                                         std::vector<double>{0.2, 0.5, 0.8, 0.0, 0.1, 0.7, 0.0}}) {
    std::vector<double> g(8), H(8), b1(bad);
    b1.insert(b1.begin(), 0.0);
    CriterionOutput out{.g = Vec1<double>(g.data(), 7), .H = Vec1<double>(H.data(), 7)};
    ComputeIvopCriterion({}, Vec1<const double>(b1.data(), 7), out, s);
    EXPECT_EQ(out.err, 141);
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
