// The regression-quantile simplex and the QCREG jittering against quantreg's rq(method =
// "br") and the jittering formulas coded in R (tests/oracle/descriptive/make_quantile_oracle.R).
#include "fsrc/descriptive/quantile_simplex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/descriptive/quantile_regression.h"
#include "tests/descriptive/quantile_fixture.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ReadCsvByName;
using testing::ReadDescriptiveReference;

// Fits y on the design (rows of x) for quantile t.
QuantileFit Fit(const std::vector<double>& x, const std::vector<double>& y, int K, double t) {
  QuantileTableau tab;
  const int n = static_cast<int>(y.size());
  EXPECT_TRUE(tab.Allocate(n, K));
  LoadQuantileTableau(tab, x.data(), y.data());
  QuantileFit fit;
  SolveQuantileProgram(tab, t, fit);
  return fit;
}

TEST(QuantileSimplex, EngelMatchesRqBr) {
  const auto ref = ReadDescriptiveReference("quantile_reference.txt");
  const auto data = ReadCsvByName("engel.csv");
  const auto& y = data.at("foodexp");
  std::vector<double> x;
  for (double v : data.at("income")) x.insert(x.end(), {1.0, v});
  for (const char* t : {"0.25", "0.5", "0.9"}) {
    const QuantileFit fit = Fit(x, y, 2, std::stod(t));
    const auto& b = ref.at(std::string("rq.") + t + ".b");
    for (int j = 0; j < 2; ++j) EXPECT_NEAR(fit.b[j], b[j], 1e-8 * std::fabs(b[j])) << t;
    EXPECT_NEAR(fit.objective, ref.at(std::string("rq.") + t + ".F")[0], 1e-8) << t;
    EXPECT_EQ(fit.exit_flag, kQuantileExitUnique) << t;
    // The residuals of the program are y - x'b.
    for (std::size_t i = 0; i < y.size(); ++i)
      EXPECT_NEAR(fit.e[i], y[i] - fit.b[0] - fit.b[1] * x[2 * i + 1], 1e-8);
  }
}

// Designs with 3 to 5 columns and many negative responses (their rows enter negated): the
// objective equals rq's minimum and, where rq's solution is unique, so do the coefficients.
TEST(QuantileSimplex, RandomDesignsReachTheMinimum) {
  const auto ref = ReadDescriptiveReference("quantile_reference.txt");
  for (int k = 1; k <= 3; ++k) {
    const auto data = ReadCsvByName("random" + std::to_string(k) + ".csv");
    const auto& y = data.at("y");
    const int K = k + 2;
    std::vector<double> x;
    for (std::size_t i = 0; i < y.size(); ++i) {
      x.push_back(1.0);
      for (int j = 1; j <= k + 1; ++j) x.push_back(data.at("X" + std::to_string(j))[i]);
    }
    for (const char* t : {"0.1", "0.5", "0.75"}) {
      const std::string key = "random" + std::to_string(k) + "." + t;
      const QuantileFit fit = Fit(x, y, K, std::stod(t));
      const double F = ref.at(key + ".F")[0];
      EXPECT_NEAR(fit.objective, F, 1e-9 * F) << key;
      if (fit.exit_flag == kQuantileExitUnique) {
        for (int j = 0; j < K; ++j)
          EXPECT_NEAR(fit.b[j], ref.at(key + ".b")[j], 1e-7) << key << " b" << j;
      }
    }
  }
}

// A design whose second column repeats the first: the column is set aside (its coefficient
// 0) and the fit is that of the smaller design, with the not-unique flag.
TEST(QuantileSimplex, DependentColumnIsSetAside) {
  const std::vector<double> y = {1.0, 3.0, 2.0, 5.0, 4.0};
  std::vector<double> x;
  for (int i = 1; i <= 5; ++i) x.insert(x.end(), {1.0, 1.0, static_cast<double>(i)});
  const QuantileFit fit = Fit(x, y, 3, 0.5);
  std::vector<double> x2;
  for (int i = 1; i <= 5; ++i) x2.insert(x2.end(), {1.0, static_cast<double>(i)});
  const QuantileFit ref = Fit(x2, y, 2, 0.5);
  EXPECT_NEAR(fit.objective, ref.objective, 1e-12);
  EXPECT_NEAR(fit.b[0] + fit.b[1], ref.b[0], 1e-12);
  EXPECT_NEAR(fit.b[2], ref.b[1], 1e-12);
  EXPECT_EQ(fit.exit_flag, kQuantileExitNotUnique);
}

TEST(QuantileSimplex, TransposeProductAccumulates) {
  const double A[] = {1, 2, 3, 4, 5, 6};  // 3 x 2
  const double B[] = {1, 0, 0, 1, 1, 1};  // 3 x 2
  double C[] = {1, 1, 1, 1};
  AccumulateTransposeProduct(C, A, B, 3, 2, 2);
  EXPECT_DOUBLE_EQ(C[0], 1 + 1 + 5);
  EXPECT_DOUBLE_EQ(C[1], 1 + 3 + 5);
  EXPECT_DOUBLE_EQ(C[2], 1 + 2 + 6);
  EXPECT_DOUBLE_EQ(C[3], 1 + 4 + 6);
}

TEST(QuantileCount, IndicatorsAndSmoothedIntegerPart) {
  EXPECT_EQ(IndicatorNotGreater(1.0, 1.0), 1.0);
  EXPECT_EQ(IndicatorNotGreater(1.5, 1.0), 0.0);
  EXPECT_EQ(IndicatorInInterval(1.0, 1.0, 2.0, 1), 1.0);
  EXPECT_EQ(IndicatorInInterval(1.0, 2.0, 2.0, 1), 0.0);
  EXPECT_EQ(IndicatorInInterval(1.0, 1.0, 2.0, 2), 0.0);
  EXPECT_EQ(IndicatorInInterval(1.0, 2.0, 2.0, 2), 1.0);
  const double h = 0.1;
  EXPECT_DOUBLE_EQ(SmoothedIntegerPart(3.05, h), 3.0 + 0.5 * 0.05 / h - 0.5);  // d < h, z >= 1
  EXPECT_DOUBLE_EQ(SmoothedIntegerPart(3.5, h), 3.0);                          // h <= d < 1 - h
  EXPECT_DOUBLE_EQ(SmoothedIntegerPart(3.95, h), 3.0);                         // z > 1
  EXPECT_NEAR(SmoothedIntegerPart(0.95, h), 0.5 * (0.95 - 1.0) / h + 0.5, 1e-15);
  EXPECT_NEAR(SmoothedIntegerPart(0.05, h), 0.5 * (0.05 - 1.0) / h + 0.5, 1e-15);
}

// Two jittered samples with the draws fixed: each fit is rq on its transformed values, and
// b and V are the averages of the jittering method.
TEST(QuantileCount, JitteredEstimateMatchesRqOnTheSameDraws) {
  const auto ref = ReadDescriptiveReference("quantile_reference.txt");
  const auto data = ReadCsvByName("counts.csv");
  const auto& y = data.at("y");
  const int n = static_cast<int>(y.size());
  std::vector<double> x;
  for (int i = 0; i < n; ++i) x.insert(x.end(), {1.0, data.at("x")[i], data.at("d")[i]});
  std::vector<double> draws = data.at("u1");
  draws.insert(draws.end(), data.at("u2").begin(), data.at("u2").end());
  std::size_t next = 0;
  std::vector<double> b, V;
  EstimateJitteredQuantile(
      x, y, n, 3, 0.5, 2, [&] { return draws[next++]; }, b, V);
  EXPECT_EQ(next, draws.size());
  const auto& rb = ref.at("qc.b");
  const auto& rV = ref.at("qc.V");
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(b[j], rb[j], 1e-8 * std::fabs(rb[j]) + 1e-10) << j;
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(V[k], rV[k], 1e-7 * std::fabs(rV[k]) + 1e-12) << k;
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
