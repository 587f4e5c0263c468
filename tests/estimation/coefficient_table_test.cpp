// The coefficient table: the ratio form by sample size, the formats chosen by magnitude, the
// fixed-parameter, elasticity and group-heading rows, the notes and the stored rows. Column
// positions are those of the row format (A8,'|',A14,1X,A11,1X,F8.2,1X,F6.4,1X,A11,'  ',A11,A1).
#include "fsrc/estimation/results/coefficient_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "platform/numlib/numlib.h"
#include "tests/estimation/table_lines.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::TableLines;

// Prints a table of K parameters with the given estimates, variances (diagonal of V) and
// codes; returns the work array.
std::vector<double> Print(int k, std::vector<double> b, const std::vector<double>& var,
                          std::vector<int> codes, double marker = 0.0, int mode = 0,
                          const CoefficientTableLayout& layout = {}) {
  const int K = std::abs(k);
  b.insert(b.begin(), 0.0);
  codes.insert(codes.begin(), 0);
  std::vector<double> V(K * K + 1, 0.0), aux(K + 1, 0.5), work(K + 4, 0.0);
  for (int i = 1; i <= K; ++i) V[(i - 1) * K + i] = var[i - 1];
  work[K + 2] = marker;
  PrintCoefficientTable(k, b.data(), V.data(), codes.data(), aux.data(), work.data(), mode, layout);
  return work;
}

TEST(CoefficientTable, RatioFormFollowsTheSampleSize) {
  struct Case {
    int n;
    int k;
    int last_code;
    const char* head;
    int df;
  } cases[] = {{500, -3, 3, "|t|>T*", 497},
               {500, -3, -3, "|t|>T*", 498},
               {501, -3, 3, "|z|>Z*", 0},
               {30, 3, 3, "|z|>Z*", 0}};
  for (const Case& c : cases) {
    TableLines out;
    DataAreaShape.SampleCount = c.n;
    Print(c.k, {1.0, 2.0, 0.5}, {0.25, 1.0, 0.04}, {1, 2, c.last_code});
    EXPECT_TRUE(out.Has(c.head)) << c.n << "\n" << out.Dump();
    const double ratio = 0.5 / 0.2;
    double p = 0.0;
    if (c.df > 0)
      FTailProbability(ratio * ratio, 1, c.df, p);
    else
      p = std::erfc(ratio / std::sqrt(2.0));
    EXPECT_NEAR(ResultMatrixRows().row[3][3], p, 1e-12) << c.n;
  }
}

TEST(CoefficientTable, IntervalUsesStudentTUpTo100DegreesOfFreedom) {
  for (int n : {62, 152}) {
    TableLines out;
    DataAreaShape.SampleCount = n;
    Print(-2, {1.0, 2.0}, {0.25, 1.0}, {1, 2});
    const int df = n - 2;
    const double crit =
        df <= 100 ? numlib::StudentTInverse(0.975, df) : numlib::NormalInverse(0.975);
    EXPECT_NEAR(ResultMatrixRows().row[2][4], 2.0 - crit, 1e-10) << n;
    double p = 0.0;
    FTailProbability(4.0, 1, df, p);
    EXPECT_NEAR(ResultMatrixRows().row[2][3], p, 1e-12) << n;
  }
}

TEST(CoefficientTable, CoefficientFormatsByMagnitude) {
  struct Case {
    double x;
    const char* text;
  } cases[] = {
      {3.0, "        3.0     "},
      {-3.0, "   -3.00000     "},
      {250000.7, "     250000     "},
      {1.5e-7, "0.15000D-06     "},
      {12.34567, "    12.3457     "},
      {123.4567, "    123.457     "},
      {1234.567, "    1234.57     "},
      {12345.67, "    12345.7     "},
      {0.0, "        0.0     "},
      {2.5e8, "0.25000D+09     "},
      // Nearer 0 than 1e-7 but not 0: no whole number, whatever its sign.
      {-3.16e-15, "-.31600D-14     "},
      {5e-8, "0.50000D-07     "},
  };
  for (const Case& c : cases) {
    int kind = 0;
    EXPECT_EQ(FormatCoefficientText(c.x, kind), c.text) << c.x;
  }
}

TEST(CoefficientTable, RowsLimitsAndNotes) {
  TableLines out;
  DataAreaShape.SampleCount = 1000;
  Print(3, {250000.7, 1.5e-7, 3.0}, {1e6, 1e-16, 0.0}, {2, 3, 4});
  // Whole-number part with (I11,5x), its limits truncated the same way.
  EXPECT_TRUE(out.Has("      X1|     250000***    1000.000   250.00 0.0000      248040    251960"))
      << out.Dump();
  // An exponent-form estimate switches the exponent note on.
  EXPECT_TRUE(out.Has("nnnnn.D-xx or D+xx => multiply by 10 to -xx or +xx."));
  // A zero standard error is a fixed parameter with its note; its stored row.
  EXPECT_TRUE(out.Has("      X3|        3.0    .....(Fixed Parameter)....."));
  EXPECT_TRUE(out.Has("had a nonpositive st.error because of an earlier problem."));
  EXPECT_EQ(ResultMatrixRows().row[3][2], 1e10);
  EXPECT_EQ(ResultMatrixRows().row[3][4], 3.0);
  EXPECT_EQ(ResultMatrixRows().row[3][5], 3.0);
  EXPECT_TRUE(out.Has("***, **, * ==>  Significance at 1%, 5%, 10% level."));
  EXPECT_TRUE(out.Has("Model was estimated on "));
}

// Only a standard error of exactly 0 makes a fixed parameter: a tiny positive one (the
// quadratic term of NIST's Pontius problem) prints the row with its estimate, standard
// error, ratio and interval.
TEST(CoefficientTable, TinyStandardErrorIsNoFixedParameter) {
  TableLines out;
  DataAreaShape.SampleCount = 40;
  const double s = 4.86653e-17;
  Print(-2, {1.0, -3.1608e-15}, {0.25, s * s}, {2, 3});
  EXPECT_TRUE(out.Has("      X2|-.31608D-14***  0.4867D-16   -64.95 0.0000")) << out.Dump();
  EXPECT_FALSE(out.Has("Fixed Parameter"));
  EXPECT_FALSE(out.Has("had a nonpositive st.error"));
  EXPECT_NEAR(ResultMatrixRows().row[2][1], s, 1e-30);
  EXPECT_NEAR(ResultMatrixRows().row[2][2], -3.1608e-15 / s, 1e-9);
}

TEST(CoefficientTable, HeadingsDummyRowsAndPeriods) {
  TableLines out;
  CoefficientTableLayout layout;
  layout.headings[3] = "Dummy variables";
  layout.headings[2] = "Means for random parameters";
  std::vector<int> codes{2002, 3005, 9012};
  std::vector<double> b{0.0, 1.0, 0.5, -0.25};
  std::vector<double> V(10, 0.0), aux(4, 0.0), work(7, 0.0);
  V[1] = V[5] = V[9] = 0.01;
  codes.insert(codes.begin(), 0);
  PrintCoefficientTable(3, b.data(), V.data(), codes.data(), aux.data(), work.data(), 0, layout);
  EXPECT_TRUE(out.Has("        |Means for random parameters.........")) << out.Dump();
  bool dummy_row = false;
  for (const auto& l : out.lines)
    if (l.substr(0, 9) == "      X4|" && l.size() == 77 && l[76] == '#') dummy_row = true;
  EXPECT_TRUE(dummy_row) << out.Dump();
  EXPECT_TRUE(out.Has("#  Partial effect for dummy variable is E[y|x,d=1] - E[y|x,d=0]"));
  EXPECT_TRUE(out.Has("Period12|"));
  EXPECT_EQ(codes[1], 2);
  EXPECT_EQ(codes[2], 5);
}

TEST(CoefficientTable, ElasticityAndOddsRatioForms) {
  {
    TableLines out;
    Print(2, {1.0, 2.0}, {0.25, 1.0}, {1, 2}, 1e31);
    EXPECT_TRUE(out.Has("Elasticity")) << out.Dump();
    EXPECT_TRUE(
        out.Has("z, prob values and confidence intervals are given for the partial effect"));
  }
  {
    TableLines out;
    Print(2, {1.0, 2.0}, {0.25, 1.0}, {1, 2}, 1e40);
    EXPECT_TRUE(out.Has(" Odds Ratio")) << out.Dump();
    EXPECT_TRUE(out.Has("Odds ratio = exp(beta); z is computed for the original beta"));
    EXPECT_NEAR(ResultMatrixRows().row[2][2], std::log(2.0) / 1.0 * 2.0, 1e-12);
  }
}

TEST(CoefficientTable, MarkedRowEndsAtTheRuleAndStoresNothing) {
  TableLines out;
  CoefficientTableLayout marked;
  marked.switches.marked_row_index = 2;
  marked.switches.matrix_switch = 1;
  Print(3, {1.0, 2.0, 3.0}, {0.01, 0.01, 0.01}, {1, 2, 3}, 0.0, 0, marked);
  EXPECT_EQ(out.lines.back(),
            "--------+--------------------------------------------------------------------");
  EXPECT_FALSE(out.Has("***"));
  EXPECT_TRUE(out.Has(" * "));
  EXPECT_EQ(FindMatrix(EngineName("LASTOUTP")), 0);
  // The mark is that table's own: the next table has its stars and notes.
  Print(3, {1.0, 2.0, 3.0}, {0.01, 0.01, 0.01}, {1, 2, 3});
  EXPECT_TRUE(out.Has("***")) << out.Dump();
  EXPECT_TRUE(out.Has("***, **, * ==>  Significance at 1%, 5%, 10% level."));
}

TEST(CoefficientTable, MatricesStoredEvenWithOutputOff) {
  TableLines out;
  OutputSwitches.InputMode = 0;
  CoefficientTableLayout layout;
  layout.switches.matrix_switch = 1;
  Print(-2, {1.0, 2.0}, {0.25, 1.0}, {1, 2}, 0.0, 0, layout);
  EXPECT_TRUE(out.lines.empty());
  const int slot = FindMatrix(EngineName("LASTOUTP"));
  ASSERT_NE(slot, 0);
  EXPECT_EQ(MatrixTable.rows[static_cast<std::size_t>(slot)], 2);
  EXPECT_EQ(MatrixTable.columns[static_cast<std::size_t>(slot)], 6);
  EXPECT_NE(FindMatrix(EngineName("LASTBETA")), 0);
  EXPECT_EQ(ResultMatrixRows().name[1], EngineName("Constant"));
}

TEST(CoefficientTable, PartialEffectsHideConstantSigmaAndRho) {
  TableLines out;
  SetVariableName(3, EngineName("Sigma"));
  SetVariableName(4, EngineName("SIGMA"));  // a user's variable: names compare exactly
  Print(3, {1.0, 2.0, 3.0}, {0.01, 0.01, 0.01}, {1, 3, 4}, 0.0, 1);
  EXPECT_FALSE(out.Has("Constant|"));
  EXPECT_FALSE(out.Has("Sigma|"));
  EXPECT_TRUE(out.Has("   SIGMA|")) << out.Dump();
  ASSERT_EQ(LastPartialsLabels().size(), 1u);
  EXPECT_EQ(LastPartialsLabels()[0], EngineName("SIGMA"));
}

// The covariance display after the table: the matrix an estimator passes in aux under
// form 2, or on a ;Printvc request the posted covariance (here packed), each
// labelled with the parameters' names (a period as ONE); a request with only variances, or
// no request, shows nothing.
TEST(CoefficientTable, CovarianceDisplayFollowsTheTable) {
  ResetModelCommandSwitches();
  TableLines out;
  VariableNameTable[1] = EngineName("ONE");
  std::vector<double> b{0.0, 1.0, 2.0}, full{0.0, 1.0, 0.5, 0.5, 2.0},
      aux{0.0, 4.0, 0.05, 0.05, 9.0};
  std::vector<double> work(6, 0.0);
  std::vector<int> codes{0, 2, 3};
  PrintCoefficientTable(2, b.data(), full.data(), codes.data(), aux.data(), work.data(), 0, {2});
  const auto at = [&](const char* text) {
    for (std::size_t i = 0; i < out.lines.size(); ++i)
      if (out.lines[i].find(text) != std::string::npos) return i;
    return out.lines.size();
  };
  std::size_t head = at("Cov.[b^]|");
  ASSERT_LT(head + 3, out.lines.size()) << out.Dump();
  EXPECT_EQ(out.lines[head], "Cov.[b^]|            X1            X2");
  EXPECT_EQ(out.lines[head + 2], "      X1|       4.00000     0.0500000");
  EXPECT_EQ(out.lines[head + 3], "      X2|     0.0500000       9.00000");
  // The table's own standard errors still come from V.
  EXPECT_NEAR(ResultMatrixRows().row[2][1], std::sqrt(2.0), 1e-12);

  out.lines.clear();
  ModelCommandSwitches.print_switch() = 1;
  std::vector<double> packed{0.0, 1.0, 0.25, 2.0};
  codes = {0, 2, 9003};
  PrintCoefficientTable(2, b.data(), packed.data(), codes.data(), aux.data(), work.data(), 0, {-1});
  head = at("Cov.[b^]|");
  ASSERT_LT(head + 3, out.lines.size()) << out.Dump();
  EXPECT_EQ(out.lines[head], "Cov.[b^]|            X1           ONE");
  EXPECT_EQ(out.lines[head + 3], "     ONE|      0.250000       2.00000");

  for (const int form : {-2, 0}) {
    out.lines.clear();
    ModelCommandSwitches.print_switch() = form == -2 ? 1 : 0;
    codes = {0, 2, 3};
    PrintCoefficientTable(2, b.data(), full.data(), codes.data(), aux.data(), work.data(), 0,
                          {form});
    EXPECT_TRUE(out.Has("Constant") || out.Has("X1")) << out.Dump();
    EXPECT_FALSE(out.Has("Cov.[b^]")) << form;
  }
  ResetModelCommandSwitches();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
