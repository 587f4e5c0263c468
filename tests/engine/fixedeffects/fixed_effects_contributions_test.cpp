// The fixed-effects observation terms: every derivative against central differences of the
// log likelihood, and the index clamps.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "fsrc/fixedeffects/fem_count_contributions.h"
#include "fsrc/fixedeffects/fixed_effects_contributions.h"
#include "tests/support/central_difference_checks.h"

namespace tbk {
namespace TBK_TEST_FILE {

constexpr double kStep = 1e-5;

// ln L, d1 and the first `scores` scores of the terms at p, differenced in each element of p
// (row r, column k: the r-th of those values by p[k]).
std::vector<std::vector<double>> TermDifferences(
    const std::function<FemObservationTerms(const std::vector<double>&)>& terms,
    const std::vector<double>& p, int scores) {
  return testing::DifferenceJacobian(
      [&](const std::vector<double>& at, double* out) {
        const FemObservationTerms t = terms(at);
        out[0] = std::log(t.L);
        out[1] = t.d1;
        for (int m = 0; m < scores; ++m)
          out[2 + m] = static_cast<std::size_t>(m) < t.score.size() ? t.score[m] : 0.0;
        return true;
      },
      p, 0, 2 + scores, testing::FixedStep(kStep));
}

struct BinaryCase {
  int type;
  bool fractional;
  double y, z;
};

TEST(FixedEffectsContributions, BinaryDerivativesEqualCentralDifferences) {
  const std::vector<BinaryCase> cases = {
      {kFemProbit, false, 1, 0.3},     {kFemProbit, false, 0, 1.7},
      {kFemProbit, true, 0.3, -0.4},   {kFemLogit, false, 1, -2.0},
      {kFemLogit, true, 0.7, 0.9},     {kFemArctangent, false, 0, 0.5},
      {kFemArctangent, true, 0.4, -1}, {kFemCloglog, false, 1, -0.8},
      {kFemCloglog, false, 0, 5.0},    {kFemCloglog, true, 0.25, 0.4},
      {kFemGompit, false, 1, 0.6},     {kFemGompit, false, 0, -1.2}};
  for (const BinaryCase& c : cases) {
    FemObservationTerms t;
    BinaryContribution(c.type, c.fractional, c.y, c.z, t);
    const auto rows = TermDifferences(
        [&](const std::vector<double>& z) {
          FemObservationTerms at;
          BinaryContribution(c.type, c.fractional, c.y, z[0], at);
          return at;
        },
        {c.z}, 0);
    ASSERT_EQ(rows.size(), 2U);
    const double d1 = rows[0][0], d2 = rows[1][0];
    EXPECT_NEAR(t.d1, d1, 1e-6 * (1 + std::fabs(d1))) << c.type << " y=" << c.y << " z=" << c.z;
    EXPECT_NEAR(t.d2, d2, 1e-5 * (1 + std::fabs(d2))) << c.type << " y=" << c.y << " z=" << c.z;
  }
}

TEST(FixedEffectsContributions, ClampsAndMirrors) {
  // Logit at z = 40 is evaluated at 10: L = 1 - Lambda(10) for y = 0.
  FemObservationTerms t;
  BinaryContribution(kFemLogit, false, 0, 40.0, t);
  EXPECT_NEAR(t.L, 1.0 / (1.0 + std::exp(10.0)), 1e-18);
  // Complementary log-log at z = 5, y = 0: ln L = -e^5, the exact value (no cap on e^z).
  BinaryContribution(kFemCloglog, false, 0, 5.0, t);
  EXPECT_NEAR(std::log(t.L), -std::exp(5.0), 1e-9);
  EXPECT_NEAR(t.d1, -std::exp(5.0), 1e-9);
  // Gompit on (z, y) mirrors the complementary log-log on (-z, 1 - y), d1 with the other sign.
  FemObservationTerms g, c;
  BinaryContribution(kFemGompit, false, 1, 0.7, g);
  BinaryContribution(kFemCloglog, false, 0, -0.7, c);
  EXPECT_DOUBLE_EQ(g.L, c.L);
  EXPECT_DOUBLE_EQ(g.d1, -c.d1);
  // A 0/1 response in the fractional form is the binary form.
  FemObservationTerms f, b;
  BinaryContribution(kFemProbit, true, 1, 0.4, f);
  BinaryContribution(kFemProbit, false, 1, 0.4, b);
  EXPECT_NEAR(f.L, b.L, 1e-15);
  EXPECT_NEAR(f.d1, b.d1, 1e-12);
}

TEST(FixedEffectsContributions, OrderedThresholdDerivatives) {
  const int J = 3;  // outcomes 0..3, thresholds mu_1, mu_2 free
  const std::vector<double> mu = {0.0, 0.8, 1.9};
  for (int form : {0, 1, 3, 5})
    for (double y : {0.0, 1.0, 2.0, 3.0}) {
      const double z = 0.6;
      FemObservationTerms t;
      OrderedContribution(form, J, mu.data(), y, z, t);
      // Over (z, mu_1, mu_2).
      const auto rows = TermDifferences(
          [&](const std::vector<double>& q) {
            const std::vector<double> at_mu = {0.0, q[1], q[2]};
            FemObservationTerms at;
            OrderedContribution(form, J, at_mu.data(), y, q[0], at);
            return at;
          },
          {z, mu[1], mu[2]}, J - 1);
      ASSERT_EQ(rows.size(), static_cast<std::size_t>(J + 1));
      EXPECT_NEAR(t.d1, rows[0][0], 1e-6) << form << " " << y;
      for (int m = 0; m < J - 1; ++m) {
        EXPECT_NEAR(t.score[m], rows[0][m + 1], 1e-6) << form << " " << y << " mu" << m + 1;
        EXPECT_NEAR(t.cross[m], rows[1][m + 1], 1e-5);
        for (int m2 = 0; m2 < J - 1; ++m2)
          EXPECT_NEAR(t.hessian[m2 * (J - 1) + m], rows[2 + m2][m + 1], 1e-5)
              << form << " " << y << " " << m << m2;
      }
    }
}

TEST(FixedEffectsContributions, GroupedDerivativesAndOpenCells) {
  const int C = 4;
  const std::vector<double> c = {0, 0, 1.0, 2.0, 3.5, 0};  // c[2..4] the limits
  for (double y : {1.0, 2.0, 3.0, 4.0}) {
    const double z = 1.4, theta = 1.3;
    FemObservationTerms t;
    GroupedContribution(C, c.data(), theta, y, z, t);
    ASSERT_TRUE(t.usable);
    // Over (theta, z).
    const auto rows = TermDifferences(
        [&](const std::vector<double>& q) {
          FemObservationTerms at;
          GroupedContribution(C, c.data(), q[0], y, q[1], at);
          return at;
        },
        {theta, z}, 1);
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_NEAR(t.d1, rows[0][1], 1e-6);
    EXPECT_NEAR(t.score[0], rows[0][0], 1e-6);
    EXPECT_NEAR(t.cross[0], rows[1][0], 1e-5);
    EXPECT_NEAR(t.hessian[0], rows[2][0], 1e-5);
  }
  FemObservationTerms t;
  GroupedContribution(C, c.data(), 1.0, 5.0, 0.0, t);
  EXPECT_FALSE(t.usable);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

namespace tbk {
namespace TBK_TEST_FILE {

// The count and survival terms at (theta, z): theta is the negative binomial's dispersion or
// the survival forms' precision; d is the failure indicator of a survival observation.
struct IndexCase {
  int type;
  double y, d, theta, z;
};

// The Poisson truncated at zero, in the table below only.
constexpr int kZeroTruncatedPoisson = -kFemPoisson;

// The Poisson's limit forms, with the limit in the case's d.
constexpr int kCensoredPoisson = -1001;
constexpr int kLowerTruncatedPoisson = -1002;
constexpr int kUpperTruncatedPoisson = -1003;

FemObservationTerms IndexTerms(const IndexCase& c, double theta, double z) {
  FemObservationTerms t;
  // d holds the limit, the inflation index or the number of trials of these forms.
  if (c.type == kCensoredPoisson)
    LimitedPoissonContribution(FemCountLimit::kCensored, c.d, c.y, z, t);
  else if (c.type == kLowerTruncatedPoisson)
    LimitedPoissonContribution(FemCountLimit::kTruncatedBelow, c.d, c.y, z, t);
  else if (c.type == kUpperTruncatedPoisson)
    LimitedPoissonContribution(FemCountLimit::kTruncatedAbove, c.d, c.y, z, t);
  else if (c.type == kFemZeroInflatedPoisson || c.type == kFemZeroInflatedNegbin)
    ZeroInflatedContribution(c.type == kFemZeroInflatedNegbin, theta, c.d, c.y, z, t);
  else if (c.type == kFemStratifiedNegbin)
    StratifiedNegbinContribution(theta, c.y, z, t);
  else if (c.type == kFemBinomial)
    BinomialContribution(c.d, c.y, z, t);
  else if (c.type == kZeroTruncatedPoisson)
    CountContribution(kFemPoisson, theta, c.y, z, t, true);
  else if (c.type == kFemPoisson || c.type == kFemNegbin)
    CountContribution(c.type, theta, c.y, z, t);
  else if (c.type < 100 && c.type != kFemWeibullSurvival && c.type != kFemLognormalSurvival &&
           c.type != kFemLoglogisticSurvival)
    LoglinearContribution(c.type, theta, c.y, z, t);
  else
    SurvivalContribution(c.type, theta, c.y, c.d, z, t);
  return t;
}

// d1 and the score against differences of ln L; d2, the cross-derivative and the second
// derivative in theta against differences of d1 and of the score.
TEST(FixedEffectsContributions, CountAndSurvivalDerivativesEqualCentralDifferences) {
  const std::vector<IndexCase> cases = {{kFemPoisson, 3, 0, 0, 0.8},
                                        {kFemPoisson, 0, 0, 0, -1.5},
                                        {kZeroTruncatedPoisson, 1, 0, 0, -2.5},
                                        {kZeroTruncatedPoisson, 4, 0, 0, 1.2},
                                        {kFemNegbin, 4, 0, 2.5, 1.1},
                                        {kFemNegbin, 0, 0, 0.4, 0.3},
                                        {kFemNegbin, 12, 0, 40.0, 2.0},
                                        {kFemWeibullSurvival, 0.7, 1, 1.8, 0.4},
                                        {kFemWeibullSurvival, 1.3, 0, 2.2, 1.0},
                                        {kFemExponentialSurvival, 0.2, 1, 1, -0.5},
                                        {kFemExponentialSurvival, -0.4, 0, 1, 0.3},
                                        {kFemLognormalSurvival, 0.9, 1, 1.5, 0.6},
                                        {kFemLognormalSurvival, 0.5, 0, 1.2, 2.5},
                                        {kFemLoglogisticSurvival, 1.1, 1, 2.0, 1.0},
                                        {kFemLoglogisticSurvival, -0.3, 0, 0.7, -0.9},
                                        {kFemExponential, 1.7, 0, 0, -0.3},
                                        {kFemGamma, 0.8, 0, 2.5, 0.4},
                                        {kFemWeibull, 1.4, 0, 1.7, -0.2},
                                        {kFemWeibull, 0.3, 0, 0.6, 0.5},
                                        {kFemPower, 0.35, 0, 0, 0.2},
                                        {kFemGeometric, 3, 0, 0, 0.9},
                                        {kFemGeometric, 0, 0, 0, -0.4},
                                        {kFemInverseGaussian, 1.3, 0, 2.0, 0.4},
                                        {kFemInverseGaussian, 0.2, 0, 0.7, 1.5},
                                        {kCensoredPoisson, 2, 4, 0, 0.9},
                                        {kCensoredPoisson, 4, 4, 0, 0.9},
                                        {kCensoredPoisson, 7, 4, 0, 2.5},
                                        {kLowerTruncatedPoisson, 2, 1, 0, -0.7},
                                        {kLowerTruncatedPoisson, 5, 3, 0, 1.4},
                                        {kUpperTruncatedPoisson, 0, 5, 0, 0.3},
                                        {kUpperTruncatedPoisson, 5, 5, 0, 2.2},
                                        {kFemZeroInflatedPoisson, 0, -0.4, 0, 0.6},
                                        {kFemZeroInflatedPoisson, 3, 1.2, 0, 0.6},
                                        {kFemZeroInflatedNegbin, 0, 0.5, 1.8, 0.9},
                                        {kFemZeroInflatedNegbin, 4, -1.0, 0.7, 1.1},
                                        {kFemStratifiedNegbin, 1, 0, 0.6, 0.4},
                                        {kFemStratifiedNegbin, 6, 0, 1.7, 1.3},
                                        {kFemBinomial, 3, 10, 0, -0.8},
                                        {kFemBinomial, 0, 4, 0, 0.5}};
  for (const IndexCase& c : cases) {
    const FemObservationTerms t = IndexTerms(c, c.theta, c.z);
    // Over (theta, z).
    const auto rows = TermDifferences(
        [&](const std::vector<double>& q) { return IndexTerms(c, q[0], q[1]); }, {c.theta, c.z}, 1);
    ASSERT_EQ(rows.size(), 3U);
    const double d1 = rows[0][1], d2 = rows[1][1];
    EXPECT_NEAR(t.d1, d1, 1e-5 * (1 + std::fabs(d1))) << c.type << " y=" << c.y << " z=" << c.z;
    EXPECT_NEAR(t.d2, d2, 1e-5 * (1 + std::fabs(d2))) << c.type << " y=" << c.y << " z=" << c.z;
    const bool ancillary = c.type == kFemNegbin || c.type == kFemZeroInflatedNegbin ||
                           c.type == kFemStratifiedNegbin || c.type == kFemGamma ||
                           c.type == kFemWeibull || c.type == kFemInverseGaussian ||
                           c.type == kFemWeibullSurvival || c.type == kFemLognormalSurvival ||
                           c.type == kFemLoglogisticSurvival;
    if (!ancillary) continue;
    ASSERT_EQ(t.score.size(), 1u);
    const double score = rows[0][0], cross = rows[1][0], hessian = rows[2][0];
    EXPECT_NEAR(t.score[0], score, 1e-5 * (1 + std::fabs(score))) << c.type << " y=" << c.y;
    EXPECT_NEAR(t.cross[0], cross, 1e-5 * (1 + std::fabs(cross))) << c.type << " y=" << c.y;
    EXPECT_NEAR(t.hessian[0], hessian, 1e-5 * (1 + std::fabs(hessian))) << c.type << " y=" << c.y;
  }
}

// Below its censoring limit a count keeps the plain Poisson terms; a positive count of a
// zero-inflated model has the count part's d1 and d2; a binomial all-success row has ln C = 0.
TEST(FixedEffectsContributions, CountFormEdges) {
  FemObservationTerms c, p;
  LimitedPoissonContribution(FemCountLimit::kCensored, 4, 3, 0.9, c);
  CountContribution(kFemPoisson, 0, 3, 0.9, p);
  EXPECT_DOUBLE_EQ(c.L, p.L);
  EXPECT_DOUBLE_EQ(c.d2, p.d2);
  FemObservationTerms z;
  ZeroInflatedContribution(false, 0, 0.7, 3, 0.9, z);
  EXPECT_NEAR(z.d1, p.d1, 1e-12);
  EXPECT_NEAR(z.d2, p.d2, 1e-12);
  EXPECT_NEAR(z.L, p.L / (1.0 + std::exp(0.7)), 1e-15);
  FemObservationTerms b;
  BinomialContribution(5, 5, 0.3, b);
  EXPECT_NEAR(std::log(b.L), -5.0 * std::log1p(std::exp(-0.3)), 1e-12);
  // The kept mean above a lower truncation limit exceeds lambda; below an upper one it is less.
  EXPECT_GT(LimitedPoissonMean(FemCountLimit::kTruncatedBelow, 1, 2.0), 2.0);
  EXPECT_LT(LimitedPoissonMean(FemCountLimit::kTruncatedAbove, 3, 2.0), 2.0);
}

TEST(FixedEffectsContributions, CountAndSurvivalLimits) {
  // Poisson at z = 60 is evaluated at 50: d1 = y - e^50, finite.
  FemObservationTerms t;
  CountContribution(kFemPoisson, 0, 2, 60.0, t);
  EXPECT_DOUBLE_EQ(t.d1, 2 - std::exp(50.0));
  // Truncated at zero with lambda = 20, Pr[y = 0] is about 2e-9: practically the plain Poisson.
  // With lambda tiny a count of 1 is certain: L -> 1, d1 -> 0, and d2 stays finite.
  FemObservationTerms zt;
  CountContribution(kFemPoisson, 0, 18, std::log(20.0), zt, true);
  CountContribution(kFemPoisson, 0, 18, std::log(20.0), t);
  EXPECT_NEAR(zt.L / t.L, 1.0, 1e-8);
  EXPECT_NEAR(zt.d1, t.d1, 1e-6);
  CountContribution(kFemPoisson, 0, 1, -45.0, zt, true);
  EXPECT_NEAR(zt.L, 1.0, 1e-12);
  EXPECT_NEAR(zt.d1, 0.0, 1e-12);
  EXPECT_TRUE(std::isfinite(zt.d2));
  // The iterations keep theta within (0.025, 60].
  EXPECT_TRUE(NegbinDispersionInRange(60.0));
  EXPECT_FALSE(NegbinDispersionInRange(60.000001));
  EXPECT_FALSE(NegbinDispersionInRange(0.025));
  EXPECT_TRUE(NegbinDispersionInRange(0.0250001));
  // A very large theta makes the negative binomial the Poisson.
  FemObservationTerms p, n;
  CountContribution(kFemPoisson, 0, 3, 0.7, p);
  CountContribution(kFemNegbin, 1e8, 3, 0.7, n);
  EXPECT_NEAR(n.L, p.L, 1e-7);
  EXPECT_NEAR(n.d1, p.d1, 1e-6);
  // Weibull survival with theta = 1 is the exponential form; all censored, ln theta never
  // enters and ln L = -e^w.
  FemObservationTerms w, e;
  SurvivalContribution(kFemWeibullSurvival, 1.0, 0.4, 1, 0.1, w);
  SurvivalContribution(kFemExponentialSurvival, 0.0, 0.4, 1, 0.1, e);
  EXPECT_DOUBLE_EQ(w.L, e.L);
  EXPECT_DOUBLE_EQ(w.d1, e.d1);
  SurvivalContribution(kFemWeibullSurvival, 2.0, 0.4, 0, 0.1, w);
  EXPECT_NEAR(std::log(w.L), -std::exp(2.0 * 0.4 - 0.1), 1e-14);
  // The exponential regression at z = 150 is evaluated at 100, and ln L is kept within
  // [-100, 100].
  FemObservationTerms x;
  LoglinearContribution(kFemExponential, 0, 2.0, 150.0, x);
  EXPECT_DOUBLE_EQ(std::log(x.L), -100.0);
  EXPECT_DOUBLE_EQ(x.d1, 1.0 - 2.0 * std::exp(100.0));
  // The Weibull regression with P = 1 is the exponential regression.
  FemObservationTerms wr;
  LoglinearContribution(kFemWeibull, 1.0, 0.6, 0.3, wr);
  LoglinearContribution(kFemExponential, 0, 0.6, 0.3, x);
  EXPECT_NEAR(wr.L, x.L, 1e-15);
  EXPECT_NEAR(wr.d1, x.d1, 1e-15);
  // Loglogistic failure at w = 0: p = 1/2, ln L = ln theta + ln(1/4), d1 = 0.
  SurvivalContribution(kFemLoglogisticSurvival, 2.0, 0.5, 1, 1.0, w);
  EXPECT_NEAR(std::log(w.L), std::log(2.0) + std::log(0.25), 1e-14);
  EXPECT_NEAR(w.d1, 0.0, 1e-15);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
