// REGRESS;Panel;Random through the command loop: the variance components (LSDV and pooled s2,
// the group-means and no-degrees-of-freedom fall-backs), the FGLS estimates, the fit, the
// Hausman and LM statistics and the cluster correction, checked against R (plm) on plm's
// Grunfeld (balanced) and EmplUK (unbalanced) data and on two small fixtures whose first
// method fails (tests/oracle/panel/make_panel_random_oracle.R).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/linear/panel_groups.h"
#include "platform/recio/format.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

using Values = std::vector<double>;

const Values& R(const std::string& key) {
  static const auto ref = ReadReference("tests/oracle/panel/panel_random_reference.txt");
  static const Values none;
  const auto it = ref.find(key);
  EXPECT_NE(it, ref.end()) << key;
  return it == ref.end() ? none : it->second;
}

// One set of the fixtures file (row names, then the columns set, firm, year, x, z, y).
void LoadFixtureSet(int set) {
  std::vector<std::string> names;
  std::vector<Values> cols;
  ReadCsvColumns(RegressHarness::Fixture("panel/random_fixtures.csv"), names, cols);
  std::vector<Values> kept(cols.size() - 1);
  for (std::size_t r = 0; r < cols[0].size(); ++r)
    if (cols[0][r] == set)
      for (std::size_t c = 1; c < cols.size(); ++c) kept[c - 1].push_back(cols[c][r]);
  LoadColumns(std::vector<std::string>(names.begin() + 1, names.end()), kept);
}

struct Case {
  const char* tag;
  const char* csv;  // or nullptr for a fixture set
  int set;
  const char* command;
  const char* method_row;
};
const Case kCases[] = {
    {"grunfeld", "panel/grunfeld.csv", 0, "REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Str=firm",
     "Variances computed using OLS and LSDV with d.f."},
    {"empluk", "panel/emplUK.csv", 0, "REGRESS;Lhs=emp;Rhs=one,wage,capital;Panel;Str=firm",
     "Variances computed using OLS and LSDV with d.f."},
    {"means", nullptr, 1, "REGRESS;Lhs=y;Rhs=one,x,z;Panel;Str=firm",
     "Variances computed using OLS and group means"},
    {"nodf", nullptr, 2, "REGRESS;Lhs=y;Rhs=one,x,z;Panel;Str=firm",
     "Variances computed using no d.f. corrections."},
};

class PanelRandomEffectsTest : public ::testing::Test {
 protected:
  bool Has(const std::string& text) const {
    for (const std::string& line : h_.Lines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  RegressHarness h_{900 * 1200};  // EmplUK has 1,031 rows
};

TEST_F(PanelRandomEffectsTest, ComponentsEstimatesAndTestsAgreeWithR) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tag);
    const std::string t = c.tag;
    if (c.csv != nullptr)
      RegressHarness::LoadCsv(c.csv);
    else
      LoadFixtureSet(c.set);
    h_.bridge_.Clear();
    h_.Run(std::string(c.command) + ";Random$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    const Values& comp = R(t + ".re.components");  // Var[e], Var[u], method
    ExpectClose(RegressHarness::Scalar("S2E"), comp[0], Relative(1e-10), "Var[e]");
    ExpectClose(RegressHarness::Scalar("S2U"), comp[1], Relative(1e-8), "Var[u]");
    EXPECT_TRUE(Has(c.method_row)) << h_.Dump();
    const Values b = RegressHarness::Matrix("B");
    const Values V = RegressHarness::Matrix("VARB");
    const Values& rb = R(t + ".re.b");
    const Values& rv = R(t + ".re.v");
    ASSERT_EQ(b.size(), 3u);
    ASSERT_EQ(V.size(), 9u);
    for (std::size_t i = 0; i < 3; ++i) ExpectClose(b[i], rb[i], Relative(1e-9), "b");
    for (std::size_t i = 0; i < 9; ++i) ExpectClose(V[i], rv[i], Relative(1e-9), "V");
    const Values& fit = R(t + ".re.fit");  // sum of squares, R-squared
    ExpectClose(RegressHarness::Scalar("SUMSQDEV"), fit[0], Relative(1e-9), "sum of squares");
    ExpectClose(RegressHarness::Scalar("RSQRD"), fit[1], Relative(1e-9), "R-squared");
    const Values& hs = R(t + ".re.hausman");  // H, probability
    EXPECT_TRUE(
        Has(recio::FormatLine("(A38,F9.2)", {"Fixed vs. Random Effects (Hausman)  =", hs[0]})))
        << h_.Dump();
    EXPECT_TRUE(Has(
        recio::FormatLine("('[',I2,' degrees of freedom, prob. value =',F9.6,']')", {2, hs[1]})));
    const Values& lm = R(t + ".re.lm");  // LM, probability
    EXPECT_TRUE(
        Has(recio::FormatLine("(A38,F9.2)", {"Lagrange Multiplier Test vs. RE Model:", lm[0]})));
    EXPECT_TRUE(Has(
        recio::FormatLine("('[',I2,' degrees of freedom, prob. value =',F9.6,']')", {1, lm[1]})));
    EXPECT_EQ(RegressHarness::Scalar("NGROUP"),
              c.set == 0 ? (t == "grunfeld" ? 10.0 : 140.0) : (c.set == 1 ? 15.0 : 6.0));
  }
}

TEST_F(PanelRandomEffectsTest, RobustRequestClustersTheRandomEffectsModelOnly) {
  RegressHarness::LoadCsv("panel/grunfeld.csv");
  h_.Run("REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Str=firm;Random;Robust$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const Values b = RegressHarness::Matrix("B");
  const Values V = RegressHarness::Matrix("VARB");
  ASSERT_EQ(V.size(), 9u);
  for (std::size_t i = 0; i < 3; ++i) ExpectClose(b[i], R("grunfeld.re.b")[i], Relative(1e-9), "b");
  const Values& rv = R("grunfeld.re.robust_v");
  for (std::size_t i = 0; i < 9; ++i) ExpectClose(V[i], rv[i], Relative(1e-9), "robust V");
  EXPECT_TRUE(Has("Robust cluster corrected covariance matrix used"));
}

TEST_F(PanelRandomEffectsTest, GivenComponentsReproducePlmAndRefuseNonpositiveValues) {
  RegressHarness::LoadCsv("panel/grunfeld.csv");
  const Values& ec = R("grunfeld.plm.components");  // plm's Swamy-Arora Var[e], Var[u]
  char given[80];
  std::snprintf(given, sizeof given, ";Random;Var=%.17g,%.17g$", ec[0], ec[1]);
  h_.Run(std::string("REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Str=firm") + given);
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const Values b = RegressHarness::Matrix("B");
  const Values V = RegressHarness::Matrix("VARB");
  ASSERT_EQ(V.size(), 9u);
  for (std::size_t i = 0; i < 3; ++i)
    ExpectClose(b[i], R("grunfeld.plm.b")[i], Relative(1e-9), "b");
  for (std::size_t i = 0; i < 9; ++i)
    ExpectClose(V[i], R("grunfeld.plm.v")[i], Relative(1e-9), "V");
  EXPECT_TRUE(Has("Estimates of Var[e] and Var[u] user provided"));
  EXPECT_TRUE(Has("Variance components given in REGRESS command."));
  for (const char* bad : {";Random;Var=0.5,0$", ";Random;Var=2$"}) {
    SCOPED_TRACE(bad);
    h_.bridge_.Clear();
    h_.Run(std::string("REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Str=firm") + bad);
    const std::vector<std::string> e = h_.Errors();
    ASSERT_FALSE(e.empty()) << h_.Dump();
    EXPECT_NE(e.front().find("249"), std::string::npos) << e.front();
  }
}

// ;Het=G: a disturbance variance per group from the within residuals (a group of one keeps
// Var[e]), checked against tests/oracle/panel/make_panel_random_groupwise_oracle.R; the
// Hausman test uses the fixed-effects model's groupwise White covariance.
TEST_F(PanelRandomEffectsTest, GroupwiseVariancesAgreeWithR) {
  static const auto ref = ReadReference("tests/oracle/panel/panel_random_groupwise_reference.txt");
  const struct {
    const char* tag;
    const char* csv;
    const char* command;
  } cases[] = {
      {"grunfeld", "panel/grunfeld.csv", "REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Str=firm"},
      {"empluk", "panel/emplUK.csv", "REGRESS;Lhs=emp;Rhs=one,wage,capital;Panel;Str=firm"},
      {"singleton", "panel/grunfeld_singleton.csv",
       "REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Str=firm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const std::string t = c.tag;
    const auto want = [&](const std::string& key) {
      const auto it = ref.find(t + "." + key);
      EXPECT_NE(it, ref.end()) << key;
      return it == ref.end() ? Values(9, 0.0) : it->second;
    };
    RegressHarness::LoadCsv(c.csv);
    h_.bridge_.Clear();
    h_.Run(std::string(c.command) + ";Random;Het=G$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    const Values comp = want("components");
    ExpectClose(RegressHarness::Scalar("S2E"), comp[0], Relative(1e-10), "Var[e]");
    ExpectClose(RegressHarness::Scalar("S2U"), comp[1], Relative(1e-8), "Var[u]");
    const Values b = RegressHarness::Matrix("B");
    const Values V = RegressHarness::Matrix("VARB");
    ASSERT_EQ(b.size(), 3u);
    ASSERT_EQ(V.size(), 9u);
    const Values rb = want("b"), rv = want("v"), fit = want("fit"), hs = want("hausman");
    for (std::size_t i = 0; i < 3; ++i) ExpectClose(b[i], rb[i], Relative(1e-9), "b");
    for (std::size_t i = 0; i < 9; ++i) ExpectClose(V[i], rv[i], Relative(1e-9), "V");
    ExpectClose(RegressHarness::Scalar("SUMSQDEV"), fit[0], Relative(1e-9), "sum of squares");
    ExpectClose(RegressHarness::Scalar("RSQRD"), fit[1], Relative(1e-9), "R-squared");
    EXPECT_TRUE(
        Has(recio::FormatLine("(A38,F9.2)", {"Fixed vs. Random Effects (Hausman)  =", hs[0]})))
        << h_.Dump();
    EXPECT_TRUE(Has("Var[e] above is an average. Groupwise"));
    EXPECT_TRUE(Has("heteroscedasticity model was estimated."));
  }
  // The plain model writes neither line and differs in b.
  RegressHarness::LoadCsv("panel/grunfeld.csv");
  h_.bridge_.Clear();
  h_.Run("REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Str=firm;Random$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_FALSE(Has("heteroscedasticity model was estimated."));
  ExpectClose(RegressHarness::Matrix("B")[0], R("grunfeld.re.b")[0], Relative(1e-9), "b");
}

// The kept fit of every random-effects model is x'b at its coefficients (no group effect) and
// the residual y - x'b: one-way FGLS and ML against R
// (tests/oracle/panel/make_panel_random_fit_oracle.R); the two-way model against x'b at R's
// two-way FGLS coefficients (tests/oracle/panel/panel_twoway_reference.txt).
TEST_F(PanelRandomEffectsTest, KeptFitAndResidualsAreThoseOfTheRandomEffectsModel) {
  static const auto fits = ReadReference("tests/oracle/panel/panel_random_fit_reference.txt");
  static const auto twoway = ReadReference("tests/oracle/panel/panel_twoway_reference.txt");
  auto column = [](const char* name, int rows) {
    const int v = FindVariable(EngineName(name));
    Values out;
    for (int r = 1; r <= rows && v > 1; ++r) out.push_back(FetchDataCell(r, v - 1));
    return out;
  };
  // Produc: x'b at R's two-way coefficients, y - x'b.
  RegressHarness::LoadCsv("panel/produc.csv");
  const int rows = 816;
  const Values& b2 = twoway.at("produc.re.b");
  ASSERT_EQ(b2.size(), 5u);
  Values fit2(rows, b2[4]), res2 = column("LGSP", rows);
  const char* const xs[] = {"LPCAP", "LPC", "LEMP", "UNEMP"};
  for (int k = 0; k < 4; ++k) {
    const Values x = column(xs[k], rows);
    ASSERT_EQ(x.size(), static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) fit2[r] += b2[k] * x[r];
  }
  for (int r = 0; r < rows; ++r) res2[r] -= fit2[r];
  struct FitCase {
    const char* csv;
    const char* command;
    int rows;
    const Values* fit;
    const Values* res;
    double tol;  // relative to the largest |fit|
  };
  const FitCase cases[] = {
      {"panel/grunfeld.csv", "REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Str=firm;Random", 200,
       &fits.at("fgls.fit"), &fits.at("fgls.res"), 1e-10},
      {"panel/grunfeld.csv", "REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Str=firm;Random;MLE", 200,
       &fits.at("mle.fit"), &fits.at("mle.res"), 1e-6},
      {"panel/produc.csv",
       "REGRESS;Lhs=lgsp;Rhs=one,lpcap,lpc,lemp,unemp;Panel;Str=state;Period=year;Random", rows,
       &fit2, &res2, 1e-8},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.command);
    RegressHarness::LoadCsv(c.csv);
    h_.bridge_.Clear();
    h_.Run(std::string(c.command) + ";Keep=refit;Res=reres$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    const Values fit = column("REFIT", c.rows), res = column("RERES", c.rows);
    ASSERT_EQ(fit.size(), c.fit->size());
    ASSERT_EQ(res.size(), c.res->size());
    double scale = 0.0;
    for (double v : *c.fit) scale = std::max(scale, std::fabs(v));
    for (std::size_t i = 0; i < fit.size(); ++i) {
      EXPECT_NEAR(fit[i], (*c.fit)[i], c.tol * scale) << "fit " << i;
      EXPECT_NEAR(res[i], (*c.res)[i], c.tol * scale) << "residual " << i;
    }
  }
}

// Residuals whose group means are all zero leave no variance to the group effect under every
// method: theta is 0, the estimates are the pooled least-squares ones, and the box says so.
TEST_F(PanelRandomEffectsTest, NoGroupVarianceGivesThePooledEstimatorWithItsNote) {
  // y = 1 + 2 x + e with e orthogonal to the constant, to x and to the groups: least squares
  // with and without group effects leave the same residuals, so the pooled s2 (more degrees of
  // freedom) is the smaller one, and the group means lie on the line.
  Values id, x, y;
  const double e[] = {2.0, -1.0, -2.0, -1.0, 2.0};
  for (int g = 1; g <= 4; ++g)
    for (int t = 0; t < 5; ++t) {
      id.push_back(g);
      x.push_back(g + t);
      y.push_back(1.0 + 2.0 * (g + t) + e[t]);
    }
  LoadColumns({"ID", "X", "Y"}, {id, x, y});
  h_.Run("REGRESS;Lhs=y;Rhs=one,x;Panel;Str=id;Random$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_LE(RegressHarness::Scalar("S2U"), 0.0);
  EXPECT_TRUE(Has("Var[u] <= 0: theta = 0, the pooled OLS estimator.")) << h_.Dump();
  const Values b = RegressHarness::Matrix("B");
  const Values& pooled = LastPanelPooledResults().b;  // 1-based, the constant last
  ASSERT_EQ(b.size(), 2u);
  ASSERT_GE(pooled.size(), 3u);
  for (std::size_t i = 0; i < 2; ++i) ExpectClose(b[i], pooled[i + 1], Relative(1e-10), "b");
}

// ;MLE with ;HF1= (Var[e] = s2e exp(2 g'z)) and ;HF2= (Var[u] = s2u exp(2 d'w)), z and w on
// each group's last usable row, on EmplUK: b, the components, the log-likelihood and the
// BHHH standard errors against a hand-written likelihood maximised in R
// (tests/oracle/panel/make_panel_mle_het_oracle.R). A row whose lcapm is missing leaves the
// likelihood alone. Without them, ;Robust gives the cluster-robust covariance
// H^-1 (sum of the groups' score outer products) H^-1.
TEST_F(PanelRandomEffectsTest, HeteroscedasticMaximumLikelihoodAgreesWithR) {
  static const auto ref = ReadReference("tests/oracle/panel/panel_mle_het_reference.txt");
  const struct {
    const char* tag;
    const char* hf;
    const char* model_line;  // the box's line for the heteroscedastic term
  } cases[] = {
      {"plain", ";Robust", "Robust covariance: clusters are groups"},
      {"hf1", ";HF1=lcap", "Exponential heteroscedasticity model for eit"},
      {"hf2", ";HF2=lcap", "Exponential heteroscedasticity model for ui"},
      {"both", ";HF1=lcap;HF2=lcap", "Exponential heteroscedasticity model for ui"},
      {"miss", ";HF1=lcapm", "Exponential heteroscedasticity model for eit"},
  };
  RegressHarness::LoadCsv("panel/empluk_hf.csv");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const std::string t = c.tag;
    h_.bridge_.Clear();
    h_.Run(std::string("REGRESS;Lhs=emp;Rhs=one,wage,capital;Panel;Str=firm;Random;MLE") + c.hf +
           "$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    const Values& rb = ref.at(t + ".b");
    const Values& rse = ref.at(t + (t == "plain" ? ".robust_se" : ".se"));
    const Values b = RegressHarness::Matrix("B");
    const Values V = RegressHarness::Matrix("VARB");
    const std::size_t n = rb.size();
    ASSERT_EQ(b.size(), n);
    ASSERT_EQ(V.size(), n * n);
    for (std::size_t i = 0; i < n; ++i) {
      ExpectClose(b[i], rb[i], Relative(1e-5), "b");
      ExpectClose(std::sqrt(V[i * n + i]), rse[i], Relative(1e-4), "s.e.");
    }
    ExpectClose(RegressHarness::Scalar("LOGL"), ref.at(t + ".logl")[0], Relative(1e-10), "logL");
    const Values& comp = ref.at(t + ".components");
    ExpectClose(RegressHarness::Scalar("S2E"), comp[0], Relative(1e-6), "s2e");
    ExpectClose(RegressHarness::Scalar("S2U"), comp[1], Relative(1e-6), "s2u");
    EXPECT_TRUE(Has(c.model_line)) << h_.Dump();
    if (t != "plain")
      EXPECT_TRUE(Has("Heteroscedasticity in " + std::string(t == "hf2" ? "common" : "unique")));
  }
  // Only the model by maximum likelihood carries them.
  h_.bridge_.Clear();
  h_.Run("REGRESS;Lhs=emp;Rhs=one,wage,capital;Panel;Str=firm;Random;HF1=lcap$");
  const std::vector<std::string> e = h_.Errors();
  ASSERT_FALSE(e.empty()) << h_.Dump();
  EXPECT_NE(e.front().find("890"), std::string::npos) << e.front();
}

TEST_F(PanelRandomEffectsTest, UnbuiltFormsAnswerNotAvailable) {
  RegressHarness::LoadCsv("panel/grunfeld.csv");
  const char* const cases[][2] = {
      {";Var=0.5,1$", "Error    890: REGRESS;Var is not available in this version."},
      {";Robust;H&T=1,1,1,0,1,1$",
       "Error    890: REGRESS;H&T;Robust is not available in this version."},
      {";AR1$", "Error    890: REGRESS;Ar1 is not available in this version."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    h_.bridge_.Clear();
    h_.Run(std::string("REGRESS;Lhs=inv;Rhs=one,value,capital;Panel;Str=firm") + c[0]);
    const std::vector<std::string> e = h_.Errors();
    ASSERT_FALSE(e.empty()) << h_.Dump();
    EXPECT_EQ(e.front().substr(0, std::string(c[1]).size()), c[1]) << h_.Dump();
  }
  // Without regressors there is no model to fit.
  h_.bridge_.Clear();
  h_.Run("REGRESS;Lhs=inv;Rhs=one;Panel;Str=firm;Keep=f$");
  const std::vector<std::string> e = h_.Errors();
  ASSERT_FALSE(e.empty()) << h_.Dump();
  EXPECT_EQ(e.front().substr(0, 60),
            "Error    890: REGRESS;Keep is not available in this version.");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
