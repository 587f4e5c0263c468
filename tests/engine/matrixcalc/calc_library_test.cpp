// CALC's data functions, statistical tests and matrix scalars against R
// (tests/oracle/matrixcalc/make_calc_tests_oracle.R), and their numbered errors.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/matrixcalc/calc_library.h"
#include "platform/recio/format.h"
#include "tests/engine/regress_harness.h"
#include "tests/matrixcalc/matrix_reference.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

bool StartsWithAny(const std::string& s, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (s.rfind(n, 0) == 0) return true;
  return false;
}

// Every reference line runs as CALC;R=<expression>$ over the data it names: the sleep
// columns X1 and X2, otherwise mtcars with ranks. Tolerances per function: IRR is truncated
// to tenths of a percent; the Kodde-Palm table holds three decimals; MVN is simulated (500
// replications) and BVN a 15-point quadrature; the rest agree to rounding.
TEST(CalcLibrary, DataFunctionsTestsAndMatrixScalarsAgreeWithR) {
  const auto ref = testing::ReadMatrixReference("calc_tests_reference.txt");
  ASSERT_GT(ref.size(), 40u);
  for (const bool sleep : {false, true}) {
    RegressHarness h;
    RegressHarness::LoadCsv(sleep ? "matrixcalc/sleep_wide.csv" : "matrixcalc/calc_data.csv");
    h.Run("NAMELIST;X=MPG,WT$");
    h.Run("MATRIX;A=[1,2/3,4];C=[1/2/3];V=[2,0.5,0.3/0.5,1,0.2/0.3,0.2,1.5];U=[0.5/-0.2/1]$");
    for (const auto& [expr, values] : ref) {
      if ((expr.find("X1") != std::string::npos) != sleep) continue;
      SCOPED_TRACE(expr);
      h.bridge_.Clear();
      h.Run("CALC;R=" + expr + "$");
      ASSERT_TRUE(h.Errors().empty()) << h.Dump();
      double tol = 1e-9;
      if (StartsWithAny(expr, {"IRR"})) tol = 1e-3;
      if (StartsWithAny(expr, {"KP1", "KP5"})) tol = 5e-4;
      if (StartsWithAny(expr, {"MVN"})) tol = 5e-3;
      if (StartsWithAny(expr, {"BVN"})) tol = 1e-6;
      if (StartsWithAny(expr, {"MVD"})) tol = 1e-6;  // relative, as the density routine gives
      const double scale =
          expr.rfind("MVD", 0) == 0 ? values[0] : std::max(1.0, std::fabs(values[0]));
      EXPECT_NEAR(RegressHarness::Scalar("R"), values[0], tol * scale);
    }
  }
}

// The discounted sum behind NPV and IRR: S0 plus the payments discounted period by period,
// K rounded to whole periods, ending after the first term whose weight is at most 1e-7, and,
// for a data variable, at the end of the sample.
TEST(CalcLibrary, DiscountedSeriesSum) {
  RegressHarness h;
  // GROW's terms at r = 999 are 1e3^t / 1000^t = 1: the count of terms taken.
  testing::LoadColumns({"PAY", "GROW"}, {{1, 2, 3, 40, 50, 60}, {1, 1e3, 1e6, 1e9, 1e12, 1e15}});
  h.Run("SAMPLE;1-3$");
  const int pay = FindVariable(EngineName("PAY"));
  const int grow = FindVariable(EngineName("GROW"));
  ASSERT_GT(pay, 1);
  struct Case {
    double r, payment, K, S0;
    int variable;  // 1: the fixed payment
    double expected;
  };
  const Case cases[] = {
      {0.0, 100, 3, 50, 1, 350},     // S0 + 300
      {0.0, 100, 2.5, 50, 1, 350},   // K rounds to 3
      {0.1, 100, 0.4, 50, 1, 50},    // K rounds to 0: S0
      {0.1, 100, 0.4, 50, pay, 50},  // no period: the sample is not walked
      {0.0, 0, 10, -1, pay, 5},      // three observations in the sample, K = 10
      {0.5, 0, 3, 0, pay, 1 + 2 / 1.5 + 3 / 2.25},
      {999, 0, 10, 0, grow, 3},  // the sample ends first (3 terms)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const double a[5] = {0, c.r, c.payment, c.K, c.S0};
    double s = 0;
    ComputeDiscountedSeriesSum(a, c.variable, s);
    EXPECT_NEAR(s, c.expected, 1e-12);
  }
  // The whole data set: the weight falls to 1e-9 at the fourth term, after which the sum stops
  // although K = 10 and six observations remain.
  h.Run("SAMPLE;ALL$");
  const double a[5] = {0, 999, 0, 10, 0};
  double s = 0;
  ComputeDiscountedSeriesSum(a, grow, s);
  EXPECT_NEAR(s, 4.0, 1e-9);
  const double fixed[5] = {0, 999, 100, 10, 0};
  ComputeDiscountedSeriesSum(fixed, 1, s);
  EXPECT_NEAR(s, 100 * (1 + 1e-3 + 1e-6 + 1e-9), 1e-12);
}

TEST(CalcLibrary, SimulatedAndLatticeProbabilities) {
  RegressHarness h;
  h.Run("MATRIX;Z=[0/0];I2=IDEN(2);C=[1/2/3];V=[2,0.5,0.3/0.5,1,0.2/0.3,0.2,1.5]$");
  h.Run("MATRIX;U=[0.5/-0.2/1]$");
  h.Run("CALC;M=MVN(Z,I2);G=GNP(Z,I2);BV=BVN(0,0,0.5);BV0=BVN(0,0,0);P=PBR(3)$");
  EXPECT_NEAR(RegressHarness::Scalar("M"), 0.25, 5e-3);
  EXPECT_NEAR(RegressHarness::Scalar("G"), 0.25, 1e-4);
  EXPECT_NEAR(RegressHarness::Scalar("BV"), 1.0 / 3, 1e-6);
  EXPECT_NEAR(RegressHarness::Scalar("BV0"), 0.25, 1e-6);
  EXPECT_NEAR(RegressHarness::Scalar("P"), 0.125, 0.01);
  // GNP agrees with the simulated MVN and with pmvnorm (0.27262).
  h.bridge_.Clear();
  h.Run("CALC;REP(10000);M=MVN(U,V);G=GNP(U,V)$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("G"), 0.27262047232184816, 2e-4);
  EXPECT_NEAR(RegressHarness::Scalar("M"), RegressHarness::Scalar("G"), 3e-3);
}

TEST(CalcLibrary, OneSampleTestReturnsTheSquaredStatistic) {
  RegressHarness h;
  testing::LoadColumns({"X"}, {{1, 2, 3, 4, 5}});
  h.Run("CALC;T=TST(X,0)$");
  EXPECT_NEAR(RegressHarness::Scalar("T"), 18, 1e-12);
  EXPECT_TRUE(h.Has("Sample               Mean     Std. Dev.  Std. Error  Sample"));
  EXPECT_TRUE(h.Has("X                 3.00000      1.58114      0.70711       5")) << h.Dump();
  EXPECT_TRUE(h.Has("Test statistic =    4.243      P value =    0.01324")) << h.Dump();
  EXPECT_TRUE(h.Has("Degrees of freedom      4   Critical value = 2.7764")) << h.Dump();
}

// CHK: 0 when the last variable is binary and no regressor separates its outcomes, 1 with
// the note on a separating regressor or after error 461 for an outcome that is not binary.
TEST(CalcLibrary, BinaryChoiceDataCheck) {
  RegressHarness h;
  testing::LoadColumns({"X", "Y", "Z"},
                       {{1, 2, 3, 4, 5, 6}, {0, 0, 0, 1, 1, 1}, {0, 1, 0, 1, 1, 0}});
  h.Run("CALC;PASS=CHK(ONE,X,Z);SEP=CHK(ONE,X,Y)$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("PASS"), 0);
  EXPECT_EQ(RegressHarness::Scalar("SEP"), 1);
  EXPECT_TRUE(h.Has("Separating the sample into values of X")) << h.Dump();
  h.bridge_.Clear();
  h.Run("CALC;NB=CHK(ONE,Y,X)$");
  ASSERT_FALSE(h.Errors().empty());
  EXPECT_EQ(h.Errors()[0].rfind("Error    461", 0), 0u);
  EXPECT_EQ(RegressHarness::Scalar("NB"), 1);
  h.bridge_.Clear();
  h.Run("CALC;CHK(Y)$");
  ASSERT_FALSE(h.Errors().empty());
  EXPECT_EQ(h.Errors()[0].rfind("Error    479: CHK function needs both RHS and LHS", 0), 0u);
}

// FIT writes the fit measures box for an outcome and fitted probabilities; the log likelihood
// and McFadden's measure as R gives them.
TEST(CalcLibrary, FitMeasuresOfGivenProbabilities) {
  RegressHarness h;
  testing::LoadColumns({"Y", "P"}, {{0, 0, 1, 1, 0, 1}, {0.2, 0.4, 0.7, 0.6, 0.3, 0.9}});
  const auto ref = testing::ReadMatrixReference("calc_reference.txt");
  h.Run("CALC;F=FIT(Y,P)$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("F"), 0);
  EXPECT_TRUE(h.Has(recio::FormatLine(
      "('| LogL =',F13.2,2F10.2,'|')",
      {-6 * std::log(2.0), -6 * std::log(2.0), testing::Lookup(ref, "fit_logl")[0]})))
      << h.Dump();
  EXPECT_TRUE(
      h.Has(recio::FormatLine("('| ',A30,F9.5,'|')", {"McFadden = 1-(L/L0)          =",
                                                      testing::Lookup(ref, "fit_mcfadden")[0]})))
      << h.Dump();
  h.bridge_.Clear();
  h.Run("CALC;FIT(Y,0.5)$");
  ASSERT_FALSE(h.Errors().empty());
  EXPECT_EQ(h.Errors()[0].rfind("Error    115", 0), 0u);
}

TEST(CalcLibrary, ErrorsOfTheFunctions) {
  struct Case {
    const char* text;
    const char* first_error;
  };
  const Case cases[] = {
      {"TSD(MPG,MPG)", "Error    472: A variable given for TST function has no variance."},
      {"TST(3,MPG)", "Error    451: 1st item in Tst(z1,z2) may not be a scalar value"},
      {"EQM(1,2,2,10,1,1)", "Error    472: A sample is too small to carry out the test"},
      {"EQV(1,2,10)", "Error    125"},
      {"EQM(1,2,10,10,1)", "Error    125"},
      {"EQP(0.1,0.2,10)", "Error    125"},
      {"HT2(MPG,AM)", "Error    451: HT2(X,v) requires a namelist and a dummy variable"},
      {"BSR(MPG,ONE)", "Error    472: D is always 1 or always 0 in BSR(x,d)"},
      {"BSR(MPG,CYL)", "Error    472: D variable in BSR(x,d) must be binary."},
      {"RSQ(MPG)", "Error    479"},
      {"RSQ(ONE,2,MPG)", "Error    478"},
      {"IRR(1000,1,3)", "Error    120"},
      {"NPV(0,100,3)", "Error    471"},
      {"RKC(MPG,WT)", "Error    472: A variable in XGM or XHM is not a set of ranks"},
      {"XGM(AM)", "Error    472: Cannot compute geo./har. mean with negative values."},
      {"DOT(A,C)", "Error    115"},
      {"TRC(C)", "Error    171"},
      {"RNK(2)", "Error    473"},
      {"PBR(41)", "Error    471: Cannot compute PBR; parameter 1 is too big"},
      {"ROW(2)", "Error    122"},
  };
  RegressHarness h;
  RegressHarness::LoadCsv("matrixcalc/calc_data.csv");
  h.Run("MATRIX;A=[1,2,3];C=[1,2/3,4/5,6]$");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    h.bridge_.Clear();
    h.Run(std::string("CALC;") + c.text + "$");
    const auto e = h.Errors();
    ASSERT_FALSE(e.empty()) << h.Dump();
    EXPECT_EQ(e[0].rfind(c.first_error, 0), 0u) << e[0];
  }
  // KST needs 20 observations.
  RegressHarness small;
  RegressHarness::LoadCsv("matrixcalc/sleep_wide.csv");
  small.Run("CALC;KST(X1)$");
  ASSERT_FALSE(small.Errors().empty());
  EXPECT_EQ(small.Errors()[0].rfind("Error    472: Sample must be in [20,50000] for K-S test", 0),
            0u);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
