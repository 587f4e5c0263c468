// Bivariate normal: the quadrature orthant against mvtnorm::pmvnorm over a grid of
// (h, k, rho), its bounds and degenerate correlations, the derivatives against central
// differences, and the rectangle probabilities of the bivariate ordered probit.
#include <gtest/gtest.h>

#include <cmath>

#include "fsrc/numerics/bivariate_normal.h"
#include "fsrc/numerics/normal_logistic.h"
#include "tests/numerics/distribution_oracle.h"
#include "tests/support/central_difference_checks.h"

namespace tbk {
namespace {

using testing::Cases;

TEST(BivariateNormal, LowerOrthantMatchesPmvnormOverAGrid) {
  ASSERT_EQ(Cases("bvn").size(), 120u);
  for (const auto& c : Cases("bvn")) {
    const double h = c[0], k = c[1], rho = c[2];
    const double expected = std::max(c[3], 1e-8);  // the orthant is floored at 1e-8
    // The 15-point rule holds 1e-6 up to |rho| = 0.9; at 0.95 its own error is about 4e-6.
    const double tol = std::fabs(rho) <= 0.9 ? 1e-6 : 1e-5;
    EXPECT_NEAR(BivariateNormalLowerOrthant(h, k, rho), expected, tol)
        << h << " " << k << " " << rho;
    EXPECT_NEAR(BivariateNormalCdfRho(h, k, rho), expected, tol);
    // The upper orthant is the lower orthant of the negated limits.
    EXPECT_EQ(BivariateNormalUpperOrthant(-h, -k, rho), BivariateNormalLowerOrthant(h, k, rho));
  }
}

TEST(BivariateNormal, KnownValuesBoundsAndDegenerateCorrelations) {
  EXPECT_NEAR(BivariateNormalUpperOrthant(0, 0, 0), 0.25, 1e-6);
  EXPECT_NEAR(BivariateNormalUpperOrthant(3, 3, 0), std::pow(1 - NormalCdf(3), 2), 1e-9);
  EXPECT_NEAR(BivariateNormalLowerOrthant(3, 3, 0), std::pow(NormalCdf(3), 2), 1e-9);
  // A quadrature value at or below 0 comes back as 1e-8.
  EXPECT_EQ(BivariateNormalUpperOrthant(12, -3, -0.9), 1e-8);
  EXPECT_EQ(BivariateNormalUpperOrthant(-5, 12, -0.99), 1e-8);
  EXPECT_LT(BivariateNormalUpperOrthant(-12, -12, 0.2), 1.0);
  EXPECT_EQ(BivariateNormalCdfRho(1, 2, 1), NormalCdf(1));
  EXPECT_EQ(BivariateNormalCdfRho(1, 2, 1.5), NormalCdf(1));
  EXPECT_EQ(BivariateNormalCdfRho(1, -2, -1), 0.0);
  EXPECT_DOUBLE_EQ(BivariateNormalCdfRho(1, 2, -1), NormalCdf(1) - NormalCdf(-2));

  int status = -1;
  const double v = BivariateNormalCdfGeneral(1.5, 0.2, 0.5, -0.3, 4, 0.6, 0.25, status);
  EXPECT_EQ(status, 0);
  EXPECT_DOUBLE_EQ(v, BivariateNormalLowerOrthant(0.5, 1.0, 0.6));
  EXPECT_DOUBLE_EQ(BivariateNormalCdfCov(1.0, 0.25, 4, 0.6, 0.25, status),
                   BivariateNormalLowerOrthant(0.5, 0.5, 0.6));
  for (auto [vx, cxy, vy] : {std::tuple{0.0, 0.0, 1.0}, {1.0, 0.0, -1.0}, {1.0, 1.0, 1.0}}) {
    status = 0;
    BivariateNormalCdfGeneral(0, 0, 0, 0, vx, cxy, vy, status);
    EXPECT_EQ(status, 1);
  }
}

TEST(BivariateNormal, DerivativesEqualCentralDifferences) {
  const double h = 1e-5;
  for (auto [x, y, rho] : {std::tuple{0.3, -0.4, 0.5}, {-1.2, 0.8, -0.6}, {1.5, 1.1, 0.85}}) {
    double F, f, dx, dy, Px, px, Py, py;
    BivariateNormalCdfGrad(x, y, rho, F, f, dx, dy, Px, px, Py, py);
    const std::vector<double> num = testing::DifferenceGradient(
        [](const std::vector<double>& p) { return BivariateNormalLowerOrthant(p[0], p[1], p[2]); },
        {x, y, rho}, 0, testing::FixedStep(h));
    ASSERT_EQ(num.size(), 3U);
    EXPECT_NEAR(dx, num[0], 1e-6);
    EXPECT_NEAR(dy, num[1], 1e-6);
    EXPECT_NEAR(f, num[2], 1e-5);
    EXPECT_EQ(Px, NormalCdf(x));
    EXPECT_EQ(Py, NormalCdf(y));
    EXPECT_NEAR(px, 0.39894228 * std::exp(-x * x / 2), 1e-15);
    double dx2, dy2, f2;
    EXPECT_EQ(BivariateNormalValue(x, y, rho, dx2, dy2, f2), F);
    EXPECT_EQ(dx2, dx);
    EXPECT_EQ(dy2, dy);
    EXPECT_EQ(f2, f);
  }
}

TEST(BivariateNormal, RectangleProbabilitiesOfTheOrderedModel) {
  // Three categories in each equation (0, 1, 2) with thresholds 0 and 1.2 and 0 and 0.7:
  // the nine cell probabilities add to 1 and each equals the rectangle of its thresholds.
  const double a = 0.3, b = -0.2, rho = 0.4;
  const double cut1[4] = {-INFINITY, 0.0, 1.2, INFINITY}, cut2[4] = {-INFINITY, 0.0, 0.7, INFINITY};
  auto B2 = [rho](double u, double v) {
    if (std::isinf(u) || std::isinf(v)) {
      if (u == -INFINITY || v == -INFINITY) return 0.0;
      return NormalCdf(std::isinf(u) ? v : u);
    }
    return BivariateNormalCdfRho(u, v, rho);
  };
  double total = 0.0;
  for (int j1 = 0; j1 <= 2; ++j1) {
    for (int j2 = 0; j2 <= 2; ++j2) {
      const BivariateOrderedThresholdsRecord t = {cut1[j1 + 1], cut1[j1], cut2[j2 + 1], cut2[j2]};
      double prob = -1;
      BivariateRectangleProbability(a, b, rho, j1, 2, j2, 2, t, prob);
      const double A = cut1[j1 + 1] - a, B = cut1[j1] - a, C = cut2[j2 + 1] - b, D = cut2[j2] - b;
      const double expected = B2(A, C) - B2(B, C) - B2(A, D) + B2(B, D);
      EXPECT_NEAR(prob, expected, 1e-12) << j1 << " " << j2;
      total += prob;
    }
  }
  EXPECT_NEAR(total, 1.0, 1e-7);
  // The top pair is the upper orthant beyond the two lower thresholds.
  const BivariateOrderedThresholdsRecord top = {0, 1.2, 0, 0.7};
  double prob = -1;
  BivariateRectangleProbability(a, b, rho, 2, 2, 2, 2, top, prob);
  EXPECT_NEAR(prob, BivariateNormalUpperOrthant(1.2 - a, 0.7 - b, rho), 1e-9);
  // Outside the categories prob is left alone.
  prob = -1;
  BivariateRectangleProbability(a, b, rho, 3, 2, 0, 2, top, prob);
  EXPECT_EQ(prob, -1);
  BivariateRectangleProbability(a, b, rho, 0, 2, -1, 2, top, prob);
  EXPECT_EQ(prob, -1);
}

}  // namespace
}  // namespace tbk
