// REGRESS;Panel;RCM through the command loop, checked against R (plm's pvcm and a direct
// script, tests/oracle/panel/make_panel_rcm_oracle.R) on plm's Grunfeld data, then the
// model's refusals and edges on small fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/recio/format.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

using Values = std::vector<double>;

// The reference file is parsed once, on the first call, and kept for later ones. An unknown key
// records a test failure and yields an empty vector, so a comparison through ExpectAll then also
// fails on size.
const Values& R(const std::string& key) {
  static const auto ref = ReadReference("tests/oracle/panel/panel_rcm_reference.txt");
  static const Values none;
  const auto it = ref.find(key);
  EXPECT_NE(it, ref.end()) << key;
  return it == ref.end() ? none : it->second;
}

// Both matrices are compared as flat vectors in storage order. The size assertion comes first so
// that the loop cannot index past the end of want. It leaves only this helper, and the calling
// test goes on to its next check.
void ExpectAll(const Values& got, const Values& want, double tol, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i)
    ExpectClose(got[i], want[i], Relative(tol), what + " " + std::to_string(i));
}

class PanelRandomCoefficientsTest : public ::testing::Test {
 protected:
  // One harness serves every command of a test, so the bridge is cleared before each run. The
  // trace is not cleared; its length is noted before the command starts, so that Traced can tell
  // new lines from old ones.
  void Run(const std::string& text) {
    h_.bridge_.Clear();
    trace_start_ = h_.TraceLines().size();
    h_.Run(text);
  }
  // A trace line of the last run.
  bool Traced(const std::string& text) const {
    const std::vector<std::string>& trace = h_.TraceLines();
    // Starting at trace_start_ matters in the Grunfeld loop: the fourth case expects no nonPD
    // message although the three cases before it each leave one in the trace.
    for (std::size_t i = trace_start_; i < trace.size(); ++i)
      if (trace[i].find(text) != std::string::npos) return true;
    return false;
  }
  RegressHarness h_;
  std::size_t trace_start_ = 0;
};

TEST_F(PanelRandomCoefficientsTest, GrunfeldAgreesWithR) {
  RegressHarness::LoadCsv("panel/grunfeld.csv");
  struct Case {
    const char* options;
    const char* key;
    const char* pvcm;  // the pvcm fit with the same regressors ("" none)
    const char* variant_line;
  };
  // The first three cases fit the same regressors and differ only in how the disturbance variance
  // is formed, chosen by Alg. A pvcm fit is compared only for two of the heteroscedastic cases;
  // the last case moves capital from Rhs to Inst, which fixes its slope across groups.
  const Case cases[] = {
      {"Rhs=one,value,capital", "rcm", "pvcm.value_capital",
       "Heterosc. e(i,t). s(i) based on b(i,ols)"},
      {"Rhs=one,value,capital;Alg=1", "rcm1", "", "Homosc. e(i,t). Pooled s based on b(i,ols)"},
      {"Rhs=one,value,capital;Alg=2", "rcm2", "", "Homosc. e(i,t). Common s based on b(ols)"},
      {"Rhs=one,value", "rcmvalue", "pvcm.value", "Heterosc. e(i,t). s(i) based on b(i,ols)"},
      {"Rhs=one,value;Inst=capital", "rcmfixed", "", "Heterosc. e(i,t). s(i) based on b(i,ols)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string k = c.key;
    Run(std::string("REGRESS;Lhs=inv;") + c.options + ";Panel;Str=firm;RCM;Output=1$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    ExpectAll(RegressHarness::Matrix("B"), R(k + ".b"), 1e-9, "b(GLS)");
    ExpectAll(RegressHarness::Matrix("VARB"), R(k + ".v"), 1e-9, "V(GLS)");
    ExpectAll(RegressHarness::Matrix("GAMMA"), R(k + ".gamma"), 1e-9, "GAMMA");
    ExpectAll(RegressHarness::Matrix("BETA_HAT"), R(k + ".betahat"), 1e-9, "BETA_HAT");
    ExpectAll(RegressHarness::Matrix("BT"), R(k + ".bt"), 1e-9, "BT");
    // The same results are held against a second, independent reference, plm's own estimator, as
    // well as the direct script.
    if (c.pvcm[0] != '\0') {
      ExpectAll(RegressHarness::Matrix("B"), R(std::string(c.pvcm) + ".b"), 1e-9, "pvcm b");
      ExpectAll(RegressHarness::Matrix("VARB"), R(std::string(c.pvcm) + ".v"), 1e-9, "pvcm V");
      ExpectAll(RegressHarness::Matrix("GAMMA"), R(std::string(c.pvcm) + ".gamma"), 1e-9,
                "pvcm Delta");
    }
    const Values& chi2 = R(k + ".chi2");
    // The expected line is built by formatting R's value with an F10.2 field, so rounding and
    // padding are compared along with the number.
    EXPECT_TRUE(
        h_.Has(recio::FormatLine("('Chi-squared for homogeneity test =',F10.2)", {chi2[0]})))
        << h_.Dump();
    EXPECT_TRUE(h_.Has(recio::FormatLine("('Degrees of freedom               =',I10)",
                                         {static_cast<int>(chi2[1])})));
    const Values& fit = R(k + ".fit");  // e'e, s2, R-squared
    ExpectClose(RegressHarness::Scalar("SUMSQDEV"), fit[0], Relative(1e-9), "e'e");
    ExpectClose(RegressHarness::Scalar("SSQRD"), fit[1], Relative(1e-9), "s2");
    ExpectClose(RegressHarness::Scalar("RSQRD"), fit[2], Relative(1e-9), "R2");
    EXPECT_EQ(RegressHarness::Scalar("NGROUP"), 10.0);
    EXPECT_TRUE(h_.Has(c.variant_line));
    // The first group's box (;Output=1): its three sums of squares.
    const Values& ss = R(k + ".group1.ss");
    EXPECT_TRUE(h_.Has("Prediction for group  1   GROUP001"));
    // Each label is padded to ten characters, which is why the scan below starts at offset 10.
    const char* const rows[3] = {"OLS       ", "GLS       ", "Prediction"};
    for (std::size_t i = 0; i < 3; ++i) {
      // The first line of the label with two numbers after it.
      double sum = 0.0, r2 = 0.0;
      bool found = false;
      // A title such as "Prediction for group  1" shares the label but gives no number at offset
      // 10, so it is passed over. Once a line yields both numbers, later ones are ignored.
      for (const std::string& line : h_.LinesStarting(rows[i]))
        if (!found) found = std::sscanf(line.c_str() + 10, "%lf %lf", &sum, &r2) == 2;
      ASSERT_TRUE(found) << rows[i];
      // The reference holds three sums of squares and then three R-squareds in the same row order:
      // the GLS row, i = 1, is checked against ss[1] and ss[4].
      ExpectClose(sum, ss[i], Tolerance{.absolute = 1e-6}, "sum of squares");
      ExpectClose(r2, ss[i + 3], Tolerance{.absolute = 1e-6}, "R-squared");
    }
    // With value and capital the corrected Gamma is not positive definite.
    EXPECT_EQ(Traced("Second term in GAMMA causes it to be nonPD. Dropping it."), k != "rcmvalue");
    // Comparing with the case key checks both directions: the line must appear for rcmfixed and be
    // absent for the others.
    EXPECT_EQ(h_.Has("Slopes on CAPITAL  to CAPITAL  are fixed."), k == "rcmfixed");
  }
}

TEST_F(PanelRandomCoefficientsTest, TestLabelsAndMissingRows) {
  RegressHarness::LoadCsv("panel/grunfeld.csv");
  Run("REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Str=firm;RCM;Test:value=0$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectAll(RegressHarness::Matrix("B"), R("rcm.b"), 1e-9, "b(GLS)");
  EXPECT_TRUE(h_.Has("Wald")) << h_.Dump();
  // ;Labels= names the first groups; the others keep GROUPnnn.
  Run("REGRESS;Lhs=inv;Rhs=one,value;Panel;Str=firm;RCM;Output=1;Labels=GM,USSteel$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Prediction for group  2   USSTEEL"));
  EXPECT_TRUE(h_.Has("Prediction for group  3   GROUP003"));
  // A missing value in row 5 gives pvcm's fit without that row.
  Run("CREATE;If(_obsno=5)inv=-999$\n"
      "REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Str=firm;RCM$");
  // This run comes last because CREATE overwrites inv in the loaded data, and the fits above need
  // the complete column.
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ExpectAll(RegressHarness::Matrix("B"), R("pvcm.without5.b"), 1e-9, "b without the row");
}

// Groups of the given sizes with y and x that fit no line exactly; then the changes asked.
void LoadGroups(const std::vector<int>& sizes, int perfect = 0, int constant_x = 0,
                bool identical = false) {
  Values id, y, x;
  for (std::size_t g = 0; g < sizes.size(); ++g)
    for (int t = 0; t < sizes[g]; ++t) {
      // The running row number is taken before id grows, so it starts at 0. With identical set, t
      // restarts in each group and the rows repeat exactly.
      const double i = identical ? t : static_cast<double>(id.size());
      id.push_back(static_cast<double>(g + 1));
      // For sizes {4, 4, 4}, the first row of group 2 has i = 4: x = fmod(14.8, 5) = 4.8 and y =
      // fmod(29.2, 4) + 4.8 = 6.0. If that group is the perfect one, y = 1 + 2 * 4.8 = 10.6.
      double xv = std::fmod(i * 3.7, 5.0) + 0.3 * t;
      // Group numbers count from 1, so the default 0 selects none. A constant x is collinear with
      // ONE, which makes that group's moment matrix singular.
      if (static_cast<int>(g) + 1 == constant_x) xv = 2.0;
      x.push_back(xv);
      y.push_back(static_cast<int>(g) + 1 == perfect ? 1.0 + 2.0 * xv
                                                     : std::fmod(i * 7.3, 4.0) + xv);
    }
  LoadColumns({"ID", "Y", "X"}, {id, y, x});
}

TEST_F(PanelRandomCoefficientsTest, RefusalsAndEdges) {
  struct Case {
    std::vector<int> sizes;
    int perfect, constant_x, code;
    const char* text;
  };
  // With ONE and x, K is 2. Each case breaks one condition, in order: a group of two rows, a last
  // group of one row, only two groups, a group with zero residuals, and a group whose x is
  // constant.
  const Case cases[] = {
      {{3, 3, 2}, 0, 0, 638, "i=   3, index=       3, T(i)=   2.0 too small."},
      {{3, 3, 3, 1}, 0, 0, 638, "Last group:   4 ID=       4. Only 1 observation."},
      {{4, 4}, 0, 0, 641, "Not enough groups (only  2) to fit model."},
      {{4, 4, 4}, 2, 0, 640, "i=   2 index=       2 Perfect fit, s^2=0."},
      {{4, 4, 4}, 0, 1, 639, "i=   1, index=       1 singular moment matrix."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LoadGroups(c.sizes, c.perfect, c.constant_x);
    Run("REGRESS;Lhs=y;Rhs=one,x;Panel;Str=id;RCM$");
    EXPECT_TRUE(h_.HasError(c.code, c.text)) << h_.Dump();
    // No fit in this test has succeeded yet, so an empty GAMMA shows that the refused command
    // stored none.
    EXPECT_EQ(RegressHarness::Matrix("GAMMA").size(), 0u);
  }
  // T(i) = K + 1 fits.
  LoadGroups({3, 3, 3});
  // Three rows against two coefficients leave one residual degree of freedom in each group, the
  // smallest size accepted here.
  Run("REGRESS;Lhs=y;Rhs=one,x;Panel;Str=id;RCM$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  // Identical groups: no dispersion, no chi-squared lines, every prediction b(GLS).
  LoadGroups({5, 5, 5, 5}, 0, 0, true);
  Run("REGRESS;Lhs=y;Rhs=one,x;Panel;Str=id;RCM$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_FALSE(h_.Has("Chi-squared for homogeneity test"));
  const Values b = RegressHarness::Matrix("B"), bt = RegressHarness::Matrix("BT");
  // BT holds four groups by two coefficients, with all the constants first: the third group, g =
  // 2, has its constant at bt[2] and its slope at bt[6].
  ASSERT_EQ(bt.size(), 8u);
  for (std::size_t g = 0; g < 4; ++g) {
    ExpectClose(bt[g], b[0], Relative(1e-10), "constant");
    ExpectClose(bt[4 + g], b[1], Relative(1e-10), "slope");
  }
  // Forms this version does not run.
  Run("REGRESS;Lhs=y;Rhs=one,x;Panel;Str=id;RCM;Wts=x$");
  EXPECT_TRUE(h_.HasError(890, "RCM;Wts")) << h_.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
