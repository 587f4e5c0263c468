// Gamma-family special functions and count probabilities against R's lgamma, digamma,
// trigamma, gamma, beta, pgamma, pbeta, dpois/ppois and dnbinom/pnbinom, and at their fixed
// values for undefined arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fsrc/core/workspace.h"
#include "fsrc/numerics/special_functions.h"
#include "tests/numerics/distribution_oracle.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::Cases;
using testing::ExpectClose;

TEST(GammaFamily, MatchesR) {
  ASSERT_FALSE(Cases("lgamma").empty());
  for (const auto& c : Cases("lgamma"))
    EXPECT_LE(std::fabs(LogGamma(c[0]) - c[1]), 1e-12 * std::max(1.0, std::fabs(c[1]))) << c[0];
  for (const auto& c : Cases("digamma"))
    ExpectClose(Digamma(c[0]), c[1], {.relative = 1e-12, .floor = 1e-300},
                "Digamma at " + ::testing::PrintToString(c[0]));
  for (const auto& c : Cases("trigamma")) {
    double gamma = 0, psi = 0, psi1 = 0;
    int flag = -1;
    DigammaTrigamma(c[0], gamma, psi, psi1, flag);
    EXPECT_EQ(flag, 0);
    ExpectClose(psi1, c[1], {.relative = 1e-12, .floor = 1e-300},
                "trigamma at " + ::testing::PrintToString(c[0]));
    if (c[0] > 0) {
      ExpectClose(Trigamma(c[0]), c[1], {.relative = 1e-12, .floor = 1e-300},
                  "Trigamma at " + ::testing::PrintToString(c[0]));
    }
  }
  for (const auto& c : Cases("gamma")) {
    double gamma = 0, psi = 0, psi1 = 0;
    int flag = 0;
    DigammaTrigamma(c[0], gamma, psi, psi1, flag);
    EXPECT_EQ(flag, 0);
    ExpectClose(gamma, c[1], {.relative = 1e-12, .floor = 1e-300},
                "gamma at " + ::testing::PrintToString(c[0]));
  }
  // psi from the series against the library's psi, including negative arguments.
  for (double x : {0.3, 1.7, 4.25, 12.5, -0.5, -3.7, -29.5, -40.2, 45.0, 300.0}) {
    double gamma = 0, psi = 0, psi1 = 0;
    int flag = 0;
    DigammaTrigamma(x, gamma, psi, psi1, flag);
    const double reference = x > 0 ? Digamma(x) : Digamma(1 - x) - M_PI / std::tan(M_PI * x);
    EXPECT_LE(std::fabs(psi - reference), 1e-12 * std::max(1.0, std::fabs(reference))) << x;
  }
  for (const auto& c : Cases("beta"))
    ExpectClose(BetaFunction(c[0], c[1]), c[2], {.relative = 1e-12, .floor = 1e-300},
                "BetaFunction");
}

TEST(GammaFamily, FixedValuesOutsideTheDomain) {
  EXPECT_EQ(LogGamma(1e-9), -1e30);
  EXPECT_EQ(LogGamma(-3), -1e30);
  EXPECT_NEAR(LogGamma(1), 0.0, 1e-14);
  EXPECT_NEAR(LogGamma(0.5), std::log(std::sqrt(M_PI)), 1e-10);
  EXPECT_EQ(LogGamma(2e10), 2e10 * (std::log(2e10) - 1));
  EXPECT_EQ(Digamma(0), 0.0);
  EXPECT_EQ(Digamma(-1.5), 0.0);
  EXPECT_EQ(Trigamma(-1), 0.0);
  EXPECT_EQ(Trigamma(0), 0.0);
  // Below the series' guard: psi'(x + 1) + 1/x^2, not the guard's 0.
  EXPECT_NEAR(Trigamma(5e-6), 4e10 + 1.644922046, 1e-4);
  for (double bad : {-2.0, -1.0, 0.0, 5e-6, -5e-6}) {
    double gamma = 9, psi = 9, psi1 = 9;
    int flag = 0;
    DigammaTrigamma(bad, gamma, psi, psi1, flag);
    EXPECT_EQ(flag, 1) << bad;
    EXPECT_EQ(gamma, 0.0);
    EXPECT_EQ(psi, 0.0);
    EXPECT_EQ(psi1, 0.0);
  }
  double gamma = 9, psi = 0, psi1 = 0;
  int flag = -1;  // Gamma not wanted: left alone
  DigammaTrigamma(1, gamma, psi, psi1, flag);
  EXPECT_EQ(gamma, 9.0);
  EXPECT_NEAR(psi, -0.5772156649, 1e-10);
  EXPECT_NEAR(psi1, 1.6449340668, 1e-10);
  EXPECT_EQ(BetaFunction(0, 2), 0.0);
  EXPECT_EQ(BetaFunction(2, -1), 0.0);
}

TEST(IncompleteFunctions, MatchRToTheirTolerance) {
  ASSERT_FALSE(Cases("pgamma").empty());
  for (const auto& c : Cases("pgamma"))
    EXPECT_NEAR(IncompleteGammaP(c[0], c[1]), c[2], 1e-6) << c[0] << " " << c[1];
  for (const auto& c : Cases("pbeta"))
    EXPECT_NEAR(IncompleteBetaRatio(c[0], c[1], c[2]), c[3], 1e-6) << c[0];
  EXPECT_EQ(IncompleteGammaP(2.5, 0), 0.0);
  EXPECT_EQ(IncompleteGammaP(2.5, -1), 0.0);
  EXPECT_EQ(IncompleteGammaP(0, 1), 1.0);  // the limit, not an overflow
  EXPECT_EQ(IncompleteBetaRatio(0, 2, 3), 0.0);
  EXPECT_EQ(IncompleteBetaRatio(1, 2, 3), 1.0);
  EXPECT_EQ(IncompleteBetaRatio(-0.5, 2, 3), 0.0);
  EXPECT_EQ(IncompleteBetaRatio(1.5, 2, 3), 1.0);
  EXPECT_TRUE(std::isfinite(IncompleteBetaRatio(0.5, 0, 3)));
}

TEST(PoissonProbabilities, ValuesAndDerivatives) {
  ASSERT_FALSE(Cases("poisson").empty());
  Table<double, 3> d;
  for (const auto& c : Cases("poisson")) {
    const double k = c[0], lambda = c[1];
    double cdf = -1, sf = -1;
    int status = -1;
    const double p = IncompleteGammaWithDerivatives(k, lambda, cdf, sf, d, status);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(p, c[2], 1e-6) << k;
    EXPECT_NEAR(cdf, c[3], 1e-6) << k;
    EXPECT_NEAR(sf, c[4], 1e-6) << k;
    // Analytic derivatives in lambda: p(k-1) - p(k), -p(k) and p(k-1).
    const double pk = std::exp(k * std::log(lambda) - lambda - std::lgamma(k + 1));
    const double pk1 = k >= 1 ? pk * k / lambda : 0.0;
    EXPECT_NEAR(d[1], pk1 - pk, 1e-3) << k;
    EXPECT_NEAR(d[2], -pk, 1e-3) << k;
    EXPECT_NEAR(d[3], pk1, 1e-3) << k;
  }
  double cdf, sf;
  int status;
  EXPECT_EQ(IncompleteGammaWithDerivatives(0, 2, cdf, sf, d, status), std::exp(-2.0));
  EXPECT_EQ(cdf, std::exp(-2.0));
  EXPECT_EQ(sf, 1.0);
  for (auto [k, lambda] : {std::pair{1.0, 0.0}, {1.0, -2.0}, {-1.0, 2.0}}) {
    d[1] = 7;
    EXPECT_EQ(IncompleteGammaWithDerivatives(k, lambda, cdf, sf, d, status), 0.0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(cdf, 0.0);
    EXPECT_EQ(sf, 1.0);
    EXPECT_EQ(d[1], 0.0);
  }
}

TEST(NegativeBinomial, MatchesRAndNeverExceedsOne) {
  ASSERT_FALSE(Cases("negbin").empty());
  for (const auto& c : Cases("negbin")) {
    int status = -1;
    const int k = static_cast<int>(c[0]);
    ExpectClose(NegativeBinomialProbability(k, c[1], c[2], status), c[3],
                {.relative = 1e-12, .floor = 1e-300}, "NegativeBinomialProbability");
    EXPECT_EQ(status, 0);
    ExpectClose(NegativeBinomialCdf(k, c[1], c[2], status), c[4],
                {.relative = 1e-12, .floor = 1e-300}, "NegativeBinomialCdf");
  }
  int status = 0;
  EXPECT_LE(NegativeBinomialCdf(5000, 3, 0.5, status), 1.0);
  // q = shape/(shape + mean) is held inside [1e-8, 0.99999999]; ln p is floored at -300.
  EXPECT_DOUBLE_EQ(NegativeBinomialProbability(0, 1e-12, 1, status), 0.99999999);
  EXPECT_NEAR(NegativeBinomialProbability(0, 1e12, 1, status), 1e-8, 1e-20);
  EXPECT_EQ(NegativeBinomialProbability(1000, 1, 1, status), std::exp(-300.0));
  for (auto [k, mean, shape] : {std::tuple{-1, 2.0, 1.0}, {2, 0.0, 1.0}, {2, 2.0, 0.0}}) {
    EXPECT_EQ(NegativeBinomialProbability(k, mean, shape, status), 0.0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(NegativeBinomialCdf(k, mean, shape, status), 0.0);
    EXPECT_EQ(status, 1);
  }
}

class CountProbability : public ::testing::Test {
 protected:
  CountModelFormRecord form;
  double x[4] = {0, 1.0, 0.5, 2.0};
  double b[4] = {0, 0.2, 0.4, 0.1};
};

TEST_F(CountProbability, PoissonNegativeBinomialAndGammaCount) {
  double theta = 1.5, xb = 0, lambda = 0;
  const double expectedXb = 0.2 + 0.2 + 0.2;
  double p = ComputeCountProbability(x, 3, b, theta, 0, 3, xb, lambda, form);
  EXPECT_DOUBLE_EQ(xb, expectedXb);
  EXPECT_DOUBLE_EQ(lambda, std::exp(expectedXb));
  EXPECT_NEAR(p, std::exp(3 * expectedXb - lambda - std::log(6.0)), 1e-14);

  int status;
  p = ComputeCountProbability(x, 3, b, theta, 1, 4, xb, lambda, form);
  EXPECT_NEAR(p, NegativeBinomialProbability(4, lambda, theta, status), 1e-13);

  // Shape proportional to the mean: theta*lambda is used and written back.
  form.negbinShapeProportional = 1;
  theta = 1.5;
  p = ComputeCountProbability(x, 3, b, theta, 1, 4, xb, lambda, form);
  EXPECT_DOUBLE_EQ(theta, 1.5 * lambda);
  EXPECT_NEAR(p, NegativeBinomialProbability(4, lambda, theta, status), 1e-13);
  form.negbinShapeProportional = 0;

  // Gamma count: P(y theta, lambda theta) - P((y+1) theta, lambda theta); kind -2 takes lambda.
  theta = 0.8;
  lambda = 2.0;
  p = ComputeCountProbability(x, 3, b, theta, -2, 2, xb, lambda, form);
  EXPECT_NEAR(p, IncompleteGammaP(1.6, 1.6) - IncompleteGammaP(2.4, 1.6), 1e-15);
  p = ComputeCountProbability(x, 3, b, theta, -2, 0, xb, lambda, form);
  EXPECT_NEAR(p, 1.0 - IncompleteGammaP(0.8, 1.6), 1e-15);
}

TEST_F(CountProbability, ExposureMultipliesTheMean) {
  form.exposurePosition = 3;
  double theta = 1, xb, lambda;
  const double p = ComputeCountProbability(x, 3, b, theta, 0, 2, xb, lambda, form);
  const double mean = std::exp(0.6) * 2.0;
  EXPECT_DOUBLE_EQ(lambda, mean);
  // The probability of the count at that mean, exposure included in y ln(lambda).
  EXPECT_NEAR(p, std::exp(2 * std::log(mean) - mean - std::log(2.0)), 1e-14);
}

TEST_F(CountProbability, UnusableInputGivesTheFloor) {
  double theta = 1, xb = 0, lambda = 0;
  EXPECT_EQ(ComputeCountProbability(x, 3, b, theta, 0, -1, xb, lambda, form), 1e-20);
  EXPECT_EQ(ComputeCountProbability(x, 0, b, theta, 0, 1, xb, lambda, form), 1e-20);
  theta = 0;
  EXPECT_EQ(ComputeCountProbability(x, 3, b, theta, 1, 1, xb, lambda, form), 1e-20);
  theta = 1;
  double missing[4] = {0, 1.0, MissingValueCode, 2.0};
  EXPECT_EQ(ComputeCountProbability(missing, 3, b, theta, 0, 1, xb, lambda, form), 1e-20);
  // |xb| = 55 is bounded to 40.
  double big[2] = {0, 55.0}, one[2] = {0, 1.0};
  ComputeCountProbability(big, 1, one, theta, 0, 1, xb, lambda, form);
  EXPECT_EQ(xb, 40.0);
  big[1] = -55;
  ComputeCountProbability(big, 1, one, theta, 0, 1, xb, lambda, form);
  EXPECT_EQ(xb, -40.0);
  // Gamma count with y theta above 70.
  theta = 71;
  EXPECT_EQ(ComputeCountProbability(x, 3, b, theta, 2, 1, xb, lambda, form), 1e-20);
  // A vanishing probability is floored at exp(-40).
  theta = 1;
  EXPECT_DOUBLE_EQ(ComputeCountProbability(x, 3, b, theta, 0, 200, xb, lambda, form),
                   std::exp(-40.0));
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
