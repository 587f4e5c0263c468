// SURE on stacked data (;Pds=T) against tests/oracle/system/make_stacked_sure_oracle.R:
// systemfit's two-step SUR on five Grunfeld firms and the Wald, LM and pooled formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fsrc/linear/stacked_sure.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

// Runs SURE on one long column per variable, which ;Pds=T cuts into consecutive blocks of T rows,
// one block per equation, and compares the stored matrices and printed lines with reference
// values. Ref reads the reference file once, on first use, and R looks up a key in it. Most
// command tests build a Stacked, run a command, check that no errors came back and then read the
// results. The covariance of pooled least squares and the limits are checked by calling
// ComputeStackedSure directly, on data built in memory.
const std::map<std::string, std::vector<double>>& Ref() {
  static const auto ref = ReadReference("tests/oracle/system/stacked_sure_reference.txt");
  return ref;
}

// A missing key is recorded as a failure and gives an empty vector. ASSERT_NE cannot be used here,
// since it returns without a value and this function must return one.
std::vector<double> R(const std::string& key) {
  const auto it = Ref().find(key);
  EXPECT_NE(it, Ref().end()) << key;
  return it == Ref().end() ? std::vector<double>{} : it->second;
}

// The base harness is constructed first, then the data are loaded, so a test can run its command
// right after declaring one of these.
struct Stacked : RegressHarness {
  Stacked() { LoadCsv("system/grunfeld_stacked.csv"); }
};

// Builds an expected report line from a reference value. The widths and blanks in the format have
// to match the printed report exactly; text over 99 characters would be cut.
std::string Line(const char* format, double v) {
  char text[100];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

TEST(StackedSure, SystemEqualsSystemfitTwoStepSurWithItsTests) {
  Stacked h;
  // The 100 rows with T = 20 make five equations of three regressors each, hence 15 coefficients.
  h.Run("SURE;Lhs=inv;Rhs=one,value,capital;Pds=20$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), R("sure_b"),
              {.relative = 1e-7, .floor_of_largest = 1e-6}, "b");
  ExpectClose(RegressHarness::Matrix("VARB"), R("sure_V"),
              {.relative = 1e-7, .floor_of_largest = 1e-6}, "V");
  ExpectClose(RegressHarness::Matrix("R_SURE"), R("r_sure"),
              {.relative = 1e-7, .floor_of_largest = 1e-6}, "r");
  // B_SURE: K rows, one column per equation.
  const std::vector<double> table = RegressHarness::Matrix("B_SURE"), b = R("sure_b");
  ASSERT_EQ(table.size(), 15u);
  // The two layouts are transposed: B_SURE runs through the equations within a regressor, the
  // reference through the regressors within an equation. For k = 2, m = 1 this compares table[11]
  // with b[5].
  for (std::size_t k = 0; k < 3; ++k)
    for (std::size_t m = 0; m < 5; ++m)
      EXPECT_NEAR(table[k * 5 + m], b[m * 3 + k], 1e-7 * std::fabs(b[m * 3 + k]));
  EXPECT_TRUE(h.Has("SURE Model. Estimator is feasible GLS.")) << h.Dump();
  EXPECT_TRUE(h.Has(" 5 equations,   20 observations")) << h.Dump();
  EXPECT_TRUE(h.Has(Line("Wald statistic for parameter equality constraint =%9.2f", R("wald")[0])))
      << h.Dump();
  // Equality of the three coefficients across five equations is (5 - 1) * 3 = 12 restrictions.
  EXPECT_TRUE(h.Has("Degrees of freedom =  12, P value =")) << h.Dump();
  EXPECT_TRUE(h.Has(Line("LM   statistic for uncorrelated disturbances     =%9.2f", R("lm")[0])))
      << h.Dump();
  EXPECT_TRUE(
      h.Has(Line("LM statistic based on pooled model               =%9.2f", R("lm_pool")[0])))
      << h.Dump();
  // Each row prints the value from log_det_pool first and the one from log_det second. Element 0
  // of both belongs to the correlated row and element 1 to the uncorrelated one.
  char det[100];
  std::snprintf(det, sizeof det, "                 Correlated%18.3f%14.3f", R("log_det_pool")[0],
                R("log_det")[0]);
  EXPECT_TRUE(h.Has(det)) << det << "\n" << h.Dump();
  std::snprintf(det, sizeof det, "               Uncorrelated%18.3f%14.3f", R("log_det_pool")[1],
                R("log_det")[1]);
  EXPECT_TRUE(h.Has(det)) << det << "\n" << h.Dump();
  EXPECT_TRUE(h.Has("[01] Equation = Eq( 1)")) << h.Dump();
  EXPECT_TRUE(h.Has("[05] Equation = Eq( 5)")) << h.Dump();
  // Without ;Pool nothing pooled is stored.
  EXPECT_TRUE(RegressHarness::Matrix("B_POOL").empty());
  EXPECT_TRUE(RegressHarness::Matrix("R_POOL").empty());
}

// With ;Pool the pooled estimates go to matrices of their own, so B and VARB must not be
// overwritten by them.
TEST(StackedSure, PoolFitsThePooledModelByFglsAndCorrectedLeastSquares) {
  Stacked h;
  h.Run("SURE;Lhs=inv;Rhs=one,value,capital;Pds=20;Pool$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Pooled SURE Model. Estimator is feasible GLS.")) << h.Dump();
  EXPECT_TRUE(h.Has("OLS for pooled model with corrected VC matrix")) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B_POOL"), R("pool_fgls_b"),
              {.relative = 1e-7, .floor_of_largest = 1e-6}, "b pool");
  ExpectClose(RegressHarness::Matrix("V_POOL"), R("pool_fgls_V"),
              {.relative = 1e-7, .floor_of_largest = 1e-6}, "V pool");
  ExpectClose(RegressHarness::Matrix("R_POOL"), R("r_pool"),
              {.relative = 1e-7, .floor_of_largest = 1e-6}, "r pool");
  // B and VARB remain the system's.
  ExpectClose(RegressHarness::Matrix("B"), R("sure_b"),
              {.relative = 1e-7, .floor_of_largest = 1e-6}, "b");
}

// Both option strings must give the same coefficients; the choice of ;Robust changes the
// covariance alone, so the cases differ just in the reference key for VARB.
TEST(StackedSure, OlsPostsLeastSquaresWithItsOwnOrTheRobustCovariance) {
  const struct {
    const char* options;
    const char* V;
  } cases[] = {{";OLS$", "ols_V"}, {";OLS;Robust$", "ols_robust_V"}};
  for (const auto& c : cases) {
    Stacked h;
    h.Run(std::string("SURE;Lhs=inv;Rhs=one,value,capital;Pds=20") + c.options);
    ASSERT_TRUE(h.Errors().empty()) << c.options << "\n" << h.Dump();
    ExpectClose(RegressHarness::Matrix("B"), R("ols_b"),
                {.relative = 1e-7, .floor_of_largest = 1e-6}, std::string(c.options) + " b");
    ExpectClose(RegressHarness::Matrix("VARB"), R(c.V),
                {.relative = 1e-7, .floor_of_largest = 1e-6}, std::string(c.options) + " V");
  }
}

// Builds the input of ComputeStackedSure by hand: y has one value per row, and x is stored row by
// row with K values each, so regressor k of row i is x[K * i + k]. N is counted up as the rows are
// added.
StackedSureData GrunfeldStacked() {
  std::vector<std::string> names;
  std::vector<std::vector<double>> cols;
  ReadCsvColumns(RegressHarness::Fixture("system/grunfeld_stacked.csv"), names, cols);
  StackedSureData d;
  d.K = 3;
  d.T = 20;
  // The first column (firm) is taken as the row labels: year, inv, value, capital remain.
  EXPECT_EQ(cols.size(), 4u);
  // EXPECT_EQ does not stop the function, so this return keeps the loop from indexing columns that
  // are not there.
  if (cols.size() != 4u) return d;
  for (std::size_t t = 0; t < cols[0].size(); ++t) {
    d.y.push_back(cols[1][t]);
    // The constant is written out as 1.0 because nothing adds it later: row 2 fills x[6] to x[8]
    // with 1, value and capital.
    d.x.insert(d.x.end(), {1.0, cols[2][t], cols[3][t]});
    ++d.N;
  }
  return d;
}

TEST(StackedSure, PooledLeastSquaresCovarianceIsCorrectedForTheEquationCovariance) {
  const StackedSureFit f = ComputeStackedSure(GrunfeldStacked(), {});
  ASSERT_EQ(f.status, 0) << f.message;
  ExpectClose(f.b_pls, R("pool_ols_b"), {.relative = 1e-7, .floor_of_largest = 1e-6}, "b");
  ExpectClose(f.V_pls, R("pool_ols_V"), {.relative = 1e-7, .floor_of_largest = 1e-6}, "V");
  // With M = 5 and K = 3 the Wald test has (5 - 1) * 3 = 12 degrees of freedom, and the LM test
  // has one for each pair of equations, 5 * 4 / 2 = 10.
  EXPECT_EQ(f.wald_df, 12);
  EXPECT_EQ(f.lm_df, 10);
}

TEST(StackedSure, LimitsAndSingularMatricesGiveTheir452Texts) {
  struct Case {
    const char* what;
    StackedSureData d;
    const char* text;
  };
  // Makes n rows with a constant and K - 1 wavy, trending regressors. The values are a fixed
  // function of the row, so each run sees the same data.
  auto rows = [](int n, int T, int K) {
    StackedSureData d;
    d.N = n;
    d.T = T;
    d.K = K;
    for (int i = 0; i < n; ++i) {
      d.y.push_back(std::sin(0.7 * i) + 0.01 * i);
      d.x.push_back(1.0);
      for (int k = 1; k < K; ++k) d.x.push_back(std::cos(0.3 * i * k) + 0.001 * i * i);
    }
    return d;
  };
  // Two equations whose data are the same series: their residuals coincide.
  StackedSureData twins = rows(200, 100, 2);
  // Copies rows 0 to 99 onto rows 100 to 199. Just the second regressor needs copying, as the
  // constant is 1 in both blocks: t = 5 sets x[211] from x[11]. Equal residuals make all four
  // entries of the 2 by 2 covariance equal, which gives it rank 1.
  for (int t = 0; t < 100; ++t) {
    twins.y[static_cast<std::size_t>(100 + t)] = twins.y[static_cast<std::size_t>(t)];
    twins.x[static_cast<std::size_t>(2 * (100 + t) + 1)] =
        twins.x[static_cast<std::size_t>(2 * t + 1)];
  }
  StackedSureData collinear = rows(200, 100, 3);
  // The third regressor becomes twice the second in both equations, so neither has a unique least
  // squares solution.
  for (int i = 0; i < 200; ++i)
    collinear.x[static_cast<std::size_t>(3 * i + 2)] =
        2.0 * collinear.x[static_cast<std::size_t>(3 * i + 1)];
  // Some cases break two limits, so the expected text also fixes the order of the checks. 1020
  // rows with T = 4 are 255 equations, more than T, yet the text must be the one for 255 * 2 = 510
  // parameters. 300 rows with T = 3 are 100 equations, yet T = K is reported. The size case stays
  // within the other limits: M = 2, M K = 400, and 700 * 200 * 2 = 280,000.
  const Case cases[] = {
      {"301 rows", rows(301, 100, 2), "# obs is not a multiple of the sample size."},
      {"T = K", rows(300, 3, 3), ";PDS must give the sample size > #rhs vars."},
      {"M > T", rows(100, 5, 2), "Number of equations must be < sample size."},
      {"M K > 500", rows(1020, 4, 2), "Number of estimated parameters is > 500."},
      {"T K M > 250,000", rows(1400, 700, 200), "Data matrix [X1,...,XM] too large (> 250,000)"},
      {"identical residuals", twins, "Residual covariance matrix is singular."},
      {"collinear", collinear, "Collinearity problem. Cannot compute OLS for equations."},
  };
  for (const Case& c : cases) {
    const StackedSureFit f = ComputeStackedSure(c.d, {});
    EXPECT_EQ(f.status, 452) << c.what;
    EXPECT_EQ(f.message, c.text) << c.what;
  }
  // N = 300, T = 100 is three equations.
  EXPECT_EQ(ComputeStackedSure(rows(300, 100, 2), {}).M, 3);
}

// Without ;Rhs the stacked form has no regressors: error 94, where it used to crash.
TEST(StackedSure, CommandWithoutRhsIsError94) {
  Stacked h;
  h.Run("SURE;Lhs=inv;Pds=20$");
  ASSERT_FALSE(h.Errors().empty()) << h.Dump();
  EXPECT_NE(h.Errors()[0].find("94"), std::string::npos) << h.Dump();
  EXPECT_TRUE(h.Has("Model command must include the ;RHS or ;RH1 specification.")) << h.Dump();
}

TEST(StackedSure, CommandReportsTheTextWithCode452) {
  Stacked h;
  // Four regressors with T = 4 hit the T = K limit; the 100 rows divide evenly by 4, so the check
  // on the multiple does not answer first.
  h.Run("SURE;Lhs=inv;Rhs=one,value,capital,year;Pds=4$");
  ASSERT_FALSE(h.Errors().empty()) << h.Dump();
  EXPECT_NE(h.Errors()[0].find("452"), std::string::npos) << h.Dump();
  EXPECT_TRUE(h.Has(";PDS must give the sample size > #rhs vars.")) << h.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
