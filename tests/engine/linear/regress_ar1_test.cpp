// REGRESS;...;AR1$ and ;Rho=value: regression with first-order autoregressive disturbances on
// AER's USMacroG. The reference values come from R (tests/oracle/linear/make_ar1_oracle.R: the
// iterations written out step by step, lm on the transformed data, stats::arima by maximum
// likelihood).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/output.h"
#include "fsrc/linear/autoregressive_regression.h"
#include "platform/recio/format.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::ExpectClose;
using testing::RegressHarness;
using testing::RelativeOrAbsolute;

std::map<std::string, std::vector<double>> Ar1Reference() {
  return testing::ReadReference("tests/oracle/linear/ar1_reference.txt");
}

std::string FirstError(const RegressHarness& h) {
  const std::vector<std::string> e = h.Errors();
  if (e.empty()) return {};
  return e[0].substr(0, e[0].find_last_not_of(' ') + 1);
}

// The K x K block of the (K + 1) x (K + 1) VARB, and its last diagonal element.
std::vector<double> RegressorBlock(const std::vector<double>& V, int K) {
  std::vector<double> out;
  for (int i = 0; i < K; ++i)
    for (int j = 0; j < K; ++j) out.push_back(V[static_cast<std::size_t>(i * (K + 1) + j)]);
  return out;
}

// Prais-Winsten on the levels (rho close to 1): at the reported rho, b and its covariance are
// those of lm on the transformed data, the Durbin-Watson rho of that fit is within 0.001, and
// the standard error of rho is f / sqrt(n - 1).
TEST(Ar1Regression, PraisWinstenEqualsLmOnTheTransformedData) {
  const auto ref = Ar1Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("linear/usmacro.csv");
  h.Run("REGRESS;Lhs=cons;Rhs=one,dpi;AR1$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> B = RegressHarness::Matrix("B");
  ASSERT_EQ(B.size(), 3u);
  EXPECT_NEAR(B[2], ref.at("levels.pw.rho")[0], 1e-10);
  ExpectClose({B[0], B[1]}, ref.at("levels.pw.lm_b"), RelativeOrAbsolute(1e-8), "b");
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  ExpectClose(RegressorBlock(V, 2), ref.at("levels.pw.lm_v"), RelativeOrAbsolute(1e-8), "V");
  EXPECT_EQ(V[2], 0.0);
  EXPECT_NEAR(std::sqrt(V[8]), ref.at("levels.pw.se_rho")[0], 1e-10);
  EXPECT_NEAR(B[2], ref.at("levels.pw.lm_dw_rho")[0], 0.001);
  // The ordinary fit is shown first, then the AR(1) box and table.
  EXPECT_TRUE(h.Has("Ordinary     least squares regression")) << h.Dump();
  EXPECT_TRUE(h.Has("Method = Prais - Winsten")) << h.Dump();
  EXPECT_TRUE(h.Has("Std. Deviation:  u(t) =           24.138370")) << h.Dump();
  EXPECT_TRUE(h.Has("     RHO|")) << h.Dump();
}

// Every method on the growth rates: the iterated estimates reproduce R's iterations; the
// covariance of Cochrane-Orcutt is lm's on n - 1 observations (one degree of freedom fewer);
// maximum likelihood agrees with arima and gives rho the standard error f / sqrt(n).
TEST(Ar1Regression, MethodsMatchTheReferenceIterations) {
  const auto ref = Ar1Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("linear/usmacro.csv");
  struct Case {
    const char* option;
    const char* key;
    const char* method_line;
  } cases[] = {
      {"", "growth.pw", "Method = Prais - Winsten"},
      {";Alg=Cochrane", "growth.co", "Method = Cochrane - Orcutt"},
      {";Alg=Newton", "growth.ml", "Method = Maximum likelihood"},
  };
  for (const Case& c : cases) {
    h.bridge_.Clear();
    h.Run(std::string("SAMPLE;2-204$\r\nREGRESS;Lhs=cgrowth;Rhs=one,dgrowth;AR1") + c.option + "$");
    ASSERT_TRUE(h.Errors().empty()) << c.option << "\n" << h.Dump();
    const std::string key = c.key;
    const std::vector<double> B = RegressHarness::Matrix("B");
    ASSERT_EQ(B.size(), 3u);
    EXPECT_NEAR(B[2], ref.at(key + ".rho")[0], 1e-9) << key;
    ExpectClose({B[0], B[1]}, ref.at(key + ".b"), RelativeOrAbsolute(1e-8), key + " b");
    EXPECT_TRUE(h.Has(c.method_line)) << h.Dump();
    const std::vector<double> V = RegressHarness::Matrix("VARB");
    if (key != "growth.ml")
      ExpectClose(RegressorBlock(V, 2), ref.at(key + ".lm_v"), RelativeOrAbsolute(1e-8), key);
    if (key == "growth.ml") {
      const std::vector<double>& arima = ref.at("growth.ml.arima");
      EXPECT_NEAR(B[2], arima[0], 1e-3);
      EXPECT_NEAR(B[0], arima[1], 1e-3);
      EXPECT_NEAR(B[1], arima[2], 1e-3);
      EXPECT_NEAR(std::sqrt(V[8]), ref.at("growth.ml.se_rho")[0], 1e-10);
    }
  }
}

// The grid: 19 points from -0.9 to 0.9; the estimate is the regression at the grid rho of the
// smallest sum of squares. A fixed rho skips the ordinary output and does no iterations.
TEST(Ar1Regression, GridAndFixedRho) {
  const auto ref = Ar1Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("linear/usmacro.csv");
  h.Run("SAMPLE;2-204$\r\nREGRESS;Lhs=cgrowth;Rhs=one,dgrowth;AR1;Alg=Grid(-0.9,0.9,0.1)$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  std::vector<double> B = RegressHarness::Matrix("B");
  EXPECT_NEAR(B[2], ref.at("growth.grid.rho")[0], 1e-12);
  ExpectClose({B[0], B[1]}, ref.at("growth.grid.b"), RelativeOrAbsolute(1e-8), "grid b");
  EXPECT_TRUE(h.Has("Method = Grid Search over interval")) << h.Dump();
  EXPECT_TRUE(h.Has("GLS with optimal rho")) << h.Dump();
  EXPECT_TRUE(h.Has("Iter= 19,")) << h.Dump();
  EXPECT_TRUE(h.Has("Iterations omitted ...")) << h.Dump();
  EXPECT_FALSE(h.Has("Iter=  7,")) << h.Dump();

  h.bridge_.Clear();
  h.Run("REGRESS;Lhs=cgrowth;Rhs=one,dgrowth;Rho=0.5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  B = RegressHarness::Matrix("B");
  EXPECT_EQ(B[2], 0.5);
  ExpectClose({B[0], B[1]}, ref.at("growth.fixed.b"), RelativeOrAbsolute(1e-8), "fixed b");
  ExpectClose(RegressorBlock(RegressHarness::Matrix("VARB"), 2), ref.at("growth.fixed.v"),
              RelativeOrAbsolute(1e-8), "fixed V");
  EXPECT_TRUE(h.Has("RHO fixed at this value. No iterations done")) << h.Dump();
  EXPECT_FALSE(h.Has("Ordinary     least squares regression")) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
}

// 2SLS with AR(1) disturbances: the transformed regressors are the first-stage fits, the
// residual passes use the regressors themselves.
TEST(Ar1Regression, TwoStageLeastSquaresWithAr1) {
  const auto ref = Ar1Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("linear/usmacro.csv");
  h.Run("SAMPLE;2-204$\r\n2SLS;Lhs=cgrowth;Rhs=one,dgrowth;Inst=one,trend,lgdp1,lgdp;AR1$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> B = RegressHarness::Matrix("B");
  ASSERT_EQ(B.size(), 3u);
  EXPECT_NEAR(B[2], ref.at("iv.pw.rho")[0], 1e-9);
  ExpectClose({B[0], B[1]}, ref.at("iv.pw.b"), RelativeOrAbsolute(1e-8), "b");
  ExpectClose(RegressorBlock(RegressHarness::Matrix("VARB"), 2), ref.at("iv.pw.v"),
              RelativeOrAbsolute(1e-8), "V");
  EXPECT_TRUE(h.Has(
      recio::FormatLine("('Initial value of rho       =',F15.5)", {ref.at("iv.start_rho")[0]})))
      << h.Dump();
}

// Hatanaka's two-step estimator (2SLS;Hat) and ;Cls with ;AR1 equal the steps written out in R
// (tests/oracle/linear/make_iv_restricted_oracle.R): the regressions by lm, the restricted
// estimates by lm on the substituted equation.
TEST(Ar1Regression, HatanakaAndRestrictedAr1) {
  const auto ref = testing::ReadReference("tests/oracle/linear/iv_restricted_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("linear/usmacro.csv");
  h.Run("SAMPLE;2-204$\r\n2SLS;Lhs=cgrowth;Rhs=one,dgrowth;Inst=one,trend,lgdp1,lgdp;Hat$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("hat.b"), RelativeOrAbsolute(1e-9), "Hatanaka b");
  ExpectClose(RegressHarness::Matrix("VARB"), ref.at("hat.v"), RelativeOrAbsolute(1e-9),
              "Hatanaka V");
  ExpectClose(RegressHarness::Matrix("VARB"), ref.at("hat.lm_v"), RelativeOrAbsolute(1e-9),
              "Hatanaka lm V");
  EXPECT_TRUE(h.Has("Hatanaka 2 step estimator")) << h.Dump();
  EXPECT_TRUE(
      h.Has(recio::FormatLine("('Initial value of rho       =',F15.5)", {ref.at("hat.rho0")[0]})))
      << h.Dump();
  EXPECT_TRUE(h.Has("Method = Cochrane - Orcutt")) << h.Dump();

  h.bridge_.Clear();
  h.Run("REGRESS;Lhs=cgrowth;Rhs=one,dgrowth;AR1;Cls:b(2)=0.5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<double> B = RegressHarness::Matrix("B");
  ExpectClose(B, ref.at("ar1cls.b"), RelativeOrAbsolute(1e-9), "restricted AR(1) b");
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  ASSERT_EQ(V.size(), 9u);
  EXPECT_NEAR(V[0], ref.at("ar1cls.v11")[0], 1e-10);
  EXPECT_NEAR(V[4], 0.0, 1e-15);
  EXPECT_NEAR(std::sqrt(V[8]), ref.at("ar1cls.se_rho")[0], 1e-10);
  EXPECT_NEAR(RegressHarness::Scalar("SUMSQDEV"), ref.at("ar1cls.ss")[0], 1e-8);
  const std::vector<double>& F = ref.at("ar1cls.f");
  EXPECT_TRUE(h.Has(
      recio::FormatLine("('Restrictns.  F[  1,   201] (prob) =',F8.1,'(',F5.4,')')", {F[0], F[1]})))
      << h.Dump();
  EXPECT_TRUE(h.Has("Generalized  least squares regression")) << h.Dump();
  EXPECT_TRUE(h.Has("Linearly restricted regression")) << h.Dump();

  // ;Test: is made on the AR(1) estimates (rho included), not on the ordinary fit.
  const auto ar1 = Ar1Reference();
  h.bridge_.Clear();
  h.Run("REGRESS;Lhs=cgrowth;Rhs=one,dgrowth;AR1;Test:b(2)=0.5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const double d = ar1.at("growth.pw.b")[1] - 0.5, v = ar1.at("growth.pw.v")[3];
  EXPECT_NEAR(RegressHarness::Scalar("CHISQ001"), d * d / v, 1e-8);
  int tests = 0;
  for (const auto& l : h.Lines()) tests += l.find("Wald test of") != std::string::npos;
  EXPECT_EQ(tests, 1) << h.Dump();
}

// Refused requests: a numbered error, the previous results kept.
TEST(Ar1Regression, ErrorsLeaveThePreviousResults) {
  const auto ref = Ar1Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("linear/usmacro.csv");
  struct Case {
    const char* command;
    const char* error;
  } cases[] = {
      {"REGRESS;Lhs=cgrowth;Rhs=one,dgrowth;AR1;Alg=Grid(2,3,.1)$",
       "Error     93: REGR;ALG=GRID(l,u,d) - invalid value given for l, u, or d."},
      {"REGRESS;Lhs=cgrowth;Rhs=one,dgrowth;AR1;Alg=Grid(.5,-.5,.1)$",
       "Error     93: REGR;ALG=GRID(l,u,d) - invalid value given for l, u, or d."},
      {"REGRESS;Lhs=cgrowth;Rhs=one,dgrowth;Rho=1.5$",
       "Error    646: Starting value for RHO must be in (-1,+1)."},
      {"REGRESS;Lhs=cgrowth;Rhs=one,dgrowth;AR1;Wts=dpi$",
       "Error    890: REGRESS;Wts with AR1 is not available in this version."},
      {"REGRESS;Lhs=cgrowth;Rhs=one,dgrowth;AR1;Het$",
       "Error    890: REGRESS;Het with AR1 is not available in this version."},
      {"REGRESS;Lhs=cgrowth;Rhs=one,dgrowth;Hat$",
       "Error    890: REGRESS;Hat is not available in this version."},
  };
  for (const Case& c : cases) {
    h.bridge_.Clear();
    h.Run("SAMPLE;2-204$\r\nREGRESS;Lhs=cgrowth;Rhs=one,dgrowth;AR1$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    h.bridge_.Clear();
    h.Run(c.command);
    EXPECT_EQ(FirstError(h), c.error) << c.command << "\n" << h.Dump();
    const std::vector<double> B = RegressHarness::Matrix("B");
    ASSERT_EQ(B.size(), 3u) << c.command;
    EXPECT_NEAR(B[2], ref.at("growth.pw.rho")[0], 1e-9) << c.command;
  }
}

// |rho| >= 1 has no factor sqrt(1 - rho^2): error 469 names the value used instead.
TEST(Ar1Regression, RhoFactorOutsideTheUnitInterval) {
  RegressHarness h;
  EXPECT_DOUBLE_EQ(ComputeRhoFactor(0.6), 0.8);
  EXPECT_DOUBLE_EQ(ComputeRhoFactor(-1.2), 0.1410674);
  EXPECT_EQ(FirstError(h), "Error    469: Current Rho = -1.2000. using-0.99 to compute S2(e).");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
