// The fixed-effects tobit, truncated, linear and half-normal frontier models against R with
// group dummies (tests/oracle/fixedeffects/make_fixed_effects_limited_oracle.R): TOBIT on the
// PSID weeks top-coded at 50 (AER::tobit), TRUNCATION on a truncated panel (optim), REGRESS on
// Grunfeld (lm with factor(firm), and with capital's slope firm-specific), FRONTIER on a
// simulated production panel after the pooled frontier (optim with 171 group dummies); then
// the set-up errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;
using Vec = std::vector<double>;

double R(const std::string& key) {
  static const std::map<std::string, Vec> ref =
      testing::ReadReference("tests/oracle/fixedeffects/fixed_effects_limited_reference.txt");
  const auto it = ref.find(key);
  return it == ref.end() || it->second.empty() ? std::nan("") : it->second[0];
}

double SelectionR(const std::string& key) {
  static const std::map<std::string, Vec> ref =
      testing::ReadReference("tests/oracle/fixedeffects/fixed_effects_selection_reference.txt");
  const auto it = ref.find(key);
  return it == ref.end() || it->second.empty() ? std::nan("") : it->second[0];
}

double Cell(const char* name, int r) {
  return FetchDataCell(r, FindVariable(EngineName(name)) - 1);
}

// True when the output holds the number in the format (the partial effects' rows).
bool HasNumber(const RegressHarness& h, const char* format, double v) {
  char text[40];
  std::snprintf(text, sizeof text, format, v);
  return h.Has(text);
}

class FixedEffectsLimitedTest : public ::testing::Test {
 protected:
  void Run(const std::string& commands) {
    h_.bridge_.Clear();
    h_.Run(commands);
  }
  static std::string Read(const char* file, int n, int k) {
    return "RESET$\r\nREAD;File=\"" + RegressHarness::Fixture(std::string("fixedeffects/") + file) +
           "\";Nobs=" + std::to_string(n) + ";Nvar=" + std::to_string(k) + ";Names=1$\r\n";
  }
  static std::string Grunfeld() {
    return "RESET$\r\nREAD;File=\"" + std::string(TBK_SOURCE_DIR) +
           "/examples/data/grunfeld.csv\";Nobs=200;Nvar=5;Names=1$\r\n";
  }
  RegressHarness h_{900 * 6000};
};

// Tobit censored from above at 50: slopes, sigma and their standard errors, LOGL; the 17 men
// at the limit in every year are skipped and marked 1e10 / -1e10 in ALPHAFE.
TEST_F(FixedEffectsLimitedTest, TobitWithUpperLimitEqualsR) {
  Run(Read("psid_weeks.csv", 4165, 5) +
      "TOBIT;Lhs=weeks50;Rhs=one,lwage,union,married;Upper;Limits=50;FEM;Pds=7;Tlg=1e-14$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const Vec b = RegressHarness::Matrix("B");
  const Vec se = RegressHarness::StandardErrors();
  ASSERT_EQ(b.size(), 4u);
  const char* const names[] = {"lwage", "union", "married"};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(b[k], R(std::string("tobit_b_") + names[k]), 1e-6) << names[k];
    EXPECT_NEAR(se[k], R(std::string("tobit_se_") + names[k]), 1e-5) << names[k];
  }
  EXPECT_NEAR(b[3], R("tobit_sigma"), 1e-6);
  EXPECT_NEAR(se[3], R("tobit_se_sigma"), 1e-5);
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), R("tobit_logl"), 1e-6);
  EXPECT_NEAR(RegressHarness::Scalar("S"), R("tobit_sigma"), 1e-6);
  EXPECT_TRUE(h_.Has("(Upper) censoring  limit is       50.00")) << h_.Dump();
  EXPECT_TRUE(h_.Has("TOBIT (censored) regression model")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Skipped   17 groups with inestimable ai")) << h_.Dump();
}

// ;Marginal: Phi(u) b at the means with the mean effect (tobit) and (1 - lambda(lambda + u)) b
// (truncated regression), the standard errors by the delta method over the slopes and sigma
// (seen in the 95% interval's lower end).
TEST_F(FixedEffectsLimitedTest, PartialEffectsEqualR) {
  Run(Read("psid_weeks.csv", 4165, 5) +
      "TOBIT;Lhs=weeks50;Rhs=one,lwage,union,married;Upper;Limits=50;FEM;Pds=7;Tlg=1e-14;"
      "Marginal$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Partial derivatives of E[y] = F[*]")) << h_.Dump();
  for (const char* x : {"lwage", "union", "married"}) {
    const double pe = R(std::string("tobit_pe_") + x);
    EXPECT_TRUE(HasNumber(h_, "%8.5f", pe)) << x << "\n" << h_.Dump();
    EXPECT_TRUE(
        HasNumber(h_, "%10.5f", pe - 1.959963984540054 * R(std::string("tobit_pe_se_") + x)))
        << x << "\n"
        << h_.Dump();
  }
  Run(Read("truncated_panel.csv", 300, 4) +
      "TRUNCATION;Lhs=y;Rhs=one,x1,x2;FEM;Pds=5;Tlg=1e-14;Marginal$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  for (const char* x : {"x1", "x2"}) {
    const double pe = R(std::string("trunc_pe_") + x);
    EXPECT_TRUE(HasNumber(h_, "%8.5f", pe)) << x << "\n" << h_.Dump();
    EXPECT_TRUE(
        HasNumber(h_, "%10.5f", pe - 1.959963984540054 * R(std::string("trunc_pe_se_") + x)))
        << x << "\n"
        << h_.Dump();
  }
}

// Truncation from below at 0: slopes, sigma, standard errors, LOGL and the first group's
// effect on the scale of y.
TEST_F(FixedEffectsLimitedTest, TruncatedRegressionEqualsR) {
  Run(Read("truncated_panel.csv", 300, 4) + "TRUNCATION;Lhs=y;Rhs=one,x1,x2;FEM;Pds=5;Tlg=1e-14$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const Vec b = RegressHarness::Matrix("B");
  const Vec se = RegressHarness::StandardErrors();
  ASSERT_EQ(b.size(), 3u);
  EXPECT_NEAR(b[0], R("trunc_b_x1"), 1e-6);
  EXPECT_NEAR(b[1], R("trunc_b_x2"), 1e-6);
  EXPECT_NEAR(b[2], R("trunc_sigma"), 1e-6);
  EXPECT_NEAR(se[0], R("trunc_se_x1"), 1e-5);
  EXPECT_NEAR(se[1], R("trunc_se_x2"), 1e-5);
  EXPECT_NEAR(se[2], R("trunc_se_sigma"), 1e-5);
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), R("trunc_logl"), 1e-6);
  const Vec alpha = RegressHarness::Matrix("ALPHAFE");
  ASSERT_EQ(alpha.size(), 60u);
  EXPECT_NEAR(alpha[0], R("trunc_alpha_1"), 1e-5);
  EXPECT_TRUE(h_.Has("TRUNCATED regression model")) << h_.Dump();
}

// Rows at or below the truncation limit do not enter the likelihood: the truncated panel with
// rows at the limit (y = 0) and below it added to a few groups (sizes from a count variable)
// gives R's estimates of the panel without them, and N (the model's box and NREG) counts the
// 300 rows that entered, not the 306 of the sample.
TEST_F(FixedEffectsLimitedTest, TruncatedRegressionCountsOnlyRowsBeyondTheLimit) {
  std::ifstream in(RegressHarness::Fixture("fixedeffects/truncated_panel.csv"));
  std::string line;
  std::getline(in, line);  // id,y,x1,x2
  std::vector<std::string> rows;
  while (std::getline(in, line))
    if (!line.empty()) rows.push_back(line);
  ASSERT_EQ(rows.size(), 300u);
  // Groups 1, 8 and 22 (rows 1-5, 36-40, 106-110) get two rows each, at and below the limit.
  std::string data;
  int n = 0;
  for (int g = 1; g <= 60; ++g) {
    const bool extra = g == 1 || g == 8 || g == 22;
    const std::string size = extra ? ",7\r\n" : ",5\r\n";
    for (int t = 0; t < 5; ++t) data += rows[static_cast<std::size_t>(5 * (g - 1) + t)] + size;
    if (extra)
      data +=
          std::to_string(g) + ",0,0.5,-0.25" + size + std::to_string(g) + ",-0.4,1.5,0.75" + size;
    n += extra ? 7 : 5;
  }
  ASSERT_EQ(n, 306);
  Run("RESET$\r\nREAD;Nobs=306;Nvar=5;Names=id,y,x1,x2,ti$\r\n" + data +
      "TRUNCATION;Lhs=y;Rhs=one,x1,x2;FEM;Pds=ti;Tlg=1e-14$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const Vec b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 3u);
  EXPECT_NEAR(b[0], R("trunc_b_x1"), 1e-6);
  EXPECT_NEAR(b[1], R("trunc_b_x2"), 1e-6);
  EXPECT_NEAR(b[2], R("trunc_sigma"), 1e-6);
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), R("trunc_logl"), 1e-6);
  EXPECT_EQ(RegressHarness::Scalar("NREG"), 300.0);
  // The least-squares start values are fitted on the whole sample; the model's box counts 300.
  EXPECT_TRUE(h_.Has("Estimation based on N =    306, K =   3")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Estimation based on N =    300, K =  63")) << h_.Dump();
}

// The within estimator with standard errors, the sum of squares and LOGL of lm with
// factor(firm); capital's slope firm-specific; five such variables, or a regressor among
// them, are refused with 602.
TEST_F(FixedEffectsLimitedTest, LinearModelEqualsLmWithDummies) {
  Run(Grunfeld() + "REGRESS;Lhs=inv;Rhs=one,value,capital;FEM;Pds=20$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  Vec b = RegressHarness::Matrix("B");
  Vec se = RegressHarness::StandardErrors();
  ASSERT_EQ(b.size(), 2u);
  EXPECT_NEAR(b[0], R("linear_b_value"), 1e-9);
  EXPECT_NEAR(b[1], R("linear_b_capital"), 1e-9);
  EXPECT_NEAR(se[0], R("linear_se_value"), 1e-9);
  EXPECT_NEAR(se[1], R("linear_se_capital"), 1e-9);
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), R("linear_logl"), 1e-6);
  EXPECT_NEAR(RegressHarness::Matrix("ALPHAFE")[0], R("linear_alpha_1"), 1e-6);
  EXPECT_TRUE(h_.Has("FIXED EFFECTS Linear Model")) << h_.Dump();

  Run(Grunfeld() + "REGRESS;Lhs=inv;Rhs=one,value;Rh2=capital;FEM;Pds=20$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  b = RegressHarness::Matrix("B");
  se = RegressHarness::StandardErrors();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_NEAR(b[0], R("inter_b_value"), 1e-9);
  EXPECT_NEAR(se[0], R("inter_se_value"), 1e-9);
  EXPECT_TRUE(h_.Has("Interactions of fixed effects with TVCs")) << h_.Dump();
  EXPECT_TRUE(h_.Has("a0(i) + a1(i)*CAPITAL")) << h_.Dump();

  // ;Keep and ;Res: lm's fitted values and residuals, with and without the firm-specific slope.
  for (const char* rh2 : {"", ";Rh2=capital"}) {
    const std::string tag = *rh2 ? "inter" : "linear";
    Run(Grunfeld() + "REGRESS;Lhs=inv;Rhs=one,value" + (*rh2 ? "" : ",capital") + rh2 +
        ";FEM;Pds=20;Keep=fit;Res=e$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    for (int row : {1, 200}) {
      const double fit = R(tag + "_fit_" + std::to_string(row));
      EXPECT_NEAR(Cell("FIT", row), fit, 1e-6) << tag << " " << row;
      EXPECT_NEAR(Cell("E", row), Cell("INV", row) - fit, 1e-6) << tag << " " << row;
    }
  }

  struct Case {
    const char* rh2;
    const char* text;
  };
  for (const Case& c :
       {Case{"capital,firm,year,value,inv", "Cannot interact fixed effects with > 4 variables"},
        Case{"capital,value", "Z(i) must be different from X(i) in FEM"}}) {
    Run(Grunfeld() + "REGRESS;Lhs=inv;Rhs=one,value;Rh2=" + c.rh2 + ";FEM;Pds=20$");
    EXPECT_TRUE(h_.HasError(602, c.text)) << c.rh2 << "\n" << h_.Dump();
  }
}

// The half-normal frontier after the pooled one: slopes, sigma, lambda and LOGL of the ML
// frontier with 171 group dummies; TFEMLE = 1; a cluster request gives 474 and the estimation
// goes on; no previous frontier, 679; a previous model without lambda, 681.
TEST_F(FixedEffectsLimitedTest, HalfNormalFrontierEqualsR) {
  const std::string read = Read("frontier_panel.csv", 1026, 4);
  Run(read +
      "FRONTIER;Lhs=lq;Rhs=one,x1,x2$\r\nFRONTIER;Lhs=lq;Rhs=one,x1,x2;FEM;"
      "Pds=6;Cluster=6;Tlg=1e-14$");
  EXPECT_TRUE(h_.HasError(474, "Cluster correction is not supported for this model")) << h_.Dump();
  const Vec b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 4u) << h_.Dump();
  EXPECT_NEAR(b[0], R("frontier_b_x1"), 1e-5);
  EXPECT_NEAR(b[1], R("frontier_b_x2"), 1e-5);
  EXPECT_NEAR(b[2], R("frontier_sigma"), 1e-5);
  EXPECT_NEAR(b[3], R("frontier_lambda"), 1e-5);
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), R("frontier_logl"), 1e-5);
  EXPECT_EQ(RegressHarness::Scalar("TFEMLE"), 1.0);
  EXPECT_NEAR(RegressHarness::Matrix("ALPHAFE")[0], R("frontier_alpha_1"), 1e-4);
  EXPECT_TRUE(h_.Has("Half normal stochastic frontier")) << h_.Dump();

  Run(read + "FRONTIER;Lhs=lq;Rhs=one,x1,x2;FEM;Pds=6$");
  EXPECT_TRUE(h_.HasError(679, "Did not find matching previous nonpanel FRONTIER model."))
      << h_.Dump();
  // Least squares leaves B and S but no lambda.
  Run(read + "REGRESS;Lhs=lq;Rhs=one,x1,x2$\r\nFRONTIER;Lhs=lq;Rhs=one,x1,x2;FEM;Pds=6$");
  EXPECT_TRUE(h_.HasError(681, "Did not find positive values of lambda and sigma")) << h_.Dump();
}

// On RiceFarms the farm effects drive lambda away: the Newton iterations break down at once and
// the method-of-moments estimator takes the model over with its own report.
TEST_F(FixedEffectsLimitedTest, FrontierBreakdownHandsOverToMoments) {
  Run("RESET$\r\nREAD;File=\"" + std::string(TBK_SOURCE_DIR) +
      "/examples/data/ricefarms.csv\"$\r\n"
      "FRONTIER;Lhs=lq;Rhs=one,lsize,llabor,lseed,lurea$\r\n"
      "FRONTIER;Lhs=lq;Rhs=one,lsize,llabor,lseed,lurea;FEM;Pds=6$");
  EXPECT_TRUE(h_.Has("TFE-MLE has broken down. The usual cause is sigma or lambda.")) << h_.Dump();
  EXPECT_FALSE(h_.LinesStarting("Final ML estimates: sigma=").empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Method of Moments")) << h_.Dump();
  EXPECT_EQ(RegressHarness::Matrix("ALPHAFE").size(), 171u);
}

// Requests these models do not carry out answer 890 and nothing is stored.
TEST_F(FixedEffectsLimitedTest, UnbuiltFormsAnswer890) {
  for (const char* command :
       {"TOBIT;Lhs=y;Rhs=one,x1,x2;Limits=0,5;FEM;Pds=5$",
        "TRUNCATION;Lhs=y;Rhs=one,x1,x2;Het;FEM;Pds=5$",
        "TOBIT;Lhs=y;Rhs=one,x1,x2;Prob=p;FEM;Pds=5$", "REGRESS;Lhs=y;Rhs=one,x1;List;FEM;Pds=5$",
        "FRONTIER;Lhs=y;Rhs=one,x1;Hfv=x2;FEM;Pds=5$"}) {
    Run(Read("truncated_panel.csv", 300, 4) + command);
    EXPECT_TRUE(h_.HasError(890, "FEM")) << command << "\n" << h_.Dump();
  }
}

// ;Marginal with the linear model, the frontier, the selection model and the grouped-data
// model: switched off with a line, the fit the same as without it.
TEST_F(FixedEffectsLimitedTest, PartialEffectsSwitchedOffWhereNotBuilt) {
  struct Case {
    std::string read;
    std::string command;
  };
  const Case cases[] = {
      {Grunfeld(), "REGRESS;Lhs=inv;Rhs=one,value,capital;FEM;Pds=20"},
      {Read("frontier_panel.csv", 1026, 4) + "FRONTIER;Lhs=lq;Rhs=one,x1,x2$\r\n",
       "FRONTIER;Lhs=lq;Rhs=one,x1,x2;FEM;Pds=6;Tlg=1e-14"},
      {Read("selection_panel.csv", 480, 7) + "PROBIT;Lhs=d;Rhs=one,w1,x1;Hold$\r\n",
       "SELECT;Lhs=y,d;Rhs=one,x1,x2;Rh2=one,w1,x1;FEM;Pds=6;Tlg=1e-14;Nbt=1"},
      {Read("psid_wage_cells.csv", 840, 5) +
           "GROUPED;Lhs=cell;Rhs=exper,weeks,union,one;Limits=6.2,6.6,7.0$\r\n",
       "GROUPED;Lhs=cell;Rhs=exper,weeks,union,one;Limits=6.2,6.6,7.0;FEM;Pds=7;Tlg=1e-14"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Run(c.read + c.command + "$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    const Vec b = RegressHarness::Matrix("B");
    const double logl = RegressHarness::Scalar("LOGL");
    Run(c.read + c.command + ";Marginal$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    EXPECT_TRUE(h_.Has("Partial effects are not computed for this fixed effects model."))
        << h_.Dump();
    EXPECT_FALSE(h_.Has("Partial derivatives of E[y]")) << h_.Dump();
    EXPECT_EQ(RegressHarness::Matrix("B"), b);
    EXPECT_EQ(RegressHarness::Scalar("LOGL"), logl);
  }
}

// The exponential frontier after the pooled one: slopes, sigma_v, theta and their standard
// errors, LOGL and the first farm's effect of the ML frontier with group dummies; THETA,
// SIGMAU = 1/theta and SIGMAV; the first row's kept inefficiency E[u|e]. A previous
// half-normal frontier (B without theta and sigma_v) gives 679.
TEST_F(FixedEffectsLimitedTest, ExponentialFrontierEqualsR) {
  const std::string read = Read("exp_frontier_panel.csv", 600, 4);
  Run(read +
      "FRONTIER;Lhs=lq;Rhs=one,x1,x2;Model=E$\r\nFRONTIER;Lhs=lq;Rhs=one,x1,x2;Model=E;FEM;"
      "Pds=6;Tlg=1e-14;Res=u$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const Vec b = RegressHarness::Matrix("B");
  const Vec se = RegressHarness::StandardErrors();
  ASSERT_EQ(b.size(), 4u) << h_.Dump();
  const char* const keys[] = {"b_x1", "b_x2", "sigmav", "theta"};
  const char* const errors[] = {"se_x1", "se_x2", "se_sigmav", "se_theta"};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(b[k], R(std::string("expfr_") + keys[k]), 1e-5) << keys[k];
    EXPECT_NEAR(se[k], R(std::string("expfr_") + errors[k]), 1e-4) << keys[k];
  }
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), R("expfr_logl"), 1e-5);
  EXPECT_NEAR(RegressHarness::Scalar("THETA"), R("expfr_theta"), 1e-5);
  EXPECT_NEAR(RegressHarness::Scalar("SIGMAU"), 1.0 / R("expfr_theta"), 1e-5);
  EXPECT_NEAR(RegressHarness::Scalar("SIGMAV"), R("expfr_sigmav"), 1e-5);
  EXPECT_NEAR(RegressHarness::Matrix("ALPHAFE")[0], R("expfr_alpha_1"), 1e-4);
  EXPECT_NEAR(Cell("U", 1), R("expfr_u_1"), 1e-5);
  EXPECT_TRUE(h_.Has("Exponential stochastic frontier")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Asymmetry parameter, Theta(u)")) << h_.Dump();

  Run(read + "FRONTIER;Lhs=lq;Rhs=one,x1,x2$\r\nFRONTIER;Lhs=lq;Rhs=one,x1,x2;Model=E;FEM;Pds=6$");
  EXPECT_TRUE(h_.HasError(679, "Did not find matching previous nonpanel FRONTIER model."))
      << h_.Dump();
}

// The truncated-normal frontier after the pooled one (;Rh2= the variables of the mean of u):
// slopes, sigma, lambda, the mean's coefficients on the scale of y and their standard errors,
// LOGL, the first group's effect and the first row's kept E[u|e] of the ML frontier with group
// dummies (tests/oracle/fixedeffects/make_fixed_effects_truncated_frontier_oracle.R); under
// ;Model=T the same with the dummies in the mean of u. After a pooled frontier with another mean
// list, 682.
TEST_F(FixedEffectsLimitedTest, TruncatedNormalFrontierEqualsR) {
  const auto ref = [](const std::string& key) {
    return testing::ReferenceValue(
        "tests/oracle/fixedeffects/fixed_effects_truncated_frontier_reference.txt", key);
  };
  const std::string read = Read("truncated_frontier_panel.csv", 600, 5);
  Run(read +
      "FRONTIER;Lhs=lq;Rhs=one,x1,x2;Rh2=one,w$\r\nFRONTIER;Lhs=lq;Rhs=one,x1,x2;Rh2=one,w;FEM;"
      "Pds=20;Tlg=1e-14;Res=u$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const Vec b = RegressHarness::Matrix("B");
  const Vec se = RegressHarness::StandardErrors();
  ASSERT_EQ(b.size(), 6u) << h_.Dump();
  const char* const keys[] = {"x1", "x2", "sigma", "lambda", "delta_one", "delta_w"};
  for (int k = 0; k < 6; ++k) {
    const std::string key = keys[k];
    EXPECT_NEAR(b[k], ref((k < 2 ? "tnf_b_" : "tnf_") + key), 1e-5) << key;
    EXPECT_NEAR(se[k], ref("tnf_se_" + key), 1e-4) << key;
  }
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref("tnf_logl"), 1e-6);
  EXPECT_NEAR(RegressHarness::Scalar("LMDA"), ref("tnf_lambda"), 1e-5);
  EXPECT_NEAR(RegressHarness::Matrix("ALPHAFE")[0], ref("tnf_alpha_1"), 1e-4);
  EXPECT_NEAR(Cell("U", 1), ref("tnf_u_1"), 1e-5);
  EXPECT_TRUE(h_.Has("Trunc. normal stochastic frontier")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Mean of underlying truncated distribution")) << h_.Dump();

  // ;Model=T: the effects are the mean's constant; the frontier keeps its own.
  Run(Read("truncated_mean_frontier_panel.csv", 600, 5) +
      "FRONTIER;Lhs=lq;Rhs=one,x1,x2;Model=T;Rh2=one,w$\r\n"
      "FRONTIER;Lhs=lq;Rhs=one,x1,x2;Model=T;Rh2=one,w;FEM;Pds=20;Tlg=1e-14$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const Vec bm = RegressHarness::Matrix("B");
  const Vec sem = RegressHarness::StandardErrors();
  ASSERT_EQ(bm.size(), 6u) << h_.Dump();
  const char* const mean_keys[] = {"one", "x1", "x2", "sigma", "lambda", "delta_w"};
  for (int k = 0; k < 6; ++k) {
    const std::string key = mean_keys[k];
    EXPECT_NEAR(bm[k], ref((k < 3 ? "tnm_b_" : "tnm_") + key), 1e-5) << key;
    EXPECT_NEAR(sem[k], ref("tnm_se_" + key), 1e-4) << key;
  }
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref("tnm_logl"), 1e-6);
  EXPECT_NEAR(RegressHarness::Matrix("ALPHAFE")[0], ref("tnm_alpha_1"), 1e-4);

  // The pooled frontier's mean list differs from this command's.
  Run(read +
      "FRONTIER;Lhs=lq;Rhs=one,x1,x2;Rh2=one,x1$\r\n"
      "FRONTIER;Lhs=lq;Rhs=one,x1,x2;Rh2=one,w;FEM;Pds=20$");
  EXPECT_TRUE(h_.HasError(682, "Did not find matching previous nonpanel FRONTIER model."))
      << h_.Dump();
}

// The frontier whose group effects enter the variance of u (;Hfu=) after the pooled
// heteroscedastic one: the frontier's coefficients with its constant, the coefficient of w in
// ln sigma_u^2, ln sigma_v^2 and their standard errors, LOGL, the first group's effect and the
// first row's kept E[u|e] of the ML model with one constant per group in ln sigma_u^2
// (tests/oracle/fixedeffects/make_fixed_effects_variance_frontier_oracle.R). Without that
// pooled frontier, 679.
TEST_F(FixedEffectsLimitedTest, VarianceListFrontierEqualsR) {
  const auto ref = [](const std::string& key) {
    return testing::ReferenceValue(
        "tests/oracle/fixedeffects/fixed_effects_variance_frontier_reference.txt", key);
  };
  const std::string read = Read("variance_frontier_panel.csv", 600, 5);
  Run(read +
      "FRONTIER;Lhs=lq;Rhs=one,x1,x2;Hfu=w$\r\nFRONTIER;Lhs=lq;Rhs=one,x1,x2;Hfu=w;FEM;"
      "Pds=20;Tlg=1e-14;Res=u$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const Vec b = RegressHarness::Matrix("B");
  const Vec se = RegressHarness::StandardErrors();
  ASSERT_EQ(b.size(), 5u) << h_.Dump();
  const char* const keys[] = {"b_one", "b_x1", "b_x2", "delta_w", "lnsv2"};
  for (int k = 0; k < 5; ++k) {
    const std::string key = keys[k];
    EXPECT_NEAR(b[k], ref("vlf_" + key), 1e-5) << key;
    EXPECT_NEAR(se[k], ref("vlf_se_" + key.substr(k < 3 ? 2 : 0)), 1e-4) << key;
  }
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref("vlf_logl"), 1e-6);
  EXPECT_NEAR(RegressHarness::Matrix("ALPHAFE")[0], ref("vlf_alpha_1"), 1e-4);
  EXPECT_NEAR(Cell("U", 1), ref("vlf_u_1"), 1e-5);
  EXPECT_TRUE(h_.Has("Parameters in variance of u (one sided)")) << h_.Dump();

  Run(read +
      "FRONTIER;Lhs=lq;Rhs=one,x1,x2$\r\n"
      "FRONTIER;Lhs=lq;Rhs=one,x1,x2;Hfu=x1;FEM;Pds=20$");
  EXPECT_TRUE(h_.HasError(679, "Did not find matching previous nonpanel FRONTIER model."))
      << h_.Dump();
}

// SELECT;FEM after PROBIT;Hold: the first step equals glm probit with group dummies, the second
// the optimum of the selection likelihood with dummies given that first step (;Nbt=1: the
// probit taken as known, R's delta-method errors), and its kept values. ;Nbt=0 runs 20 bootstrap
// replications of both steps: the same estimates, other standard errors, the same ones again after
// the same seed.
TEST_F(FixedEffectsLimitedTest, SelectionModelEqualsR) {
  const std::string read =
      Read("selection_panel.csv", 480, 7) + "PROBIT;Lhs=d;Rhs=one,w1,x1;Hold$\r\n";
  const std::string select = "SELECT;Lhs=y,d;Rhs=one,x1,x2;Rh2=one,w1,x1;FEM;Pds=6;Tlg=1e-14";
  Run(read + select + ";Nbt=1$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("FIXED EFFECTS Probit Model")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Sample selection (by probit) model")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Std. errors treat probit as known.")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Selection effects model based on D")) << h_.Dump();
  const Vec b = RegressHarness::Matrix("B");
  const Vec se = RegressHarness::StandardErrors();
  ASSERT_EQ(b.size(), 4u) << h_.Dump();
  const char* const keys[] = {"x1", "x2", "sigma", "rho"};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(b[k], SelectionR(std::string("sel_b_") + keys[k]), 1e-6) << keys[k];
    EXPECT_NEAR(se[k], SelectionR(std::string("sel_se_") + keys[k]), 1e-5) << keys[k];
  }
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), SelectionR("sel_logl"), 1e-6);
  EXPECT_NEAR(RegressHarness::Scalar("RHO"), SelectionR("sel_b_rho"), 1e-6);
  EXPECT_NEAR(RegressHarness::Scalar("S"), SelectionR("sel_b_sigma"), 1e-6);

  // ;Start= gives the second step's slopes, rho and sigma: the same optimum; rho outside (-1,1)
  // or a sigma that is not positive is refused (686).
  Run(read + select + ";Nbt=1;Start=0.5,0.2,0.3,0.8$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), SelectionR("sel_logl"), 1e-6);
  EXPECT_NEAR(RegressHarness::Matrix("B")[3], SelectionR("sel_b_rho"), 1e-6);
  for (const auto& [start, text] :
       {std::pair{"0.5,0.2,1.2,0.8", "Starting value for rho must be in (-1,1)"},
        std::pair{"0.5,0.2,0.3,-1", "Starting value for sigma must be > 0."}}) {
    Run(read + select + ";Nbt=1;Start=" + start + "$");
    EXPECT_TRUE(h_.HasError(686, text)) << start << "\n" << h_.Dump();
  }

  // ;Keep and ;Res: E[y | selected] and y minus it on a selected row, the missing-value code on
  // an unselected one.
  Run(read + select + ";Nbt=1;Keep=ey;Res=ry$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const int first = static_cast<int>(SelectionR("sel_row_first"));
  EXPECT_NEAR(Cell("EY", first), SelectionR("sel_keep_first"), 1e-6);
  EXPECT_NEAR(Cell("RY", first), Cell("Y", first) - SelectionR("sel_keep_first"), 1e-6);
  for (int row = 1; row <= 480; ++row)
    if (Cell("D", row) < 0.5) {
      EXPECT_EQ(Cell("EY", row), -999.0) << row;
      break;
    }

  Run(read + "CALC;Ran(1234)$\r\n" + select + ";Nbt=0$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Std. errors based on 20 bootstraps.")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Completed 20 bootstrap replications of 20.")) << h_.Dump();
  const Vec bb = RegressHarness::Matrix("B");
  const Vec sb = RegressHarness::StandardErrors();
  ASSERT_EQ(bb.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(bb[k], b[k], 1e-9) << keys[k];
    EXPECT_GT(sb[k], 0.0) << keys[k];
    EXPECT_NE(sb[k], se[k]) << keys[k];
  }
  Run(read + "CALC;Ran(1234)$\r\n" + select + ";Nbt=0$");
  const Vec again = RegressHarness::StandardErrors();
  for (int k = 0; k < 4; ++k) EXPECT_EQ(again[k], sb[k]) << keys[k];
}

// The bootstrap's passes are summed in fixed blocks on the worker pool and its replications run
// in order: one lane or four give the same estimates and standard errors bit for bit.
TEST_F(FixedEffectsLimitedTest, BootstrapDoesNotDependOnTheThreadCount) {
  const CriterionBlockSettingsRecord saved = CriterionBlockSettings;
  Vec first_b, first_se;
  for (int threads : {1, 4}) {
    CriterionBlockSettings.threads = threads;
    CriterionBlockSettings.block_rows = 16;
    Run(Read("selection_panel.csv", 480, 7) +
        "PROBIT;Lhs=d;Rhs=one,w1,x1;Hold$\r\nCALC;Ran(99)$\r\n"
        "SELECT;Lhs=y,d;Rhs=one,x1,x2;Rh2=one,w1,x1;FEM;Pds=6;Nbt=3$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    const Vec b = RegressHarness::Matrix("B");
    const Vec se = RegressHarness::StandardErrors();
    if (first_b.empty()) {
      first_b = b;
      first_se = se;
    } else {
      EXPECT_EQ(b, first_b);
      EXPECT_EQ(se, first_se);
    }
  }
  CriterionBlockSettings = saved;
}

// BIVARIATE PROBIT;FEM: the second step's slopes, rho and their standard errors (;Nbt=1) equal
// R's optimum of ln Phi2 with group dummies given the first step.
TEST_F(FixedEffectsLimitedTest, SelectedBivariateProbitEqualsR) {
  Run(Read("selection_panel.csv", 480, 7) +
      "BIVARIATE PROBIT;Lhs=yb,d;Rh1=one,x1,x2;Rh2=one,w1,x1;FEM;Pds=6;Tlg=1e-14;Nbt=1$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Sample selected bivar.probit model")) << h_.Dump();
  const Vec b = RegressHarness::Matrix("B");
  const Vec se = RegressHarness::StandardErrors();
  ASSERT_EQ(b.size(), 3u) << h_.Dump();
  EXPECT_NEAR(b[0], SelectionR("biv_b_x1"), 1e-6);
  EXPECT_NEAR(b[1], SelectionR("biv_b_x2"), 1e-6);
  EXPECT_NEAR(b[2], SelectionR("biv_rho"), 1e-6);
  EXPECT_NEAR(se[0], SelectionR("biv_se_x1"), 1e-5);
  EXPECT_NEAR(se[1], SelectionR("biv_se_x2"), 1e-5);
  EXPECT_NEAR(se[2], SelectionR("biv_se_rho"), 1e-5);
  // LOGL sums 480 values of the bivariate normal routine, which carries seven digits.
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), SelectionR("biv_logl"), 1e-5);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
