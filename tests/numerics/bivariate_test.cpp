// Bivariate normal: the orthant against mvtnorm::pmvnorm over a grid of (h, k, rho) and against
// base R's one-dimensional quadrature over a wider grid (tails, |rho| up to 0.995), its bounds
// and degenerate correlations, the derivatives against central differences, and the rectangle
// probabilities of the bivariate ordered probit.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/numerics/bivariate_normal.h"
#include "fsrc/numerics/normal_logistic.h"
#include "tests/numerics/distribution_oracle.h"
#include "tests/support/central_difference_checks.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::Cases;

TEST(BivariateNormal, LowerOrthantMatchesPmvnormOverAGrid) {
  ASSERT_EQ(Cases("bvn").size(), 120u);
  for (const auto& c : Cases("bvn")) {
    const double h = c[0], k = c[1], rho = c[2];
    // A value of (about) 0 comes back as a tiny one or, at or below 0, as the floor 1e-8.
    const double expected = c[3] < 1e-12 ? 0.0 : c[3];
    const double tol = c[3] < 1e-12 ? 1e-8 : 1e-13;
    EXPECT_NEAR(BivariateNormalLowerOrthant(h, k, rho), expected, tol)
        << h << " " << k << " " << rho;
    EXPECT_NEAR(BivariateNormalCdfRho(h, k, rho), expected, tol);
    // The upper orthant is the lower orthant of the negated limits.
    EXPECT_EQ(BivariateNormalUpperOrthant(-h, -k, rho), BivariateNormalLowerOrthant(h, k, rho));
  }
}

// h k rho P from tests/oracle/distributions/make_bivariate_grid.R.
std::vector<std::array<double, 4>> QuadratureGrid() {
  std::ifstream in(std::string(TBK_SOURCE_DIR) + "/tests/oracle/distributions/bivariate_grid.txt");
  std::vector<std::array<double, 4>> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::array<double, 4> c{};
    for (double& v : c) fields >> v;
    cases.push_back(c);
  }
  return cases;
}

TEST(BivariateNormal, DistributionFunctionHoldsDoublePrecisionOnAQuadratureGrid) {
  const auto cases = QuadratureGrid();
  ASSERT_EQ(cases.size(), 490u);
  for (const auto& [h, k, rho, P] : cases) {
    const double F = BivariateNormalLowerOrthant(h, k, rho);
    if (P < 1e-8) {
      // Far in the tails the value is tiny, or the floor when it comes out at or below 0.
      EXPECT_GT(F, 0.0) << h << " " << k << " " << rho;
      EXPECT_LE(F, 1e-8) << h << " " << k << " " << rho;
    } else if (P > 0.999999999) {
      EXPECT_NEAR(F, P, 1e-9) << h << " " << k << " " << rho;
    } else {
      EXPECT_NEAR(F, P, 1e-14) << h << " " << k << " " << rho;
    }
  }
}

// The nodes a correlation needs are kept between calls: values do not depend on the
// correlations met before, in any of the three rules.
TEST(BivariateNormal, ValuesDoNotDependOnTheCorrelationEvaluatedBefore) {
  const double rhos[] = {0.1, -0.6, 0.96, -0.99, 0.1, 0.5};
  std::vector<double> first;
  for (double r : rhos) first.push_back(BivariateNormalUpperOrthant(0.3, -0.7, r));
  for (int i = 5; i >= 0; --i)
    EXPECT_EQ(BivariateNormalUpperOrthant(0.3, -0.7, rhos[i]), first[static_cast<std::size_t>(i)]);
  EXPECT_EQ(first[0], first[4]);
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

}  // namespace TBK_TEST_FILE
}  // namespace tbk
