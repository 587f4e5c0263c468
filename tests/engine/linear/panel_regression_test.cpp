// REGRESS;Panel through the command loop: the pooled regression with its LM tests and
// analysis of variance, the one-way fixed-effects model with its group summary, ;Robust,
// ;Cls: and the effect listing, checked against R (plm, sandwich) on plm's Grunfeld
// (balanced) and EmplUK (unbalanced) data (tests/oracle/panel/make_panel_regression_oracle.R);
// then the set-up's groupings and errors on small fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/linear/panel_groups.h"
#include "fsrc/linear/panel_regression.h"
#include "platform/recio/format.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

using Values = std::vector<double>;

// The file is parsed on the first call and kept for the rest of the run, so the references that R
// hands out stay valid from one test to the next.
const std::map<std::string, Values>& Ref() {
  static const auto ref = ReadReference("tests/oracle/panel/panel_regression_reference.txt");
  return ref;
}
// A key that is not in the file is recorded as a non-fatal failure naming the key, and the caller
// gets an empty vector. Check the size first where a test could index past the end.
const Values& R(const std::string& key) {
  static const Values none;
  const auto it = Ref().find(key);
  EXPECT_NE(it, Ref().end()) << key;
  return it == Ref().end() ? none : it->second;
}

// Rows count from 1, and a variable in slot s sits in data column s - 1. A slot below 2 means the
// name was not found; each entry is then -12345.0, so the comparison that follows fails on a
// recognisable number instead of reading some other column.
std::vector<double> Column(const std::string& name, int rows) {
  std::vector<double> v;
  const int slot = FindVariable(EngineName(name));
  for (int r = 1; r <= rows; ++r) v.push_back(slot > 1 ? FetchDataCell(r, slot - 1) : -12345.0);
  return v;
}

// The command stops before the grouping option and the closing $, so each test appends its own, as
// in command + ";Str=firm;Means$". The names x1 and x2 must stand in the same order as in Rhs,
// because the P-value check pairs them with R's coefficients by position.
struct PanelData {
  const char* tag;
  const char* csv;
  const char* command;  // y on one and the two regressors
  const char* x1;
  const char* x2;
};
// Grunfeld comes first and EmplUK second; the analysis-of-variance test picks them by index,
// kData[0] and kData[1], and pairs them with its own y name and row count.
const PanelData kData[] = {
    {"grunfeld", "panel/grunfeld.csv", "REGRESS;Lhs=inv;Rhs=one,value,capital;Panel", "value",
     "capital"},
    {"empluk", "panel/emplUK.csv", "REGRESS;Lhs=emp;Rhs=one,wage,capital;Panel", "wage", "capital"},
};

// The helpers look at the text the commands printed, while numbers at full precision come from the
// harness's matrices and scalars or from the Last... records. A printed line can only confirm a
// value to the digits its format shows.
class PanelRegressionTest : public ::testing::Test {
 protected:
  bool Has(const std::string& text) const { return h_.Has(text); }
  // Trailing blanks are cut so that a whole error line can be compared with a plain literal.
  std::vector<std::string> Errors() const {
    std::vector<std::string> e = h_.Errors();
    // On a line of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line
    // is erased rather than left as it was.
    for (std::string& line : e) line.erase(line.find_last_not_of(' ') + 1);
    return e;
  }
  RegressHarness h_{900 * 1200};  // EmplUK has 1,031 rows
};

// One run per data set feeds three groups of checks: the pooled record, the matrices and scalars
// left by the fixed-effects model, which is fitted last, and the printed summary. Grunfeld has
// equal group sizes and EmplUK has not, so formulas that agree only on balanced panels are told
// apart.
TEST_F(PanelRegressionTest, PooledAndFixedEffectsAgreeWithR) {
  for (const PanelData& d : kData) {
    SCOPED_TRACE(d.tag);
    const std::string t = d.tag;
    RegressHarness::LoadCsv(d.csv);
    // Without the clearing, Has and Errors could answer from lines the previous data set's command
    // left behind.
    h_.bridge_.Clear();
    h_.Run(std::string(d.command) + ";Str=firm$");
    // ASSERT leaves the whole test, not just this pass of the loop, so an error on the first data
    // set also skips the second.
    ASSERT_TRUE(Errors().empty()) << h_.Dump();
    // Pooled least squares (R: intercept first; here the constant is last).
    const PanelPooledResultsRecord& p = LastPanelPooledResults();
    const Values& pb = R(t + ".pooled.b");
    const Values& pse = R(t + ".pooled.se");
    // Entry i is the 1-based place of R's coefficient i: R's intercept (i = 0) is p.b[3], its
    // first slope p.b[1] and its second p.b[2].
    const int order[3] = {3, 1, 2};
    for (int i = 0; i < 3; ++i) {
      const auto k = static_cast<std::size_t>(order[i]);
      ExpectClose(p.b[k], pb[static_cast<std::size_t>(i)], Relative(1e-10), "pooled b");
      // V holds a 3 by 3 matrix from index 1, so the diagonal element of coefficient k is at (k -
      // 1) * 3 + k, that is 1, 5 and 9.
      ExpectClose(std::sqrt(p.V[(k - 1) * 3 + k]), pse[static_cast<std::size_t>(i)],
                  Relative(1e-10), "pooled se");
    }
    ExpectClose(p.r2, R(t + ".pooled.r2")[0], Relative(1e-10), "pooled R2");
    // LM tests and the analysis of variance of y.
    ExpectClose(p.lm, R(t + ".lm.bp")[0], Relative(1e-9), "LM");
    // The statistic is published twice, in the pooled record and as the scalar LMSTAT, and both
    // must hold the same value.
    ExpectClose(RegressHarness::Scalar("LMSTAT"), R(t + ".lm.bp")[0], Relative(1e-9), "LMSTAT");
    ExpectClose(p.lm_baltagi_li, R(t + ".lm.bl")[0], Relative(1e-9), "Baltagi-Li");
    EXPECT_TRUE(Has(recio::FormatLine(
        "('Baltagi-Li form of LM Statistic   =',F15.5,'  [= BP if balanced panel]')",
        {R(t + ".lm.bl")[0]})))
        << h_.Dump();
    ExpectClose(p.between_ss, R(t + ".anova.between")[0], Relative(1e-10), "between SS");
    ExpectClose(p.within_ss, R(t + ".anova.within")[0], Relative(1e-10), "within SS");
    // Degrees of freedom are whole numbers, so they are compared exactly.
    EXPECT_EQ(p.between_df, R(t + ".anova.between")[1]);
    EXPECT_EQ(p.within_df, R(t + ".anova.within")[1]);
    // Fixed effects.
    const Values b = RegressHarness::Matrix("B");
    const Values V = RegressHarness::Matrix("VARB");
    // The constant is absorbed by the group effects, which leaves two slopes and a 2 by 2
    // covariance, in contrast to the three coefficients of the pooled fit.
    ASSERT_EQ(b.size(), 2u);
    ASSERT_EQ(V.size(), 4u);
    for (std::size_t i = 0; i < 2; ++i) {
      ExpectClose(b[i], R(t + ".fe.b")[i], Relative(1e-9), "FE b");
      // These matrices count from 0: the diagonal of a 2 by 2 matrix is at 0 and 3, hence i * 3.
      ExpectClose(std::sqrt(V[i * 3]), R(t + ".fe.se")[i], Relative(1e-9), "FE se");
    }
    const Values alpha = RegressHarness::Matrix("ALPHAFE");
    const Values& effects = R(t + ".fe.effects");
    // The sizes must agree before the loop, which indexes the reference by the engine's length.
    // The reference length serves again below as the expected number of groups.
    ASSERT_EQ(alpha.size(), effects.size());
    for (std::size_t i = 0; i < alpha.size(); ++i)
      ExpectClose(alpha[i], effects[i], Relative(1e-9), "effect " + std::to_string(i + 1));
    const Values& st = R(t + ".fe.stats");  // e'e, R2, s2, s, LOGL
    ExpectClose(RegressHarness::Scalar("SUMSQDEV"), st[0], Relative(1e-10), "e'e");
    ExpectClose(RegressHarness::Scalar("RSQRD"), st[1], Relative(1e-10), "R2");
    ExpectClose(RegressHarness::Scalar("SSQRD"), st[2], Relative(1e-10), "s2");
    ExpectClose(RegressHarness::Scalar("LOGL"), st[4], Relative(1e-10), "LOGL");
    EXPECT_EQ(RegressHarness::Scalar("NGROUP"), static_cast<double>(effects.size()));
    // The group summary.
    const Values& sm = R(t + ".fe.summary");  // Var[a], rho %, y'My, within R2, between, a1, se
    // These figures are checked through the printed box: the reference value goes through the same
    // format and the resulting text must appear, so agreement is to the printed decimals, three
    // for rho and six for the within R squared.
    EXPECT_TRUE(
        Has(recio::FormatLine("('Rho =        Residual variation due to ai',F7.3,'%')", {sm[1]})))
        << h_.Dump();
    EXPECT_TRUE(
        Has(recio::FormatLine("('R squared based on within group variation',F9.6)", {sm[3]})));
    EXPECT_TRUE(Has(
        recio::FormatLine("('Constant term (group 1) [se] ',F9.4,' [',F9.4,']')", {sm[5], sm[6]})))
        << h_.Dump();
    // Both headings must be there: the pooled model is printed along with the fixed-effects one.
    EXPECT_TRUE(Has("LSDV         least squares with fixed effects ...."));
    EXPECT_TRUE(Has("OLS Without Group Dummy Variables"));
  }
}

// Grunfeld has 200 rows in blocks of 20, so a fixed size of 20 cuts the same ten groups as the
// firm variable does, and the slopes must match the ;Str=firm reference.
TEST_F(PanelRegressionTest, FixedGroupSizeGivesTheSameModel) {
  RegressHarness::LoadCsv("panel/grunfeld.csv");
  h_.Run("REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Pds=20$");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  const Values b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) ExpectClose(b[i], R("grunfeld.fe.b")[i], Relative(1e-9), "b");
  EXPECT_EQ(RegressHarness::Scalar("NPERIOD"), 20.0);
  EXPECT_EQ(Column("_GROUPTI", 1)[0], 20.0);
  // Row 200 is the last one, at index 199, and falls in group 200 / 20 = 10.
  EXPECT_EQ(Column("_STRATUM", 200)[199], 10.0);
}

// ;Means: the regression on the group means with White's covariance, in place of the other
// models (tests/oracle/panel/make_panel_means_oracle.R: plm's between model and lm on the
// group means with vcovHC for Grunfeld; lm with the weights N' T(i) / n for EmplUK).
TEST_F(PanelRegressionTest, GroupMeansRegressionAgreesWithR) {
  static const auto ref = ReadReference("tests/oracle/panel/panel_means_reference.txt");
  for (const PanelData& d : kData) {
    SCOPED_TRACE(d.tag);
    const std::string t = d.tag;
    RegressHarness::LoadCsv(d.csv);
    h_.bridge_.Clear();
    // With ;Means the matrices and scalars describe the regression on group means: B has three
    // entries here, constant included, where the fixed-effects model leaves two.
    h_.Run(std::string(d.command) + ";Str=firm;Means$");
    ASSERT_TRUE(Errors().empty()) << h_.Dump();
    // R: the constant first; here it is last.
    const Values b = RegressHarness::Matrix("B");
    const Values V = RegressHarness::Matrix("VARB");
    ASSERT_EQ(b.size(), 3u);
    ASSERT_EQ(V.size(), 9u);
    // Zero-based places of R's constant, first and second regressor. These index the published
    // matrices; the pooled record counts from 1 and needs {3, 1, 2} instead.
    const std::size_t at[3] = {2, 0, 1};
    std::vector<std::string> keys = {t + ".b"};
    // The plm key is optional: where the reference has it, the same estimates are held against a
    // second, independent source, and where it is absent the loop simply has one key less.
    if (ref.count(t + ".plm_b")) keys.push_back(t + ".plm_b");
    for (const std::string& key : keys)
      for (std::size_t i = 0; i < 3; ++i)
        ExpectClose(b[at[i]], ref.at(key)[i], Relative(1e-9), key);
    keys = {t + ".v"};
    if (ref.count(t + ".hc0")) keys.push_back(t + ".hc0");
    // Rows and columns are both permuted. R's element (0, 1), the constant with the first
    // regressor, is V[2 * 3 + 0] = V[6] here.
    for (const std::string& key : keys)
      for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
          ExpectClose(V[at[i] * 3 + at[j]], ref.at(key)[i * 3 + j], Relative(1e-8), key);
    const Values& st = ref.at(t + ".stats");  // e'e, R2, s, SY, N', df, LOGL
    ExpectClose(RegressHarness::Scalar("SUMSQDEV"), st[0], Relative(1e-10), "e'e");
    ExpectClose(RegressHarness::Scalar("RSQRD"), st[1], Relative(1e-10), "R2");
    ExpectClose(RegressHarness::Scalar("S"), st[2], Relative(1e-10), "s");
    ExpectClose(RegressHarness::Scalar("SY"), st[3], Relative(1e-10), "SY");
    EXPECT_EQ(RegressHarness::Scalar("NREG"), st[4]);
    EXPECT_EQ(RegressHarness::Scalar("DEGFRDM"), st[5]);
    ExpectClose(RegressHarness::Scalar("LOGL"), st[6], Relative(1e-10), "LOGL");
    // KREG is 2 although B holds three coefficients: the constant is not counted.
    EXPECT_EQ(RegressHarness::Scalar("KREG"), 2.0);
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
    // The t ratios take the groups' degrees of freedom, N' - K, not the rows': the P-value
    // column (characters 46-51) of each row against R's.
    auto label_of = [](const char* name) {
      // Builds the start of a coefficient row: the upper-case name right-aligned in eight
      // characters, then a bar, so value becomes three blanks, VALUE and the bar. Names may have
      // at most eight characters, since 8 - n.size() is unsigned and would wrap.
      std::string n = name;
      // The cast to unsigned char is needed because toupper is undefined for negative arguments
      // other than EOF.
      for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return std::string(8 - n.size(), ' ') + n + "|";
    };
    const std::string labels[3] = {"Constant|", label_of(d.x1), label_of(d.x2)};
    for (std::size_t i = 0; i < 3; ++i) {
      const std::string& label = labels[i];
      // Without this flag a row that was never printed would pass unnoticed, since the loop below
      // checks only the lines it finds.
      bool seen = false;
      for (const std::string& line : h_.Lines())
        if (line.rfind(label, 0) == 0 && line.size() >= 51) {
          // The value is read back from six printed characters, so it carries rounding: 5.1e-5 is
          // just over half a unit in the fourth decimal, which is what a value such as 0.1234 can
          // be off by. The length test before it keeps substr within the line.
          EXPECT_NEAR(std::stod(line.substr(45, 6)), ref.at(t + ".p")[i], 5.1e-5) << line;
          seen = true;
        }
      EXPECT_TRUE(seen) << label;
    }
    EXPECT_TRUE(Has("Group Means Regression")) << h_.Dump();
    EXPECT_TRUE(Has(recio::FormatLine("('WTS=NTi/Nobs Number of observs.   =',I15)",
                                      {static_cast<int>(st[4])})))
        << h_.Dump();
    EXPECT_TRUE(Has("LHS=YBAR(i.) Mean")) << h_.Dump();
    // No other model follows.
    EXPECT_FALSE(Has("OLS Without Group Dummy Variables")) << h_.Dump();
    // The bare word is searched for, which rules out every line that mentions LSDV and not just
    // the model's heading.
    EXPECT_FALSE(Has("LSDV")) << h_.Dump();
  }
}

// ;Means refuses what it cannot use (890), and needs more groups with data than parameters.
TEST_F(PanelRegressionTest, GroupMeansRegressionRefusals) {
  RegressHarness::LoadCsv("panel/grunfeld.csv");
  // The first two cases are refused because of how the command is written; the last is well formed
  // and fails on the data. It sends two commands in one text, SAMPLE first, so that the regression
  // sees the reduced sample.
  const struct {
    const char* command;
    const char* error;
  } cases[] = {
      {"REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Str=firm;Means;Random$",
       "Error    890: REGRESS;Means;Random is not available in this version."},
      {"REGRESS;Lhs=inv;Rhs=one;Panel;Str=firm;Means$",
       "Error    890: REGRESS;Means;Rhs=one is not available in this version."},
      // Three firms and three parameters.
      {"SAMPLE;1-60$\nREGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Str=firm;Means$",
       "Error    626: Insufficient degrees of freedom for means regr."},
  };
  for (const auto& c : cases) {
    h_.bridge_.Clear();
    h_.Run(c.command);
    const std::vector<std::string> e = Errors();
    ASSERT_FALSE(e.empty()) << c.command << "\n" << h_.Dump();
    EXPECT_EQ(e.front(), c.error) << c.command;
    // The refusal must come before any output of the model, so not even its title may appear.
    EXPECT_FALSE(Has("Group Means Regression")) << c.command;
  }
}

// The slopes and their standard errors do not change when all weights are multiplied by one
// factor, because the factor cancels between s2 and the inverse moment matrix. The weighted e'e
// does change with it, so the last check is the one that pins the scale.
TEST_F(PanelRegressionTest, WeightsAreScaledToTheCompleteObservations) {
  std::vector<std::string> names;
  std::vector<Values> cols;
  ReadCsvColumns(RegressHarness::Fixture("panel/grunfeld.csv"), names, cols);
  names.push_back("w");
  Values w;
  // The weight depends on the firm alone: 1.1 for firm 1 up to 2.0 for firm 10. Over 20 rows each
  // they add up to 20 * 15.5 = 310, so scaling them to 200 observations multiplies each by 200 /
  // 310, about 0.645.
  for (double f : cols[0]) w.push_back(1.0 + f / 10.0);
  cols.push_back(w);
  LoadColumns(names, cols);
  h_.Run("REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Str=firm;Wts=w$");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  EXPECT_TRUE(Has("* Weights are being rescaled to sum to the number  *"));
  const Values b = RegressHarness::Matrix("B");
  const Values V = RegressHarness::Matrix("VARB");
  ASSERT_EQ(b.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    ExpectClose(b[i], R("grunfeld.weighted.fe.b")[i], Relative(1e-9), "b");
    ExpectClose(std::sqrt(V[i * 3]), R("grunfeld.weighted.fe.se")[i], Relative(1e-9), "se");
  }
  ExpectClose(RegressHarness::Scalar("SUMSQDEV"), R("grunfeld.weighted.fe.ee")[0], Relative(1e-10),
              "e'e");
}

// ;Robust changes the covariance of both models in the run, so the pooled record and the
// fixed-effects matrix are each compared in full, off-diagonal elements included.
TEST_F(PanelRegressionTest, RobustCovarianceIsTheClusteredOneOfTheDummyRegression) {
  for (const PanelData& d : kData) {
    SCOPED_TRACE(d.tag);
    RegressHarness::LoadCsv(d.csv);
    h_.Run(std::string(d.command) + ";Str=firm;Robust$");
    ASSERT_TRUE(Errors().empty()) << h_.Dump();
    // The pooled regression's (R: intercept first; here the constant is last).
    const Values& pooled = R(std::string(d.tag) + ".pooled.robust_v");
    // Places from 1, for the pooled record: R's element (0, 1) is V[(3 - 1) * 3 + 1] = V[7].
    const std::size_t at[3] = {3, 1, 2};
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j)
        ExpectClose(LastPanelPooledResults().V[(at[i] - 1) * 3 + at[j]], pooled[i * 3 + j],
                    Relative(1e-10), "pooled V");
    const Values V = RegressHarness::Matrix("VARB");
    const Values& want = R(std::string(d.tag) + ".fe.robust_v");
    ASSERT_EQ(V.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) ExpectClose(V[i], want[i], Relative(1e-10), "V");
    EXPECT_TRUE(Has("Robust cluster corrected covariance matrix used"));
  }
}

// The listing exists only as text, so each expected row is built from R's effect and standard
// error, with their quotient as the t ratio, and searched for among the printed lines. The group
// number printed is i + 1.
TEST_F(PanelRegressionTest, ListedEffectsCarryTheirStandardErrors) {
  RegressHarness::LoadCsv("panel/grunfeld.csv");
  h_.Run("REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Str=firm;Output=2$");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  EXPECT_TRUE(Has("Estimated Fixed Effects"));
  const Values& a = R("grunfeld.fe.effects");
  const Values& se = R("grunfeld.fe.effects_se");
  for (std::size_t i = 0; i < a.size(); ++i)
    EXPECT_TRUE(Has(recio::FormatLine("(7X,I6,F18.5,F21.5,F14.5)",
                                      {static_cast<int>(i) + 1, a[i], se[i], a[i] / se[i]})))
        << i + 1 << "\n"
        << h_.Dump();
}

// A regressor that is constant within each firm has zero deviations from its firm means and cannot
// be told from the firm effects. The command must still succeed, leaving that variable out of the
// fit.
TEST_F(PanelRegressionTest, TimeInvariantRegressorIsReportedAndHeldAtZero) {
  std::vector<std::string> names;
  std::vector<Values> cols;
  ReadCsvColumns(RegressHarness::Fixture("panel/grunfeld.csv"), names, cols);
  names.push_back("size");
  Values size;
  // Firm 1 gets 4, firm 2 gets 7 and so on: the values differ between firms, so only the within
  // variation is missing.
  for (double f : cols[0]) size.push_back(3.0 * f + 1.0);  // constant within each firm
  cols.push_back(size);
  LoadColumns(names, cols);
  h_.Run("REGRESS;Lhs=inv;Rhs=one,value,capital,size;Panel;Str=firm$");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  EXPECT_TRUE(Has("These  1 variables have no within group variation.")) << h_.Dump();
  EXPECT_TRUE(Has("They are  not included in the fixed effects model."));
  const Values b = RegressHarness::Matrix("B");
  // The dropped variable keeps its place, so B stays aligned with the Rhs list. The other two
  // slopes equal those of the model without it.
  ASSERT_EQ(b.size(), 3u);
  for (std::size_t i = 0; i < 2; ++i) ExpectClose(b[i], R("grunfeld.fe.b")[i], Relative(1e-9), "b");
  // Compared exactly: the coefficient is set to zero, not estimated to be close to it.
  EXPECT_EQ(b[2], 0.0);
}

// The restriction makes the two slopes equal, and B must then hold the restricted estimates rather
// than the free ones; the reference gives both entries separately.
TEST_F(PanelRegressionTest, LinearRestrictionGivesTheRestrictedWithinFit) {
  RegressHarness::LoadCsv("panel/grunfeld.csv");
  h_.Run("REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Str=firm;Cls:value-capital=0$");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  const Values& c = R("grunfeld.fe.cls");  // b, b, F, R2, s
  // The denominator degrees of freedom are 200 rows less 10 firm effects less 2 slopes, 188. The
  // zero passed for P says that the probability must vanish at four decimals.
  EXPECT_TRUE(Has("Linearly Restricted Regression")) << h_.Dump();
  EXPECT_TRUE(Has(recio::FormatLine("('F[',I2,',',I6,'] for constraint =',F10.4,', P =',F6.4)",
                                    {1, 188, c[2], 0.0})))
      << h_.Dump();
  const Values b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 2u);
  ExpectClose(b[0], c[0], Relative(1e-9), "b value");
  ExpectClose(b[1], c[1], Relative(1e-9), "b capital");
}

// Output=5 silences the models' tables only together with ;Keep. The estimation still runs, which
// the kept column proves by matching R row by row.
TEST_F(PanelRegressionTest, FittedValuesOnlyModeKeepsTheFixedEffectsFit) {
  RegressHarness::LoadCsv("panel/grunfeld.csv");
  h_.bridge_.Clear();
  h_.Run("REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Str=firm;Output=5;Keep=yf$");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  EXPECT_TRUE(Has("Command requests fitted values only. Output is suppressed")) << h_.Dump();
  EXPECT_FALSE(Has("OLS Without Group Dummy Variables")) << h_.Dump();
  // Neither model's heading may appear in this mode.
  EXPECT_FALSE(Has("LSDV         least squares with fixed effects ...."));
  // yf = b'x + a(firm) with R's within slopes and effects.
  const Values& b = R("grunfeld.fe.b");
  const Values& a = R("grunfeld.fe.effects");
  const Values firm = Column("FIRM", 200), value = Column("VALUE", 200);
  const Values capital = Column("CAPITAL", 200), fit = Column("YF", 200);
  // Firms are numbered from 1 and the effects vector counts from 0, so a row of firm 3 takes a[2].
  for (std::size_t r = 0; r < 200; ++r) {
    const double want =
        b[0] * value[r] + b[1] * capital[r] + a[static_cast<std::size_t>(firm[r]) - 1];
    ExpectClose(fit[r], want, Relative(1e-9), "fit " + std::to_string(r + 1));
  }
  // ;Output=5 without ;Keep is the ordinary output.
  h_.bridge_.Clear();
  h_.Run("REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Str=firm;Output=5$");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  EXPECT_TRUE(Has("LSDV         least squares with fixed effects ...."));
}

// Calls LoadPanelGroupRows directly on the layout that the regression has just left behind, and
// compares its means, count and weight sum with sums taken from the file's columns. The command
// must therefore run first, and nothing may rebuild the layout in between.
TEST_F(PanelRegressionTest, GroupLoadsReadTheGroupsRowsThroughTheRowIndex) {
  // EmplUK is unbalanced; a weight and a missing regressor value show in the row walk.
  std::vector<std::string> names;
  std::vector<Values> cols;
  ReadCsvColumns(RegressHarness::Fixture("panel/emplUK.csv"), names, cols);
  names.push_back("w");
  Values w;
  // The weights run 1, 2, 3, 1, ... down the file, so they vary inside a firm and an unweighted
  // mean would not match.
  for (std::size_t r = 0; r < cols[0].size(); ++r) w.push_back(1.0 + static_cast<double>(r % 3));
  cols.push_back(w);
  LoadColumns(names, cols);
  const int wage = FindVariable(EngineName("WAGE"));
  // The cell is changed in the data area only; the local copy in cols keeps the old wage, which is
  // why the check below has to leave that row out by hand.
  StoreDataCell(3, wage - 1, MissingValueCode);  // firm 1's third row
  h_.Run("REGRESS;Lhs=emp;Rhs=one,wage,capital;Panel;Str=firm;Wts=w$");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  // Variable lists count from 1: entry 0 is a filler, and the 2 passed with the list is the number
  // of regressors.
  const int list[] = {0, wage, FindVariable(EngineName("CAPITAL"))};
  const int y = FindVariable(EngineName("EMP"));
  // Finds a column by comparing names in the engine's form, so the spelling in the file's header
  // need not match. An unknown name is a failure and gives an empty column.
  auto column = [&](const char* name) {
    for (std::size_t j = 0; j < names.size(); ++j)
      if (EngineName(names[j]).upper() == EngineName(name)) return cols[j];
    ADD_FAILURE() << name;
    return Values{};
  };
  const Values firm = column("FIRM"), emp = column("EMP"), wages = column("WAGE"),
               capital = column("CAPITAL");
  // Firm 1 has the incomplete row, firm 2 starts after it, and 140 is the last firm, so an error
  // in the start of a group's rows would show at one end or the other.
  for (int g : {1, 2, 140}) {
    SCOPED_TRACE(g);
    // The weighted means of the firm's complete rows, straight from the columns (the firms are
    // numbered 1, 2, ... in file order; firm 1 lost its third row's wage).
    double sw = 0, sy = 0, sx[3] = {};
    int rows = 0;
    for (std::size_t r = 0; r < firm.size(); ++r) {
      // The index r counts from 0, so r == 2 is row 3, the one whose wage was set to missing. Only
      // complete rows may enter the sums.
      if (static_cast<int>(firm[r]) != g || (g == 1 && r == 2)) continue;
      ++rows;
      sw += w[r];
      sy += w[r] * emp[r];
      sx[1] += w[r] * wages[r];
      sx[2] += w[r] * capital[r];
    }
    double read[3] = {};
    double ym = 0, ws = 0, ym2 = 0;
    int n = 0;
    // Walking through a group's rows moves the current observation; the routine must put it back,
    // since callers may be in the middle of their own pass over the data.
    const double before = CurrentObservation[2];
    LoadPanelGroupRows(LastPanelLayout(), g, ym, read, ws, ym2, list, 2, y, n);
    EXPECT_EQ(CurrentObservation[2], before);
    EXPECT_EQ(n, rows);
    EXPECT_GT(n, 0);
    ExpectClose(ym, sy / sw, Relative(1e-12), "y mean");
    // The two y means come back through separate arguments and must be identical for this call,
    // hence the exact comparison.
    EXPECT_EQ(ym2, ym);
    for (int k = 1; k <= 2; ++k) ExpectClose(read[k], sx[k] / sw, Relative(1e-12), "x mean");
    // The weights are scaled by the panel's weight scale.
    ExpectClose(ws, sw * LastPanelLayout().weight_scale, Relative(1e-12), "weight sum");
  }
  // Firm 1 lost its third row.
  double m[3] = {};
  double ym = 0, ws = 0, ym2 = 0;
  int n = 0;
  LoadPanelGroupRows(LastPanelLayout(), 1, ym, m, ws, ym2, list, 2, y, n);
  // Firm 1 has seven rows in the file and one of them is now incomplete.
  EXPECT_EQ(n, 6);
}

// Each covariance form is checked twice, on the fixed-effects model through VARB and on the pooled
// model through its own record. Only the covariance changes with the option, so the coefficients
// are not compared again.
TEST_F(PanelRegressionTest, WhiteAndNeweyWestCovariancesOfTheFixedEffectsModel) {
  // plm's vcovHC(method = "white1", type = "HC0") and R sandwiches of the within residuals
  // (tests/oracle/panel/make_panel_robust_oracle.R).
  static const auto ref = ReadReference("tests/oracle/panel/panel_robust_reference.txt");
  struct Case {
    const char* option;
    const char* key;
    const char* note;
  };
  // Lags=2 has to stay last: the check after the ;OLS loop looks for the Newey-West note in
  // whatever the final command printed.
  const Case cases[] = {
      {";Het", "het", "White/Hetero. corrected covariance matrix was used"},
      {";Het=G", "hetg", "Disturbance variances assumed equal within groups."},
      {";Lags=2", "nw2", "Used Newey-West robust VC estimator with   2 lags."},
  };
  for (const PanelData& d : kData) {
    RegressHarness::LoadCsv(d.csv);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(d.tag) + c.option);
      h_.bridge_.Clear();
      h_.Run(std::string(d.command) + ";Str=firm" + c.option + "$");
      ASSERT_TRUE(Errors().empty()) << h_.Dump();
      EXPECT_TRUE(Has(c.note)) << h_.Dump();
      const Values V = RegressHarness::Matrix("VARB");
      const Values& want = ref.at(std::string(d.tag) + "." + c.key);
      ASSERT_EQ(V.size(), 4u);
      for (std::size_t i = 0; i < 4; ++i) ExpectClose(V[i], want[i], Relative(1e-9), "V");
    }
    // ;OLS: the pooled regression alone, with the same covariances (R by hand; the constant
    // last here and in the reference).
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(d.tag) + ";OLS" + c.option);
      h_.bridge_.Clear();
      h_.Run(std::string(d.command) + ";Str=firm;OLS" + c.option + "$");
      ASSERT_TRUE(Errors().empty()) << h_.Dump();
      EXPECT_FALSE(Has("LSDV         least squares with fixed effects ...."));
      const Values& want = ref.at(std::string(d.tag) + ".ols." + c.key);
      ASSERT_EQ(want.size(), 9u);
      // Reference and record both have the constant last, so no reordering is needed, only the
      // shift by one because the record counts from 1.
      for (std::size_t i = 0; i < 9; ++i)
        ExpectClose(LastPanelPooledResults().V[i + 1], want[i], Relative(1e-9), "pooled V");
    }
    EXPECT_TRUE(Has("Newey-West autocorr. robust estimator with 2 lags.")) << h_.Dump();
  }
}

// With Rhs=one there are no slopes to fit, and the command splits the variation of y into a part
// between and a part within the groups. The table is checked as text, and the unrounded values
// through the scalars.
TEST_F(PanelRegressionTest, WithoutRegressorsTheVariationIsAnalysedByGroup) {
  // anova(lm(y ~ factor(firm))) and ave(y, firm) (tests/oracle/panel/make_panel_robust_oracle.R).
  static const auto ref = ReadReference("tests/oracle/panel/panel_robust_reference.txt");
  // Each case binds a reference to an element of kData, which lives for the whole program, so the
  // references cannot dangle.
  const struct {
    const PanelData& d;
    const char* y;
    int rows;
  } cases[] = {{kData[0], "inv", 200}, {kData[1], "emp", 1031}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.d.tag);
    RegressHarness::LoadCsv(c.d.csv);
    h_.bridge_.Clear();
    h_.Run(std::string("REGRESS;Lhs=") + c.y + ";Rhs=one;Panel;Str=firm$");
    ASSERT_TRUE(Errors().empty()) << h_.Dump();
    // between SS, df, MS, within SS, df, MS, F, P, residual s.d., R2
    const Values& a = ref.at(std::string(c.d.tag) + ".anova");
    const char* row = "(A14,4X,A7,D17.10,I12,1X,D16.10,2X)";
    // The two sums of squares add up to the total, so the printed shares are 100 * a[0] / total
    // and 100 * a[3] / total. The inner FormatLine turns each into seven characters of text, which
    // the A7 field of the row then takes.
    const double total = a[0] + a[3];
    EXPECT_TRUE(Has(recio::FormatLine(
        row, {"Between Groups", recio::FormatLine("(F7.3)", {100.0 * a[0] / total}), a[0],
              static_cast<int>(a[1]), a[2]})))
        << h_.Dump();
    EXPECT_TRUE(Has(recio::FormatLine(
        row, {"Within  Groups", recio::FormatLine("(F7.3)", {100.0 * a[3] / total}), a[3],
              static_cast<int>(a[4]), a[5]})));
    EXPECT_TRUE(Has(recio::FormatLine("(A9,11X,F22.10,5X,A7,3X,F14.5,2X)",
                                      {"F ratio  ", a[6], "P value", a[7]})))
        << h_.Dump();
    // The scalar has another meaning in this branch: it holds the between sum of squares, not the
    // residual one that the regressions store there.
    ExpectClose(RegressHarness::Scalar("SUMSQDEV"), a[0], Relative(1e-10), "between SS");
    ExpectClose(RegressHarness::Scalar("SSQRD"), a[5], Relative(1e-10), "within MS");
    ExpectClose(RegressHarness::Scalar("S"), a[8], Relative(1e-10), "residual s.d.");
    ExpectClose(RegressHarness::Scalar("RSQRD"), a[9], Relative(1e-10), "between share");
    // GRPMEANS has one entry per observation, the mean of that row's group, so it repeats within a
    // group and has as many entries as there are rows.
    const Values means = Column("GRPMEANS", c.rows);
    const Values& want = ref.at(std::string(c.d.tag) + ".grpmeans");
    ASSERT_EQ(means.size(), want.size());
    for (std::size_t r = 0; r < want.size(); ++r)
      ExpectClose(means[r], want[r], Relative(1e-12), "group mean " + std::to_string(r + 1));
  }
}

// DSTAT prints the same split as a short table without the full analysis-of-variance heading. The
// standard deviations in it are the square roots of the mean squares, a[2] between and a[5]
// within, and the extremes in the Between row are those of the group means.
TEST_F(PanelRegressionTest, DstatPanelPrintsTheShortVariationTable) {
  static const auto ref = ReadReference("tests/oracle/panel/panel_robust_reference.txt");
  RegressHarness::LoadCsv("panel/grunfeld.csv");
  h_.Run("DSTAT;Rhs=inv;Panel;Str=firm$");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  const Values& a = ref.at("grunfeld.anova");  // between SS, df, MS, within SS, df, MS ..
  const Values& m = ref.at("grunfeld.grpmeans");
  // The between share in percent; the within row gets the rest, so the two add up to 100.
  const double share = 100.0 * a[0] / (a[0] + a[3]);
  const char* row = "(A17,F11.5,F9.2,F13.5,F13.5)";
  EXPECT_TRUE(Has(recio::FormatLine(
      row, {"Between (means)  ", std::sqrt(a[2]), share, *std::min_element(m.begin(), m.end()),
            *std::max_element(m.begin(), m.end())})))
      << h_.Dump();
  EXPECT_TRUE(Has(recio::FormatLine(row, {"Within groups    ", std::sqrt(a[5]), 100.0 - share})));
  EXPECT_TRUE(Has("Avg.Group    T =    20.0  Min =  20  Max =  20"));
  EXPECT_FALSE(Has("Analysis of Variance for"));
  // A variable without variation within the groups: Between and Total rows only.
  LoadColumns({"ID", "Y"}, {{1, 1, 2, 2}, {1, 1, 3, 3}});
  h_.bridge_.Clear();
  h_.Run("DSTAT;Rhs=y;Panel;Str=id$");
  EXPECT_TRUE(Has("Y       | There is no within group variation in this variable")) << h_.Dump();
  // The groups (1, 1) and (3, 3) have means 1 and 3: the row shows their average 2, the minimum 1
  // and the maximum 3.
  EXPECT_TRUE(Has(recio::FormatLine("(A7,' |',1X,F10.4,2X,F10.4,4X,F8.2,4X,F8.2)",
                                    {"Between", 2.0, 0.0, 1.0, 3.0})))
      << h_.Dump();
}

// The F ratio needs variation both between and within the groups, and each case removes one of
// them. Both are refused under the same error number, so the text has to be compared as well.
TEST_F(PanelRegressionTest, AnalysisOfVarianceRefusals) {
  struct Case {
    const char* what;
    Values id, y;
    const char* error;
  };
  // In the first case both groups average 1.5, so nothing varies between them. In the second y is
  // 1, 1 and 2, 2, so each group is constant and the within sum of squares is zero.
  const Case cases[] = {
      {"equal group means",
       {1, 1, 2, 2},
       {1, 2, 2, 1},
       "Error    792: No between groups variation. Cannot do ANOVA"},
      {"no variation within",
       {1, 1, 2, 2},
       {1, 1, 2, 2},
       "Error    792: There is no within group variation in Y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadColumns({"ID", "Y"}, {c.id, c.y});
    h_.bridge_.Clear();
    h_.Run("REGRESS;Lhs=y;Rhs=one;Panel;Str=id;Non$");
    const std::vector<std::string> e = Errors();
    ASSERT_FALSE(e.empty()) << h_.Dump();
    EXPECT_EQ(e.front(), c.error) << h_.Dump();
  }
}

// ;Keep and ;Res of the least-squares panel models against lm's fitted values and residuals
// (tests/oracle/panel/make_panel_fit_oracle.R): one-way fixed effects b'x + a(i), the two-way
// least-squares fit (EmplUK unbalanced in the dummy form, 110 periods doubly demeaned) and the
// pooled regression of ;OLS;Het. A row with a missing regressor gets missing values.
TEST_F(PanelRegressionTest, KeptFitsOfTheLeastSquaresModelsAgreeWithLm) {
  // The keys end in .fit and .res, with one value per row of the file, so the row counts in the
  // table below must equal the reference lengths.
  static const auto ref = ReadReference("tests/oracle/panel/panel_fit_reference.txt");
  const struct {
    const char* tag;
    const char* csv;
    const char* command;
    int rows;
  } cases[] = {
      {"grunfeld.fe", "panel/grunfeld.csv", "REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Str=firm",
       200},
      {"grunfeld.pooled", "panel/grunfeld.csv",
       "REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Str=firm;OLS;Het", 200},
      {"empluk.twoway", "panel/emplUK.csv",
       "REGRESS;Lhs=emp;Rhs=one,wage,capital;Panel;Str=firm;Period=year", 1031},
      {"produc.twoway", "panel/produc.csv",
       "REGRESS;Lhs=lgsp;Rhs=one,lpcap,lpc,lemp,unemp;Panel;Str=state;Period=year", 816},
      {"periods110.twoway", "panel/periods110.csv",
       "REGRESS;Lhs=y;Rhs=one,x1,x2;Panel;Str=id;Period=t", 440},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const std::string t = c.tag;
    RegressHarness::LoadCsv(c.csv);
    h_.bridge_.Clear();
    h_.Run(std::string(c.command) + ";Keep=refit;Res=reres$");
    ASSERT_TRUE(Errors().empty()) << h_.Dump();
    const Values fit = Column("REFIT", c.rows), res = Column("RERES", c.rows);
    const Values& rf = ref.at(t + ".fit");
    const Values& rr = ref.at(t + ".res");
    ASSERT_EQ(rf.size(), fit.size());
    // The tolerance is taken from the largest fitted value. Residuals can lie close to zero, where
    // a tolerance relative to each value would demand more digits than y - fit can keep.
    double scale = 0.0;
    for (double v : rf) scale = std::max(scale, std::fabs(v));
    for (std::size_t i = 0; i < fit.size(); ++i) {
      EXPECT_NEAR(fit[i], rf[i], 1e-9 * scale) << "fit " << i;
      EXPECT_NEAR(res[i], rr[i], 1e-9 * scale) << "residual " << i;
    }
  }
  // A missing regressor: that row's fit and residual are missing, the others unchanged.
  RegressHarness::LoadCsv("panel/grunfeld.csv");
  // Row 3 loses its regressor value, so neither its fit nor its residual can be formed.
  StoreDataCell(3, FindVariable(EngineName("VALUE")) - 1, MissingValueCode);
  h_.bridge_.Clear();
  h_.Run("REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Str=firm;Res=reres;List$");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  // Column counts from 0, so index 2 is row 3. The missing code is compared exactly because it is
  // stored, not computed.
  EXPECT_EQ(Column("RERES", 3)[2], MissingValueCode);
  EXPECT_TRUE(Has("Predicted Values")) << h_.Dump();
  EXPECT_TRUE(Has("  a(I)    a(I) - a(1)")) << h_.Dump();
}

// plm's Hausman-Taylor estimates on the wages panel (tests/oracle/panel/make_panel_ht_oracle.R).
const Values& HausmanTaylorRef(const std::string& key) {
  // The file is read once, on the first call. A key that is not there makes at() throw, which ends
  // the running test instead of continuing with an empty vector.
  static const auto ref = ReadReference("tests/oracle/panel/panel_ht_reference.txt");
  return ref.at(key);
}

// Hausman-Taylor on the wages panel at plm's variance components, with options more.
void RunHausmanTaylorOnWages(RegressHarness& h, const std::string& more) {
  RegressHarness::LoadCsv("panel/wages.csv");
  const Values& c = HausmanTaylorRef("ht.components");
  // Seventeen significant digits are enough to bring a double back unchanged from text, so the
  // engine works at the reference's components and not at rounded ones.
  const std::string components = recio::FormatLine("(G24.17,',',G24.17)", {c[0], c[1]});
  // The four counts cut the Rhs list in order: occ to ind (4), exp to union (5, time varying and
  // correlated with the effect), fem, blk and one (3, time invariant), and ed (1). They add up to
  // the 13 regressors. Moving a variable in the list moves it to another class, and one must stay
  // in the third.
  h.Run(
      "REGRESS;Lhs=lwage;Rhs=occ,south,smsa,ind,exp,exp2,wks,ms,union,fem,blk,one,ed;Panel;"
      "Str=id;H&T=4,5,3,1," +
      components + more + "$");
}

// Hausman-Taylor keeps x'b over its regressors, Constant among them, at plm's coefficients.
TEST(PanelHausmanTaylorTest, KeptFitIsXbAtTheEstimates) {
  // This panel has 4,165 rows, too many for the fixture's harness, so these tests make a larger
  // one of their own.
  RegressHarness h(900 * 4200);
  RunHausmanTaylorOnWages(h, ";Keep=refit;Res=reres");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const Values& b = HausmanTaylorRef("ht.b");
  // The names follow the order of ht.b, which is the Rhs order. The null entry stands for the
  // constant, twelfth of thirteen, which is not a data column and is replaced by ones in the loop
  // below.
  const char* const names[] = {"OCC", "SOUTH", "SMSA", "IND", "EXP",   "EXP2", "WKS",
                               "MS",  "UNION", "FEM",  "BLK", nullptr, "ED"};
  const int rows = 4165;
  // The expected fit is built up one regressor at a time from zero. The constant enters as a
  // regressor, so there is no separate starting value.
  Values want(rows, 0.0);
  for (std::size_t k = 0; k < b.size(); ++k) {
    const Values x = names[k] ? Column(names[k], rows) : Values(rows, 1.0);
    for (int r = 0; r < rows; ++r) want[r] += b[k] * x[r];
  }
  const Values fit = Column("REFIT", rows), res = Column("RERES", rows), y = Column("LWAGE", rows);
  for (int r = 0; r < rows; ++r) {
    // An absolute tolerance serves both, since fit and residual are in the units of the same y.
    EXPECT_NEAR(fit[r], want[r], 1e-8) << r;
    EXPECT_NEAR(res[r], y[r] - want[r], 1e-8) << r;
  }
}

// Two forms of the same estimator are run, and both must agree with plm. The printed title
// confirms that the period variable was taken up and that the one-way model was not fitted
// instead.
TEST_F(PanelRegressionTest, TwoWayFixedEffectsAgreeWithPlm) {
  // plm(effect = "twoways", model = "within") (tests/oracle/panel/make_panel_twoway_oracle.R):
  // Produc takes the dummy form (4 + 16 columns), 110 periods the doubly demeaned one.
  static const auto ref = ReadReference("tests/oracle/panel/panel_twoway_reference.txt");
  const struct {
    const char* tag;
    const char* csv;
    const char* command;
    int periods;
  } cases[] = {
      {"produc", "panel/produc.csv",
       "REGRESS;Lhs=lgsp;Rhs=one,lpcap,lpc,lemp,unemp;Panel;Str=state;Period=year$", 17},
      // ;Time= names the period variable as well.
      {"produc", "panel/produc.csv",
       "REGRESS;Lhs=lgsp;Rhs=one,lpcap,lpc,lemp,unemp;Panel;Str=state;Time=year$", 17},
      {"p110", "panel/periods110.csv", "REGRESS;Lhs=y;Rhs=one,x1,x2;Panel;Str=id;Period=t$", 110},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    RegressHarness::LoadCsv(c.csv);
    h_.bridge_.Clear();
    h_.Run(c.command);
    ASSERT_TRUE(Errors().empty()) << h_.Dump();
    EXPECT_TRUE(Has("Least Squares with Group and Period Effects")) << h_.Dump();
    const Values& b = ref.at(std::string(c.tag) + ".b");
    const Values& se = ref.at(std::string(c.tag) + ".se");
    const std::size_t K = b.size();
    const Values B = RegressHarness::Matrix("B");
    const Values V = RegressHarness::Matrix("VARB");
    // B has one entry more than the reference. The extra constant is not compared; it only changes
    // the row length of V.
    ASSERT_EQ(B.size(), K + 1);  // the overall constant last
    for (std::size_t i = 0; i < K; ++i) {
      ExpectClose(B[i], b[i], Relative(1e-9), "b");
      // With the constant included V has K + 1 columns, so for the four Produc slopes the diagonal
      // elements used are 0, 6, 12 and 18.
      ExpectClose(std::sqrt(V[i * (K + 1) + i]), se[i], Relative(1e-9), "se");
    }
    ExpectClose(RegressHarness::Scalar("SUMSQDEV"), ref.at(std::string(c.tag) + ".ee")[0],
                Relative(1e-9), "e'e");
    // Read from the layout the command left, this shows that the periods were recognised as such:
    // 17 years for Produc and 110 for the other file.
    EXPECT_EQ(LastPanelLayout().period_count, c.periods);
  }
}

TEST(PanelHausmanTaylorTest, AgreesWithPlmOnWages) {
  // plm(random.method = "ht", inst.method = "baltagi") at its ercomp() components
  // (tests/oracle/panel/make_panel_ht_oracle.R).
  RegressHarness h(900 * 4200);
  // No options are added, so B and VARB are judged by themselves; the kept columns have their own
  // test.
  RunHausmanTaylorOnWages(h, "");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Estimated using Hausman and Taylor IV estimator")) << h.Dump();
  EXPECT_TRUE(h.Has("X2 = time varying variables assumed correlated with u(i)"));
  const Values B = RegressHarness::Matrix("B");
  const Values V = RegressHarness::Matrix("VARB");
  const Values& b = HausmanTaylorRef("ht.b");
  const Values& se = HausmanTaylorRef("ht.se");
  ASSERT_EQ(B.size(), b.size());
  for (std::size_t i = 0; i < b.size(); ++i) {
    // The bound is 1e-8 in absolute terms for coefficients below 1 in size and relative for larger
    // ones, so that an estimate near zero is not held to an impossible number of digits.
    EXPECT_NEAR(B[i], b[i], 1e-8 * std::max(1.0, std::fabs(b[i]))) << i;
    EXPECT_NEAR(std::sqrt(V[i * b.size() + i]), se[i], 1e-8 * se[i]) << i;
  }
  // A slot below 2 means that no such variable exists.
  EXPECT_LT(FindVariable(EngineName("CONSTANT")), 2);  // made for the command only
}

// The first case gives all three components and so tests the FGLS step alone; the second gives
// none and tests their estimation too. If only the second fails, look at the components.
TEST_F(PanelRegressionTest, TwoWayRandomEffectsAgreeWithR) {
  // tests/oracle/panel/make_panel_twoway_oracle.R: at plm's Swamy-Arora components plm's own
  // coefficients; with the estimated components an R FGLS with theta1, theta2, theta3.
  static const auto ref = ReadReference("tests/oracle/panel/panel_twoway_reference.txt");
  RegressHarness::LoadCsv("panel/produc.csv");
  const std::string model =
      "REGRESS;Lhs=lgsp;Rhs=one,lpcap,lpc,lemp,unemp;Panel;Str=state;Period=year;Random";
  const Values& given = ref.at("produc.re.given");
  struct Case {
    std::string option;
    const char* b;
    const char* components;
    const char* se;
  };
  // In the first case the components read back must be the ones passed in, which is why one
  // reference key serves as input and as expectation. Its null se means that standard errors are
  // not compared there.
  const Case cases[] = {
      {";Var=" +
           recio::FormatLine("(G24.17,',',G24.17,',',G24.17)", {given[0], given[1], given[2]}),
       "produc.re.given.b", "produc.re.given", nullptr},
      {"", "produc.re.b", "produc.re.components", "produc.re.se"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.b);
    h_.bridge_.Clear();
    h_.Run(model + c.option + "$");
    ASSERT_TRUE(Errors().empty()) << h_.Dump();
    EXPECT_TRUE(Has("Random Effects Model: v(i,t) = e(i,t)+u(i)+w(t)")) << h_.Dump();
    const Values B = RegressHarness::Matrix("B");
    const Values V = RegressHarness::Matrix("VARB");
    const Values& b = ref.at(c.b);
    ASSERT_EQ(B.size(), b.size());
    for (std::size_t i = 0; i < b.size(); ++i) ExpectClose(B[i], b[i], Relative(1e-8), "b");
    const Values& v = ref.at(c.components);
    ExpectClose(RegressHarness::Scalar("S2E"), v[0], Relative(1e-9), "Var[e]");
    ExpectClose(RegressHarness::Scalar("S2U"), v[1], Relative(1e-9), "Var[u]");
    // Var[w] belongs to the period effect and has a scalar of its own, next to the two shared with
    // the one-way model.
    ExpectClose(RegressHarness::Scalar("SSQRDW"), v[2], Relative(1e-9), "Var[w]");
    if (c.se != nullptr)
      for (std::size_t i = 0; i < b.size(); ++i)
        ExpectClose(std::sqrt(V[i * b.size() + i]), ref.at(c.se)[i], Relative(1e-8), "se");
  }
}

// Each case is estimated from the default start and then run again from R's estimates with no
// iterations. The second run shows that ;Start= is read in the order in which B is written and
// that R's point is a stationary point of this likelihood.
TEST_F(PanelRegressionTest, RandomEffectsByMaximumLikelihoodAgreeWithLme) {
  // nlme's lme(inv ~ value + capital, random = ~1 | firm, method = "ML") and lme(inv ~ 1, ...)
  // (tests/oracle/panel/make_panel_mle_oracle.R); without regressors the analysis of variance
  // comes first.
  static const auto ref = ReadReference("tests/oracle/panel/panel_mle_reference.txt");
  const struct {
    const char* tag;
    const char* rhs;
    std::size_t p;  // coefficients, the constant last
  } cases[] = {{"mle", "one,value,capital", 3}, {"mle0", "one", 1}};
  RegressHarness::LoadCsv("panel/grunfeld.csv");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const std::string t = c.tag;
    h_.bridge_.Clear();
    h_.Run(std::string("REGRESS;Lhs=inv;Rhs=") + c.rhs + ";Panel;Str=firm;Random;MLE$");
    ASSERT_TRUE(Errors().empty()) << h_.Dump();
    EXPECT_TRUE(Has("Random Effects Linear Regression Model")) << h_.Dump();
    // The comparison works both ways: the analysis of variance must appear for Rhs=one and must
    // not appear when there are regressors.
    EXPECT_EQ(Has("Analysis of Variance for"), c.p == 1);
    const Values B = RegressHarness::Matrix("B");
    const Values V = RegressHarness::Matrix("VARB");
    // With three coefficients B has five entries and V is 5 by 5, so the row length below is n and
    // not p.
    const std::size_t n = c.p + 2;  // and 1/s2e, s2u/s2e
    ASSERT_EQ(B.size(), n);
    const Values& b = ref.at(t + ".b");
    for (std::size_t i = 0; i < c.p; ++i) {
      ExpectClose(B[i], b[i], Relative(1e-5), "b");
      // The inverse of the full Hessian, close to lme's (X'V^-1 X)^-1.
      ExpectClose(std::sqrt(V[i * n + i]), ref.at(t + ".se")[i], Relative(1e-2), "se");
    }
    const Values& comp = ref.at(t + ".components");
    ExpectClose(RegressHarness::Scalar("S2E"), comp[0], Relative(1e-5), "Var[e]");
    ExpectClose(RegressHarness::Scalar("S2U"), comp[1], Relative(1e-5), "Var[u]");
    // The last two parameters are not the variances themselves. With s2e = 4 and s2u = 2, for
    // example, B would end in 0.25 and 0.5.
    ExpectClose(1.0 / B[c.p], comp[0], Relative(1e-5), "1/s2e");
    ExpectClose(B[c.p + 1], comp[1] / comp[0], Relative(1e-5), "s2u/s2e");
    ExpectClose(RegressHarness::Scalar("LOGL"), ref.at(t + ".logl")[0], Relative(1e-7), "logL");
    // ;Start= at lme's estimates with no iterations: the LM statistic of the start values is
    // this model's (near 0 there), not the pooled regression's test.
    std::string start =
        std::string("REGRESS;Lhs=inv;Rhs=") + c.rhs + ";Panel;Str=firm;Random;MLE;Maxit=0;Start=";
    Values given(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(c.p));
    // The start list must follow B's layout: coefficients, then 1/s2e, then s2u/s2e.
    given.push_back(1.0 / comp[0]);
    given.push_back(comp[1] / comp[0]);
    for (std::size_t i = 0; i < given.size(); ++i)
      start += (i == 0 ? "" : ",") + recio::FormatLine("(G24.17)", {given[i]});
    h_.bridge_.Clear();
    h_.Run(start + "$");
    ASSERT_TRUE(Errors().empty()) << h_.Dump();
    // Exact equality is possible because no iteration moves the values and seventeen digits carry
    // each of them through the command text unchanged.
    EXPECT_EQ(RegressHarness::Matrix("B"), given);
    EXPECT_TRUE(Has("LM Stat. at start values")) << h_.Dump();
    // The LM statistic is built from the gradient, which vanishes at the maximum, so at R's
    // estimates it may differ from zero only by rounding.
    EXPECT_LT(RegressHarness::Scalar("LMSTAT"), 1e-6);
  }
}

// Small panels: y varies within every group, x too.
void LoadSmall(const Values& id, const std::vector<std::string>& extra = {},
               const std::vector<Values>& extra_cols = {}) {
  // The length of id sets the number of rows, and extra columns must have the same length. The
  // variables are stored as ID, Y, X, W and then the extras, and so take slots 2 to 5 and 6
  // onwards; a test below relies on these slots.
  const std::size_t n = id.size();
  Values y, x, w(n, 1.0);
  for (std::size_t i = 0; i < n; ++i) {
    // The remainder makes y jump and the half step adds a trend: the first values are 0, 2.5, 5,
    // 2.5, 5, 2.5. The values for x start 0, 3.1, 2.4, 1.9, so the two are not proportional.
    y.push_back(static_cast<double>((i * 7) % 5) + 0.5 * static_cast<double>(i));
    x.push_back(static_cast<double>((i * 3) % 4) + 0.1 * static_cast<double>(i * i));
  }
  std::vector<std::string> names = {"ID", "Y", "X", "W"};
  std::vector<Values> cols = {id, y, x, w};
  names.insert(names.end(), extra.begin(), extra.end());
  cols.insert(cols.end(), extra_cols.begin(), extra_cols.end());
  LoadColumns(names, cols);
}

// By default a group is an unbroken run of one id, so ids 1, 1, 2, 2, 1, 1 make three groups and
// the last run becomes group 3. With ;Non the two runs of id 1 join into one group of four.
TEST_F(PanelRegressionTest, ContiguousRunsAndNoncontiguousIdsGroupApart) {
  LoadSmall({1, 1, 2, 2, 1, 1});
  h_.Run("REGRESS;Lhs=y;Rhs=one,x;Panel;Str=id$");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  EXPECT_EQ(Column("_STRATUM", 6), (Values{1, 1, 2, 2, 3, 3}));
  EXPECT_EQ(RegressHarness::Scalar("NGROUP"), 3.0);
  h_.Run("REGRESS;Lhs=y;Rhs=one,x;Panel;Str=id;Non$");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  EXPECT_EQ(Column("_STRATUM", 6), (Values{1, 1, 2, 2, 1, 1}));
  EXPECT_EQ(Column("_GROUPTI", 6), (Values{4, 4, 2, 2, 4, 4}));
  EXPECT_EQ(RegressHarness::Scalar("NGROUP"), 2.0);
  // One observation per run: the ids are grouped wherever they stand.
  LoadSmall({1, 2, 3, 1, 2, 3, 1, 2, 3});
  // Here each run has length 1, which would leave nine groups of a single row. The ids are then
  // matched across the sample without ;Non being given, which yields three groups of three.
  h_.Run("REGRESS;Lhs=y;Rhs=one,x;Panel;Str=id$");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  EXPECT_EQ(Column("_STRATUM", 9), (Values{1, 2, 3, 1, 2, 3, 1, 2, 3}));
}

TEST_F(PanelRegressionTest, ReorderTurnsPeriodOrderIntoIndividualOrder) {
  // Three individuals, two periods, stored by period.
  LoadSmall({1, 2, 3, 1, 2, 3});
  const Values y = Column("Y", 6);
  // No id variable is named: six rows and ;Pds=2 imply three individuals, and the old order is
  // individuals 1 to 3 in the first period, then the same in the second.
  h_.Run("REGRESS;Lhs=y;Rhs=one,x;Panel;Pds=2;Reo$");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  EXPECT_EQ(Column("ID", 6), (Values{1, 1, 2, 2, 3, 3}));
  // Individual i (from 0) in period t moves from row t * 3 + i to row i * 2 + t. Individual 1, for
  // example, had rows 1 and 4 and now has rows 2 and 3.
  EXPECT_EQ(Column("Y", 6), (Values{y[0], y[3], y[1], y[4], y[2], y[5]}));
  EXPECT_TRUE(Has("= The entire data set has been reordered so that ="));
}

// A group's size is read on its first row, and the next group starts that many rows further on: 2
// at row 1, 3 at row 3 and 1 at row 6. The other rows hold the missing code to show that they are
// not needed.
TEST_F(PanelRegressionTest, CountVariableGivesEachGroupItsSize) {
  LoadSmall({1, 1, 2, 2, 2, 3}, {"TI"}, {{2, -999, 3, -999, -999, 1}});
  h_.Run("REGRESS;Lhs=y;Rhs=one,x;Panel;Pds=ti$");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  EXPECT_EQ(Column("_STRATUM", 6), (Values{1, 1, 2, 2, 2, 3}));
  EXPECT_EQ(RegressHarness::Scalar("NPERIOD"), 2.0);
  // Sizes that run past the sample.
  LoadSmall({1, 1, 2, 2, 2, 3}, {"TI"}, {{2, -999, 3, -999, -999, 2}});
  h_.bridge_.Clear();
  // The sizes now add up to 2 + 3 + 2 = 7 for six rows, so the last group would run past the end.
  h_.Run("REGRESS;Lhs=y;Rhs=one,x;Panel;Pds=ti$");
  const std::vector<std::string> e = Errors();
  ASSERT_FALSE(e.empty()) << h_.Dump();
  EXPECT_EQ(e.front().substr(0, 12), "Error    352");
}

// The data already contain columns with the names the command uses. The two indicators must be
// refilled where they stand, while a user's own CONSTANT must come through the command with its
// values intact.
TEST_F(PanelRegressionTest, ExistingIndicatorsAreReusedAndConstantSurvives) {
  LoadSmall({1, 1, 2, 2, 3, 3}, {"CONSTANT", "_STRATUM", "_GROUPTI"},
            {Values(6, 7.0), Values(6, 0.0), Values(6, 0.0)});
  const int variables = DataAreaShape.VariableCount;
  h_.Run("REGRESS;Lhs=y;Rhs=one,x;Panel;Str=id$");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  // The command's own columns (the model sample and the log densities) come after them.
  EXPECT_EQ(FindVariable(EngineName("_STRATUM")), 7);
  EXPECT_EQ(FindVariable(EngineName("_GROUPTI")), 8);
  EXPECT_GE(DataAreaShape.VariableCount, variables);
  EXPECT_EQ(Column("CONSTANT", 6), Values(6, 7.0));
  EXPECT_EQ(Column("_STRATUM", 6), (Values{1, 1, 2, 2, 3, 3}));
}

// Each case must stop with its own message as the first error. The whole line is compared,
// including the numbers filled into it.
TEST_F(PanelRegressionTest, SetUpErrors) {
  struct Case {
    const char* what;
    Values id;
    const char* command;
    const char* error;
  };
  Values twenty_three(23);
  // Integer division gives four groups of five and a last one of three. As 23 is not a multiple of
  // 5, a fixed size of 5 cannot fit.
  for (std::size_t i = 0; i < 23; ++i) twenty_three[i] = static_cast<double>(i / 5 + 1);
  const Case cases[] = {
      {"unbalanced", twenty_three, "REGRESS;Lhs=y;Rhs=one,x;Panel;Pds=5$",
       "Error    603: PDS=     5 NOBS=       23. Panel is not balanced."},
      {"one group",
       {1, 1, 1, 1},
       "REGRESS;Lhs=y;Rhs=one,x;Panel;Str=id$",
       "Error     31: Panel model.You have only one group.Check STR/PER variable."},
      {"zero weight",
       {1, 1, 2, 2, 3, 3},
       "REGRESS;Lhs=y;Rhs=one,x;Panel;Str=id;Wts=w0$",
       "Error    608: Obs.     3 has useable Y and X() but a bad weight."},
      {"random effects by maximum likelihood on two-way panels",
       {1, 1, 2, 2, 3, 3},
       "REGRESS;Lhs=y;Rhs=one,x;Panel;Str=id;Random;MLE;Period=w$",
       "Error    890: REGRESS;Random;MLE;Period is not available in this version."},
      {"missing id, noncontiguous",
       {1, -999, 2, 2, 1, 1},
       "REGRESS;Lhs=y;Rhs=one,x;Panel;Str=id;Non$",
       "Error    605: ;STR variable has missing values. Cannot continue."},
      {"start values without maximum likelihood",
       {1, 1, 2, 2, 3, 3},
       "REGRESS;Lhs=y;Rhs=one,x;Panel;Str=id;Random;Start=1,1$",
       "Error    890: REGRESS;Start is only available with ;Random;MLE."},
      {"heteroscedasticity without maximum likelihood",
       {1, 1, 2, 2, 3, 3},
       "REGRESS;Lhs=y;Rhs=one,x;Panel;Str=id;Random;Hf1=w0$",
       "Error    890: REGRESS;Hf1 is only available with ;Random;MLE."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Values w0(c.id.size(), 1.0);
    // Only row 3 gets a zero weight, which is the observation the weight error has to name. The
    // column is loaded for all the cases, so each id list needs at least three entries.
    w0[2] = 0.0;
    LoadSmall(c.id, {"W0"}, {w0});
    h_.bridge_.Clear();
    h_.Run(c.command);
    const std::vector<std::string> e = Errors();
    ASSERT_FALSE(e.empty()) << h_.Dump();
    EXPECT_EQ(e.front(), c.error) << h_.Dump();
  }
}

TEST_F(PanelRegressionTest, PanelWithoutStrOrPdsIsRefused) {
  LoadSmall({1, 1, 2, 2, 3, 3});
  // The group variable set here does not stand in for the command's own option: a bare ;Panel must
  // still be refused.
  h_.Run("SETPANEL;Group=id$");
  h_.bridge_.Clear();
  h_.Run("REGRESS;Lhs=y;Rhs=one,x;Panel$");
  const std::vector<std::string> e = Errors();
  ASSERT_FALSE(e.empty()) << h_.Dump();
  EXPECT_EQ(e.front(), "Error    725: You must specify ONE of ;PDS or ;STR for a panel.");
}

// The data area is filled so far that the command is one column short. Both indicators are loaded
// beforehand, so the failure comes from the columns needed besides them.
TEST_F(PanelRegressionTest, NoRoomForTheRowIndexIsError604) {
  // _STRATUM and _GROUPTI exist already; NVAR + 4 columns do not fit.
  std::vector<std::string> names = {"_STRATUM", "_GROUPTI"};
  std::vector<Values> cols = {Values(6, 0.0), Values(6, 0.0)};
  // With C columns per row the loop adds C - 9 fillers. Together with the four variables of
  // LoadSmall and the two indicators that makes C - 3, so NVAR + 4 is C + 1, one too many.
  for (int j = 0; DataAreaShape.ColumnsPerRow - 3 - 4 - 2 - j > 0; ++j) {
    names.push_back("F" + std::to_string(j));
    cols.push_back(Values(6, 1.0));
  }
  LoadSmall({1, 1, 2, 2, 3, 3}, names, cols);
  // Guards the arithmetic above: if LoadSmall gains or loses a variable, the test stops here
  // instead of checking a different situation.
  ASSERT_EQ(DataAreaShape.VariableCount + 3, DataAreaShape.ColumnsPerRow);
  h_.Run("REGRESS;Lhs=y;Rhs=one,x;Panel;Str=id$");
  const std::vector<std::string> e = Errors();
  ASSERT_FALSE(e.empty()) << h_.Dump();
  EXPECT_EQ(e.front(), "Error    604: No room in data area to create needed group indicator");
}

TEST_F(PanelRegressionTest, WithinVariationCheckListsOnlyVariablesConstantInEveryGroup) {
  // x varies in the first group only; z is constant within every group; n holds the sizes.
  LoadColumns({"X", "Z", "N"},
              {{1, 2, 5, 5, 7, 7}, {3, 3, 4, 4, 9, 9}, {2, -999, 2, -999, 2, -999}});
  const int x = FindVariable(EngineName("X")), z = FindVariable(EngineName("Z"));
  const int n = FindVariable(EngineName("N"));
  // Counts from 1, as the other variable lists do. What comes back in failing are positions in
  // this list, not variable numbers: z is reported as 2.
  const int list[] = {0, x, z};
  struct Case {
    const char* what;
    int periods_word;
    int flag_out;
    std::vector<int> failing;
  };
  // A positive word is a common group size, and a negative one is minus the number of the variable
  // that holds the sizes. Both describe the same three pairs of rows. A size of 4 does not divide
  // six rows: the flag is still raised, but no variable is listed.
  const Case cases[] = {
      {"fixed size", 2, 1, {2}},
      {"size variable", -n, 1, {2}},
      {"size not dividing the sample", 4, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int flag = 0, nfailing = 0;
    int failing[3] = {0, 0, 0};
    // x is constant in the second and third pair but varies in the first, which is enough to keep
    // it off the list.
    CheckPanelForFixedEffects(list, 2, c.periods_word, flag, failing, nfailing);
    EXPECT_EQ(flag, c.flag_out);
    ASSERT_EQ(nfailing, static_cast<int>(c.failing.size()));
    for (int i = 0; i < nfailing; ++i)
      EXPECT_EQ(failing[i + 1], c.failing[static_cast<std::size_t>(i)]);
  }
  EXPECT_TRUE(Errors().empty());  // silent when asked to be
}

TEST_F(PanelRegressionTest, HausmanTaylorSpecificationErrors) {
  struct Case {
    const char* values;
    const char* error;
  };
  // The Rhs has four entries: x, one, a, b. The counts 1,1,1,1 put one among the correlated
  // variables, 1,0,1,1 cover just three entries, and 0,1,2,1 leave the first class empty. The last
  // case has a valid split and fails on its zero variance alone.
  const Case cases[] = {
      {"1,0,1,2,0.5,0.5", "Error    609: Model is not identified. KX1 must be >= KZ2."},
      {"1,0,1,2,0.5", "Error    609: Hausman/Taylor: ;H&T= must give six values."},
      {"1,1,1,1,0.5,0.5", "Error    609: ONE must be included in time invariant exogenous vars"},
      {"1,0,1,1,0.5,0.5",
       "Error    609: Bad setup for Haus/Tay estimator.kx1+kx2+kz1+kz2 not =#rhs"},
      {"0,1,2,1,0.5,0.5", "Error    609: Hausman/Taylor estimator: KX1 must be positive"},
      {"1,0,2,1,0.5,0", "Error    609: Hausman/Taylor. Must provide s2e,s2u, both positive."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    LoadSmall({1, 1, 2, 2, 3, 3}, {"A", "B"}, {{1, 1, 2, 2, 3, 3}, {5, 5, 4, 4, 1, 1}});
    h_.bridge_.Clear();
    h_.Run(std::string("REGRESS;Lhs=y;Rhs=x,one,a,b;Panel;Str=id;H&T=") + c.values + "$");
    const std::vector<std::string> e = Errors();
    ASSERT_FALSE(e.empty()) << h_.Dump();
    EXPECT_EQ(e.front(), c.error) << h_.Dump();
    // A refused command must not leave a CONSTANT column behind either.
    EXPECT_LT(FindVariable(EngineName("CONSTANT")), 2);
  }
}

TEST(PanelWhiteCovarianceTest, AGroupTooLargeKeepsTheLeastSquaresCovariance) {
  RegressHarness h(900 * 10020);
  Values id, y, x;
  for (int r = 0; r < 10011; ++r) {
    // Rows 0 to 10000 make a first group of 10,001 observations, and the remaining ten form the
    // second group that a panel needs.
    id.push_back(r < 10001 ? 1.0 : 2.0);
    x.push_back(static_cast<double>((r * 7) % 13) + 0.01 * r);
    y.push_back(static_cast<double>((r * 5) % 11) + 0.5 * x.back());
  }
  LoadColumns({"ID", "Y", "X"}, {id, y, x});
  h.Run("REGRESS;Lhs=y;Rhs=one,x;Panel;Str=id$");
  const Values plain = RegressHarness::Matrix("VARB");
  h.bridge_.Clear();
  h.Run("REGRESS;Lhs=y;Rhs=one,x;Panel;Str=id;Het$");
  // The size limit leads to a notice and a fallback, not to an error: the command finishes with
  // the ordinary covariance.
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Individual      1 has  10001 observations!")) << h.Dump();
  EXPECT_TRUE(h.Has("Insufficient work space to compute White estimator"));
  EXPECT_TRUE(h.Has("Must use OLS covariance matrix instead."));
  EXPECT_FALSE(h.Has("White/Hetero. corrected covariance matrix was used"));
  // The match is exact because the same least-squares computation runs on the same data in both
  // commands.
  EXPECT_EQ(RegressHarness::Matrix("VARB"), plain);
}

TEST_F(PanelRegressionTest, DrawnPanelGroupsAreGroupsOfTheirOwn) {
  RegressHarness::LoadCsv("panel/grunfeld.csv");
  // Draws five blocks of 20 rows, a block being one firm's rows. Whichever firms come up, the
  // regression below has to count five groups, not the ten of the file.
  h_.Run("DRAW;N=5;PDS=20;REP$");
  h_.bridge_.Clear();
  h_.Run("REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Pds=20$");
  ASSERT_TRUE(Errors().empty()) << h_.Dump();
  EXPECT_EQ(RegressHarness::Scalar("NGROUP"), 5.0);
  EngineName name;
  // Variable 999 must go by this name after the draw. The name fills all eight characters, so the
  // padded form has no trailing blanks to allow for.
  GetVariableName(999, name);
  EXPECT_EQ(std::string(name.padded()), "BootStrp");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
