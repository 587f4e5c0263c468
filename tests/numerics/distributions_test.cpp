// Normal, logistic and extreme-value links, and the chi-squared, F and t routines, against
// values computed by R (tests/oracle/distributions) and at every bound the routines state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/special_functions.h"
#include "tests/numerics/distribution_oracle.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::Cases;
using testing::ExpectClose;
using testing::Relative;

// A function's name and the argument it was evaluated at.
std::string At(const char* what, double arg) {
  return std::string(what) + " at " + ::testing::PrintToString(arg);
}

constexpr double kExactDensity = 0.3989422804014327;

TEST(NormalDistribution, MatchesRInsideBounds) {
  ASSERT_FALSE(Cases("pnorm").empty());
  for (const auto& c : Cases("pnorm")) {
    const double x = c[0], p = c[1];
    ExpectClose(NormalCdf(x), p, Relative(1e-12), At("NormalCdf", x));
    ExpectClose(NormalCdfHighPrecision(x), p, Relative(1e-12), At("NormalCdfHighPrecision", x));
    double pdf, l0, l1;
    ExpectClose(NormalCdfPdfMills(x, pdf, l0, l1), p, Relative(1e-12), At("NormalCdfPdfMills", x));
    ExpectClose(l1, pdf / p, Relative(1e-12), At("lambda1", x));
    ExpectClose(l0, -pdf / (1 - p), Relative(1e-12), At("lambda0", x));
    if (std::fabs(x) <= 10)
      ExpectClose(NormalCdfBounded(x), p, Relative(1e-12), At("NormalCdfBounded", x));
  }
}

TEST(NormalDistribution, DensitiesUseTheirOwnFactors) {
  // NormalPdf and NormalCdfPdfMills carry the factor 0.39894228, InverseNormalCdf 0.3989423;
  // the rest of each density is exact.
  for (const auto& c : Cases("dnorm")) {
    const double x = c[0], d = c[1];
    if (std::fabs(x) > 10) continue;
    ExpectClose(NormalPdf(x), d * 0.39894228 / kExactDensity, Relative(1e-12), At("NormalPdf", x));
    ExpectClose(LogStandardNormalDensity(x), std::log(d), Relative(1e-12), At("LogDensity", x));
    ExpectClose(LogNormalDensityClamped(x), std::log(d), Relative(1e-12),
                At("LogDensityClamped", x));
  }
}

TEST(NormalDistribution, BothInversesMatchR) {
  ASSERT_FALSE(Cases("qnorm").empty());
  for (const auto& c : Cases("qnorm")) {
    const double p = c[0], q = c[1];
    ExpectClose(InverseNormalCdfRaw(p), q, Relative(1e-12), At("InverseNormalCdfRaw", p));
    ExpectClose(InverseNormalCdfRefined(p), q, {.relative = 1e-12, .absolute = 1e-15},
                At("InverseNormalCdfRefined", p));
    ExpectClose(InverseNormalCdfNewtonEntry(p), q, {.relative = 1e-12, .absolute = 1e-15},
                At("InverseNormalCdfNewtonEntry", p));
    double z = 0, pdf = 0;
    int status = -1;
    InverseNormalCdf(p, z, pdf, status);
    EXPECT_EQ(status, 0);
    ExpectClose(z, q, Relative(1e-12), At("InverseNormalCdf", p));
    ExpectClose(pdf, 0.3989423 * std::exp(-q * q / 2), Relative(1e-10),
                At("InverseNormalCdf pdf", p));
  }
  EXPECT_NEAR(InverseNormalCdfRefined(0.025), -1.959964, 1e-6);
  EXPECT_NEAR(InverseNormalCdfRefined(0.975), 1.959964, 1e-6);
}

// The quantile over its whole range, far tails included, to within a few units in the last
// place of R's (R's AS241 itself is up to 5 units from the exact value; ours within 2).
TEST(NormalDistribution, QuantileAgreesWithRToTheLastDigits) {
  std::ifstream in(testing::OraclePath("qnorm_grid.txt"));
  auto units = [](double x) {  // IEEE order as an integer: neighbours differ by 1
    std::int64_t i;
    std::memcpy(&i, &x, sizeof i);
    return i < 0 ? std::numeric_limits<std::int64_t>::min() - i : i;
  };
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    double p = 0, q = 0;
    fields >> p >> q;
    const double z = InverseNormalCdfRaw(p);
    const std::int64_t apart = std::llabs(units(z) - units(q));
    EXPECT_LE(apart, 6) << At("InverseNormalCdfRaw", p) << " gives " << z << ", R " << q;
    ++rows;
  }
  EXPECT_EQ(rows, 718) << "qnorm_grid.txt is incomplete";
}

TEST(NormalDistribution, ArgumentsBeyondTheBoundsGiveTheValueAtTheBound) {
  EXPECT_EQ(NormalCdf(8), NormalCdf(7.900000095367432));
  EXPECT_LT(NormalCdf(8), 1.0);
  EXPECT_EQ(NormalCdf(-25), NormalCdf(-20));
  EXPECT_GT(NormalCdf(-20), 0.0);
  // 7.9 itself lies inside the bound (its density differs from the one at the bound).
  double pdfAt79, pdfAtBound, l0a, l1a;
  NormalCdfPdfMills(7.9, pdfAt79, l0a, l1a);
  NormalCdfPdfMills(8.0, pdfAtBound, l0a, l1a);
  EXPECT_GT(pdfAt79, pdfAtBound);

  double pdf, l0, l1;
  const double p = NormalCdfPdfMills(50, pdf, l0, l1);
  EXPECT_EQ(p, NormalCdf(7.900000095367432));
  EXPECT_TRUE(std::isfinite(l0));
  EXPECT_NEAR(l1, 0.0, 1e-13);
  double pdf20, l0b, l1at20;
  EXPECT_EQ(NormalCdfPdfMills(-50, pdf, l0, l1), NormalCdf(-20));
  NormalCdfPdfMills(-20, pdf20, l0b, l1at20);
  EXPECT_EQ(l1, l1at20);
  EXPECT_TRUE(std::isfinite(l1));

  EXPECT_EQ(NormalPdf(-10), NormalPdf(-11));
  EXPECT_EQ(NormalPdf(10), NormalPdf(12));
  EXPECT_EQ(NormalCdfBounded(-10.0000001), 0.0);
  EXPECT_EQ(NormalCdfBounded(-10), NormalCdf(-10));
  EXPECT_GT(NormalCdfBounded(-10), 0.0);
  EXPECT_EQ(NormalCdfBounded(10.0000001), 1.0);
  EXPECT_EQ(LogNormalDensityClamped(-30), LogNormalDensityClamped(-10));
  EXPECT_EQ(NormalUpperMillsRatio(25), NormalUpperMillsRatio(10));
  EXPECT_NEAR(NormalUpperMillsRatio(0), 0.39894228 / 0.5, 1e-15);

  double z = 123, d = 456;
  int status = 0;
  for (double bad : {1.0, 0.0, -0.5, 1.5}) {
    InverseNormalCdf(bad, z, d, status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(z, 123);
    EXPECT_EQ(d, 456);
  }
}

TEST(Links, BoundsAndSelector) {
  double pdf, dpdf;
  const double f = LogisticCdf(100, pdf, dpdf);
  const double e15 = std::exp(15.0);
  EXPECT_DOUBLE_EQ(f, e15 / (1 + e15));
  EXPECT_DOUBLE_EQ(pdf, f * (1 - f));
  EXPECT_DOUBLE_EQ(dpdf, f * (1 - f) * (1 - 2 * f));
  EXPECT_DOUBLE_EQ(LogisticCdf(0.3, pdf, dpdf), 1 / (1 + std::exp(-0.3)));
  EXPECT_DOUBLE_EQ(LogisticDensity(0.7), std::exp(0.7) / std::pow(1 + std::exp(0.7), 2));

  struct Bound {
    double (*cdf)(double);
    double below, lowEdge, highEdge, above;
  };
  const Bound bounds[] = {{LogisticCdfBounded, -30.001, -30, 30, 30.001},
                          {ComplementaryLogLogCdf, -15.001, -15, 3, 3.001},
                          {ExtremeValueCdf, -5.001, -5, 15, 15.001}};
  for (const Bound& b : bounds) {
    EXPECT_EQ(b.cdf(b.below), 0.0);
    EXPECT_GT(b.cdf(b.lowEdge), 0.0);
    EXPECT_LT(b.cdf(b.highEdge), 1.0);
    EXPECT_EQ(b.cdf(b.above), 1.0);
  }
  EXPECT_DOUBLE_EQ(ComplementaryLogLogCdf(0.5), 1 - std::exp(-std::exp(0.5)));
  EXPECT_DOUBLE_EQ(ExtremeValueCdf(0.5), std::exp(-std::exp(-0.5)));
  EXPECT_EQ(ArcTanLinkCdf(100), ArcTanLinkCdf(15));
  EXPECT_NEAR(ArcTanLinkCdf(0), 0.5, 1e-15);
  EXPECT_GT(ArcTanLinkCdf(-800), -1e-300);  // no lower bound, tends to 0

  const double x = 0.37;
  EXPECT_EQ(LinkCdf(x, 1), NormalCdfBounded(x));
  EXPECT_EQ(LinkCdf(x, 2), LogisticCdfBounded(x));
  EXPECT_EQ(LinkCdf(x, 3), ComplementaryLogLogCdf(x));
  EXPECT_EQ(LinkCdf(x, 4), ExtremeValueCdf(x));
  EXPECT_EQ(LinkCdf(x, 5), ArcTanLinkCdf(x));
  EXPECT_EQ(LinkCdf(x, 6), 0.0);
  EXPECT_EQ(LinkCdf(x, 0), 0.0);

  double p1, p2, l0, l1;
  EXPECT_EQ(BinaryLinkCdfPdf(9, p1, 0), NormalCdfPdfMills(9, p2, l0, l1));
  EXPECT_EQ(p1, p2);
  EXPECT_EQ(BinaryLinkCdfPdf(200, p1, 1), BinaryLinkCdfPdf(150, p2, 1));
  EXPECT_DOUBLE_EQ(BinaryLinkCdfPdf(-1, p1, 2), 1 / (1 + std::exp(1.0)));
  EXPECT_DOUBLE_EQ(p1, BinaryLinkCdfPdf(-1, p2, 2) * (1 - BinaryLinkCdfPdf(-1, p2, 2)));
}

TEST(ChiSquared, UpperTailMatchesRAndTheNormalApproximation) {
  ASSERT_FALSE(Cases("pchisq_upper").empty());
  for (const auto& c : Cases("pchisq_upper")) {
    const int df = static_cast<int>(c[0]);
    const double x = c[1], expected = c[2];
    double p = -1;
    ChiSquaredProbability(df, x, p);
    const double w = std::sqrt(2 * x) - std::sqrt(2.0 * df - 1);
    if (df > 75) {
      // The normal approximation of Fisher's square-root transform, whatever x is.
      EXPECT_DOUBLE_EQ(p, NormalCdf(-w)) << df;
      EXPECT_NEAR(p, expected, 0.01) << df;
    } else {
      EXPECT_NEAR(p, expected, 1e-6) << df << " " << x;
    }
  }
  double p = -1;
  ChiSquaredProbability(2, 0, p);
  EXPECT_EQ(p, 1.0);
  ChiSquaredProbability(3, -1, p);
  EXPECT_EQ(p, 1.0);
  ChiSquaredProbability(1, 3.841459, p);
  EXPECT_NEAR(p, 0.05, 1e-6);
  ChiSquaredProbability(10, 92, p);  // far tail: never 0, floored at the single 1e-7
  EXPECT_EQ(p, 1.0000000116860974e-07);
}

TEST(ChiSquared, DistributionFunctionAndDensity) {
  for (const auto& c : Cases("pchisq")) {
    const double x = c[0], df = c[1];
    if (df > 1000)
      EXPECT_DOUBLE_EQ(ChiSquaredCdf(x, df), NormalCdf(std::sqrt(2 * x) - std::sqrt(2 * df - 1)));
    else
      EXPECT_NEAR(ChiSquaredCdf(x, df), c[2], 1e-6) << x << " " << df;
  }
  EXPECT_EQ(ChiSquaredCdf(0, 5), 0.0);
  EXPECT_EQ(ChiSquaredCdf(-1, 5), 0.0);
  for (const auto& c : Cases("dchisq")) {
    const double x = c[0], df = c[1];
    if (df > 200)
      EXPECT_DOUBLE_EQ(ChiSquaredDensity(x, df), NormalPdf((x - df) / std::sqrt(2 * df)));
    else
      ExpectClose(ChiSquaredDensity(x, df), c[2], Relative(1e-11), At("ChiSquaredDensity", x));
  }
  EXPECT_EQ(ChiSquaredDensity(0, 3), 0.0);
  EXPECT_EQ(ChiSquaredDensity(2, 0.5), 0.0);
}

TEST(FAndT, MatchR) {
  ASSERT_FALSE(Cases("pf_upper").empty());
  for (const auto& c : Cases("pf_upper")) {
    double p = -1;
    FTailProbability(c[0], static_cast<int>(c[1]), static_cast<int>(c[2]), p);
    EXPECT_NEAR(p, c[3], 1e-10) << c[0];
  }
  for (const auto& c : Cases("pt")) EXPECT_NEAR(StudentTCdf(c[0], c[1]), c[2], 1e-10) << c[0];
  // The t density uses ln sqrt(pi) in single precision: a fixed factor off the exact value.
  const double factor = std::exp(0.5723649429247001 - 0.5723649263381958);
  for (const auto& c : Cases("dt"))
    ExpectClose(StudentTDensity(c[0], c[1]), c[2] * factor, Relative(1e-11),
                At("StudentTDensity", c[0]));

  double p = -1;
  for (auto [x, d1, d2] : {std::tuple{0.0, 3, 10}, {-1.0, 3, 10}, {2.0, 0, 10}, {2.0, 3, 0}}) {
    FTailProbability(x, d1, d2, p);
    EXPECT_EQ(p, 1.0);
  }
  EXPECT_EQ(StudentTCdf(0, 10), 0.5);
  EXPECT_NEAR(StudentTCdf(-2.228, 10), 0.025, 1e-4);
  EXPECT_EQ(StudentTCdf(3, 0.5), 0.5);
  EXPECT_EQ(StudentTDensity(0.5, 2.9), 0.0);
  EXPECT_EQ(StudentTDensity(0, 150), NormalPdf(0));
  EXPECT_EQ(StudentTDensity(10.1 * std::sqrt(5.0 / 3.0), 5), 0.0);  // beyond ten sd
  EXPECT_GT(StudentTDensity(9.9 * std::sqrt(5.0 / 3.0), 5), 0.0);
}

TEST(InverseCdfBySearch, FindsTheQuantilesOfR) {
  double x;
  for (const auto& c : Cases("q_normal")) {
    InverseCdfBySearch(1, 1, 1, x = 0, c[0]);
    EXPECT_NEAR(x, c[1], 1e-8);
  }
  for (const auto& c : Cases("q_chisq")) {
    InverseCdfBySearch(static_cast<int>(c[0]), 1, 2, x = 0, c[1]);
    EXPECT_NEAR(x, c[2], 1e-6 * std::max(1.0, c[2]));
  }
  for (const auto& c : Cases("q_f")) {
    InverseCdfBySearch(static_cast<int>(c[0]), static_cast<int>(c[1]), 3, x = 0, c[2]);
    EXPECT_NEAR(x, c[3], 1e-8);
  }
  for (const auto& c : Cases("q_gamma")) {
    x = c[0];  // the shape goes in through x
    InverseCdfBySearch(1, 2, 4, x, c[1]);
    EXPECT_NEAR(x, c[2], 1e-6 * std::max(1.0, c[2]));
  }
  x = 2;
  InverseCdfBySearch(1, 1, 4, x, 0.5);
  EXPECT_NEAR(x, 1.678347, 1e-6);
  InverseCdfBySearch(1, 1, 1, x = 5, 0.975);
  EXPECT_NEAR(x, 1.959964, 1e-6);
  for (double p : {1.0, 0.0, 1.5, -0.1}) {
    InverseCdfBySearch(1, 1, 2, x = 5, p);
    EXPECT_EQ(x, 0.0);
  }
  // A normal probability beyond the bounded distribution function ends the search.
  InverseCdfBySearch(1, 1, 1, x = 0, 1 - 1e-16);
  EXPECT_TRUE(std::isfinite(x));
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

namespace tbk {
namespace TBK_TEST_FILE {

// NormalCdf is the distribution function of NormalCdfPdfMills to the last bit, beyond its
// bounds too (CREATE's PHI takes it alone).
TEST(NormalCdfAlone, EqualsTheCdfBesideTheDensityAndMillsRatios) {
  for (double x = -12.0; x <= 12.0; x += 0.0137) {
    double pdf = 0.0, l0 = 0.0, l1 = 0.0;
    const double both = NormalCdfPdfMills(x, pdf, l0, l1);
    const double alone = NormalCdf(x);
    EXPECT_EQ(std::memcmp(&both, &alone, sizeof both), 0) << x;
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
