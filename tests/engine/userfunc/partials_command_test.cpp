// PARTIALS and SIMULATE end to end: a user's probit function on the spector data against
// statsmodels' Probit get_margeff (tests/oracle/userfunc/make_partials_oracle.py), the stored
// linear regression, its scenario grid and a transition matrix against R
// (make_partials_r_oracle.R), and the specification errors and rules.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/plot_request.h"
#include "fsrc/core/workspace.h"
#include "fsrc/userfunc/partial_effects_command.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

std::string Joined(const std::vector<double>& v) {
  std::ostringstream s;
  s.precision(17);
  for (std::size_t i = 0; i < v.size(); ++i) s << (i ? "," : "") << v[i];
  return s.str();
}

class PartialsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    py_ = testing::ReadReference("tests/oracle/userfunc/partials_reference.txt");
    r_ = testing::ReadReference("tests/oracle/userfunc/partials_r_reference.txt");
    ASSERT_FALSE(py_.empty());
    ASSERT_FALSE(r_.empty());
    OptimizerSettings.confidence_level = 0.95;
  }
  void Run(const std::string& command) {
    h_.bridge_.Clear();
    h_.Run(command);
  }
  void LoadSpector() {
    Run("IMPORT;FILE=" + RegressHarness::Fixture("userfunc/spector.csv") + "$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  }
  void LoadMtcars() {
    Run("IMPORT;FILE=" + RegressHarness::Fixture("numerics/mtcars.csv") + "$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  }
  // The probit function with the statsmodels estimates and covariance.
  std::string ProbitFunction() {
    return "PARTIALS;Function=PHI(b1+b2*gpa+b3*tuce+b4*psi);Labels=b1,b2,b3,b4;Start=" +
           Joined(py_.at("probit_b")) + ";Covariance=" + Joined(py_.at("probit_v"));
  }
  // The line of the output that starts with text.
  std::string LineStarting(const std::string& text) const {
    for (const auto& l : h_.Lines())
      if (l.rfind(text, 0) == 0) return l;
    return "";
  }
  RegressHarness h_;
  std::map<std::string, std::vector<double>> py_, r_;
};

// Every form of the effect of a continuous variable, and the first difference of the binary
// psi, averaged over the sample and at the means, equal statsmodels' margins and their
// delta-method standard errors.
TEST_F(PartialsTest, ProbitFunctionEffectsEqualStatsmodels) {
  LoadSpector();
  struct Case {
    const char* spec;
    const char* method;
    int column;  // GPA, TUCE, PSI
  };
  const Case cases[] = {{"gpa", "dydx", 0},    {"tuce", "dydx", 1},   {"psi", "dydx", 2},
                        {"[gpa]", "eyex", 0},  {"[tuce]", "eyex", 1}, {"<gpa>", "eydx", 0},
                        {"<tuce>", "eydx", 1}, {"{gpa}", "dyex", 0},  {"{tuce}", "dyex", 1}};
  for (const char* at : {"overall", "mean"}) {
    std::string specs;
    for (const Case& c : cases) specs += std::string(specs.empty() ? "" : "/") + c.spec;
    const bool means = std::string(at) == "mean";
    Run(ProbitFunction() + ";Effects:" + specs + (means ? ";Means$" : "$"));
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    const PartialEffectRowsRecord& rows = PartialEffectRows;
    ASSERT_EQ(rows.value.size(), std::size(cases)) << h_.Dump();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const std::string key = std::string(at) + "_" + cases[i].method;
      SCOPED_TRACE(key + " " + cases[i].spec);
      const double want = py_.at(key + "_effect")[static_cast<std::size_t>(cases[i].column)];
      const double want_se = py_.at(key + "_se")[static_cast<std::size_t>(cases[i].column)];
      EXPECT_NEAR(rows.value[i], want, 1e-6 * std::max(1.0, std::fabs(want)));
      EXPECT_NEAR(rows.se[i], want_se, 1e-6 * std::max(1.0, std::fabs(want_se)));
    }
    EXPECT_TRUE(h_.Has(means ? "PE.Func(means)" : "APE. Function")) << h_.Dump();
    EXPECT_TRUE(h_.Has("Partial effects for binary var PSI      computed by first difference"));
  }
}

// After REGRESS the stored linear function: the effect of wt is its coefficient, SIMULATE the
// mean fitted value, and the scenario grid over hp the fitted value at the mean of wt, kept as
// _FUNCTN_ (and the constant effect as _PARTLS_).
TEST_F(PartialsTest, StoredRegressionEffectsSimulationAndGridEqualR) {
  LoadMtcars();
  Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  Run("PARTIALS;Effects:wt$");
  ASSERT_EQ(PartialEffectRows.value.size(), 1u) << h_.Dump();
  EXPECT_NEAR(PartialEffectRows.value[0], r_.at("ols_wt")[0], 1e-7);
  EXPECT_NEAR(PartialEffectRows.se[0], r_.at("ols_wt")[1], 1e-7);
  EXPECT_TRUE(h_.Has("Partial Effects  Analysis for Linear Regression Function")) << h_.Dump();

  Run("SIMULATE$");
  ASSERT_EQ(PartialEffectRows.value.size(), 1u) << h_.Dump();
  EXPECT_NEAR(PartialEffectRows.value[0], r_.at("ols_mean_fit")[0], 1e-9);
  EXPECT_NEAR(PartialEffectRows.se[0], r_.at("ols_mean_fit")[1], 1e-7);

  Run("SIMULATE;Scenario:&hp=50(50)300$");
  const auto& grid = r_.at("ols_grid_hp");
  ASSERT_EQ(PartialEffectRows.value.size(), grid.size() + 1) << h_.Dump();
  const std::vector<double> fn = RegressHarness::Matrix("_FUNCTN_");
  ASSERT_EQ(fn.size(), 4 * grid.size());
  for (std::size_t i = 0; i < grid.size(); ++i) {
    EXPECT_NEAR(PartialEffectRows.value[i + 1], r_.at("ols_grid_value")[i], 1e-8);
    EXPECT_NEAR(PartialEffectRows.se[i + 1], r_.at("ols_grid_se")[i], 1e-7);
    EXPECT_EQ(fn[4 * i], grid[i]);
    EXPECT_NEAR(fn[4 * i + 1], r_.at("ols_grid_value")[i], 1e-8);
    EXPECT_NEAR(fn[4 * i + 2], r_.at("ols_grid_value")[i] - 1.96 * r_.at("ols_grid_se")[i], 1e-6);
  }
  EXPECT_TRUE(h_.Has("HP      =300.00")) << h_.Dump();

  Run("PARTIALS;Effects:wt&hp=50(50)300$");
  const std::vector<double> pe = RegressHarness::Matrix("_PARTLS_");
  ASSERT_EQ(pe.size(), 4 * grid.size()) << h_.Dump();
  for (std::size_t i = 0; i < grid.size(); ++i)
    EXPECT_NEAR(pe[4 * i + 1], r_.at("ols_wt")[0], 1e-7);
}

// ;Plot over the Z grid: SIMULATE's averages with their confidence limits (;Plot(C)) are R's
// fitted values, the kept matrix holds the same points; PARTIALS draws one curve per W value,
// named by the value or by its label; the command's own title and vertical axis win.
TEST_F(PartialsTest, PlotsOverTheZGridCarryTheGridValues) {
  LoadMtcars();
  Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  Run("SIMULATE;Scenario:&hp=50(50)300;Plot(C)$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ASSERT_EQ(h_.bridge_.plots.size(), 1u);
  const auto& grid = r_.at("ols_grid_hp");
  const std::size_t n = grid.size();
  {
    const CPlotRequest& r = h_.bridge_.plots[0];
    EXPECT_EQ(r.points, static_cast<int>(n));
    EXPECT_EQ(r.series, 3);
    EXPECT_EQ(r.layout, 1);
    EXPECT_EQ(r.x_name, "HP");
    EXPECT_EQ(r.title, "Simulation of Linear Regression Function Averaged Over Sample");
    EXPECT_EQ(r.y_title, "Average Simulated Function Value");
    EXPECT_EQ(r.legend, (std::vector<std::string>{"AvgFnctn", "Lower CL", "Upper CL"}));
    EXPECT_EQ(r.settings.sim_or_partial, 1);
    const std::vector<double> kept = RegressHarness::Matrix("_FUNCTN_");
    for (std::size_t i = 0; i < n; ++i) {
      const double v = r_.at("ols_grid_value")[i], se = r_.at("ols_grid_se")[i];
      EXPECT_EQ(r.values[i], static_cast<float>(grid[i]));
      EXPECT_NEAR(r.values[n + i], v, 1e-5 * v);
      EXPECT_NEAR(r.values[2 * n + i], v - 1.96 * se, 1e-4);
      EXPECT_NEAR(r.values[3 * n + i], v + 1.96 * se, 1e-4);
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(r.values[(k + 1) * n + i], static_cast<float>(kept[4 * i + 1 + k]));
    }
  }
  struct Case {
    std::string options;
    std::vector<std::string> legend;
    std::string title, vertical;
  };
  const Case cases[] = {
      {"Effects:wt|am=0,1&hp=50(50)300;Plot",
       {"AM    =0", "AM    =1"},
       "Partial Effects of WT Averaged Over Sample (by AM)",
       "Partial Effects With Respect To WT"},
      {"Effects:wt|am(auto,manual)=0,1&hp=50(50)300;Plot(C);Means",
       {"AUTO", "MANUAL"},
       "Partial Effects of WT at Sample Means (by AM)",
       "Partial Effects With Respect To WT"},
      // A whole value takes the room the name leaves; another value one decimal.
      {"Effects:wt|cyl=4,6.5,120&hp=50(50)300;Plot",
       {"CYL   =4", "CYL= 6.5", "CYL =120"},
       "Partial Effects of WT Averaged Over Sample (by CYL)",
       "Partial Effects With Respect To WT"},
      {"Effects:wt&hp=50(50)300;Plot;Title=Mine;Vaxis=Slope", {"PrtlEfct"}, "Mine", "Slope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Run("PARTIALS;" + c.options + "$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    ASSERT_EQ(h_.bridge_.plots.size(), 1u);
    const CPlotRequest& r = h_.bridge_.plots[0];
    EXPECT_EQ(r.legend, c.legend);
    EXPECT_EQ(r.series, static_cast<int>(c.legend.size()));
    EXPECT_EQ(r.title, c.title);
    EXPECT_EQ(r.y_title, c.vertical);
    // The effect of wt is its coefficient at every point of every curve.
    for (std::size_t k = n; k < r.values.size(); ++k)
      EXPECT_NEAR(r.values[k], r_.at("ols_wt")[0], 1e-5);
  }
}

// The transition matrix over three group dummies: every switch effect, its standard error and
// each row's Other entry equal R's computation.
TEST_F(PartialsTest, TransitionMatrixEqualsR) {
  LoadMtcars();
  Run("CREATE;c4=cyl=4;c6=cyl=6;c8=cyl=8$\nNAMELIST;cyls=c4,c6,c8$");
  Run("PARTIALS;Function=exp(b1+b2*wt+b3*c6+b4*c8);Labels=b1,b2,b3,b4;Start=" +
      Joined(r_.at("pois_b")) + ";Covariance=" + Joined(r_.at("pois_v")) +
      ";Effects:cyls;Transition$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ASSERT_EQ(PartialEffectRows.value.size(), 12u) << h_.Dump();
  for (int g = 1; g <= 3; ++g) {
    const auto& e = r_.at("trans_row" + std::to_string(g) + "_effect");
    const auto& s = r_.at("trans_row" + std::to_string(g) + "_se");
    for (std::size_t h = 0; h < 4; ++h) {
      const std::size_t k = static_cast<std::size_t>(g - 1) * 4 + h;
      EXPECT_NEAR(PartialEffectRows.value[k], e[h], 1e-7) << g << "," << h;
      EXPECT_NEAR(PartialEffectRows.se[k], s[h], 1e-6) << g << "," << h;
    }
  }
  EXPECT_TRUE(h_.Has("Partial Effects Transition Matrix for CYLS")) << h_.Dump();
  EXPECT_TRUE(h_.Has("C6      | -1.855  0.000 -0.007 -0.820")) << h_.Dump();
}

// The specification errors: each command ends with error 785 and its text.
TEST_F(PartialsTest, SpecificationErrorsReport785WithTheirTexts) {
  LoadMtcars();
  // No model since the start, or since RESET: the box, then the command fails with 785.
  const auto expect_no_model = [this](const std::string& command) {
    SCOPED_TRACE(command);
    Run(command);
    EXPECT_TRUE(h_.Has("Previous model did not store model setup for PARTIALS.")) << h_.Dump();
    EXPECT_TRUE(h_.Has("not occur if model command contains Expand(variable).")) << h_.Dump();
    ASSERT_EQ(h_.Errors().size(), 1u) << h_.Dump();
    EXPECT_EQ(h_.Errors()[0].rfind("Error    785: No model has been stored yet.", 0), 0u)
        << h_.Dump();
  };
  expect_no_model("PARTIALS;Effects:wt$");
  expect_no_model("SIMULATE$");
  Run("REGRESS;Lhs=mpg;Rhs=one,wt$\nRESET$");
  LoadMtcars();
  expect_no_model("PARTIALS;Effects:wt$");
  Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp,am$");
  std::string many_settings = "PARTIALS;Effects:wt;Set:";
  for (int i = 0; i < 251; ++i) many_settings += std::string(i ? "," : "") + "qsec=1";
  std::string many_specs = "PARTIALS;Summary;Effects:";
  for (int i = 0; i < 101; ++i) many_specs += std::string(i ? "/" : "") + "wt";
  const std::pair<std::string, std::string> cases[] = {
      {"PARTIALS;Effects:one$", ";Effects: ONE ... is not a valid spec."},
      {"PARTIALS;Effects:{am}$", "Cannot compute elasticities for binary X"},
      {"PARTIALS;Effects:wt;Means;Save$", "SAVE cannot be used with ;Means."},
      {"PARTIALS;Effects:wt;Set:hp*=1.1$", "Dscrt chg scenarios are only for SIMULATE"},
      {"PARTIALS;Effects:wt@hp$", "in @D=values, unreadable or > 10 values"},
      {"PARTIALS;Effects:wt@cyl=1,2,3,4,5,6,7,8,9,10,11$",
       "in @D=values, unreadable or > 10 values"},
      {"PARTIALS;Effects:wt@am=0,2.5$", "in @D=values or @D, not a set of integers"},
      {"PARTIALS;Effects:wt&hp=300(50)50$", "& variable Z = L(D)U. Bad list found."},
      {"PARTIALS;Effects:wt&hp=50(0)300$", "Nonpositive increment D in L(D)U"},
      {"PARTIALS;Effects:wt;Plot$", ";PLOT requires & Z = L(D)U in spec."},
      {"PARTIALS;Effects:nothere$", "Cannot locate X variable for effects"},
      {"PARTIALS;Effects:wt;Set:nothere=1$", ";Fix:variable =...Cannot identify variable"},
      {"SIMULATE;Transition;Effects:wt$", "Transition matrix is only for PARTIALS."},
      {"PARTIALS;Transition;K&R;Effects:wt$", "PE/transition matrix uses the delta mthd."},
      {many_settings + "$", "At most 250 fixed settings in ;Set:."},
      {many_specs + "$", "Summary holds at most 100 specifications"},
  };
  for (const auto& [command, text] : cases) {
    SCOPED_TRACE(command.substr(0, 60));
    Run(command);
    ASSERT_EQ(h_.Errors().size(), 1u) << h_.Dump();
    EXPECT_NE(h_.Errors()[0].find("785"), std::string::npos) << h_.Dump();
    EXPECT_TRUE(h_.Has(text)) << h_.Dump();
  }
}

// ;K&R with a covariance that cannot be factored falls back to the delta method; ;Quantiles
// with ;K&R writes no table; a confidence level of 0.9 prints 90 and uses z = 1.645, and 0.5
// is raised to 0.80; a discrete change in SIMULATE reports the change of the function.
TEST_F(PartialsTest, KrinskyRobbQuantilesLevelsAndChanges) {
  LoadSpector();
  Run("PARTIALS;Function=PHI(b1+b2*gpa);Labels=b1,b2;Start=-4,1.2;Covariance=1,2,2,1;"
      "K&R;Effects:gpa$");
  EXPECT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Unable to compute Cholesky matrix for K&R")) << h_.Dump();
  EXPECT_TRUE(h_.Has("(Delta Method)")) << h_.Dump();

  LoadMtcars();
  Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp$");
  Run("SIMULATE;Quantiles;K&R$");
  EXPECT_TRUE(h_.Has("(K&R  250 pts)")) << h_.Dump();
  EXPECT_FALSE(h_.Has("Quantiles for Distribution of Simulated Function")) << h_.Dump();
  Run("SIMULATE;Quantiles$");
  EXPECT_TRUE(h_.Has("Quantiles for Distribution of Simulated Function")) << h_.Dump();

  Run("SIMULATE;Level=0.9$");
  EXPECT_TRUE(h_.Has("90% Confidence Interval")) << h_.Dump();
  std::istringstream row(LineStarting("Avrg. Function").substr(14));
  double value = 0, se = 0, t = 0, lower = 0, upper = 0;
  row >> value >> se >> t >> lower >> upper;
  EXPECT_NEAR((upper - value) / se, 1.645, 2e-3);
  Run("SIMULATE;Level=0.5$");
  EXPECT_TRUE(h_.Has("80% Confidence Interval")) << h_.Dump();

  Run("SIMULATE;Set:hp*=1.1$");
  EXPECT_TRUE(h_.Has("Simulation is computed with fixed settings and discrete changes"));
  // The change of a linear function is b_hp times a tenth of the mean of hp (146.6875).
  const std::vector<double> b = RegressHarness::Matrix("B");
  ASSERT_EQ(PartialEffectRows.value.size(), 1u);
  EXPECT_NEAR(PartialEffectRows.value[0], b[2] * 0.1 * 146.6875, 1e-6);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

namespace tbk {
namespace TBK_TEST_FILE {

// SAVE keeps the set-up of a three-parameter model as a 1603 x 1 LastModl; after RESET and
// LOAD, PARTIALS gives the same results. A project saved before any model brings no set-up.
TEST_F(PartialsTest, StoredSetUpSurvivesSaveAndLoad) {
  // Names of this process's own, so that runs side by side do not share the files.
  const std::string dir = ::testing::TempDir() + "tbk_partials_" + std::to_string(getpid());
  const std::string empty = dir + "_empty";
  const std::string kept = dir + "_kept";
  LoadMtcars();
  Run("SAVE;FILE=" + empty + "$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp$\nPARTIALS;Effects:wt/hp$");
  const PartialEffectRowsRecord before = PartialEffectRows;
  ASSERT_EQ(before.value.size(), 2u) << h_.Dump();
  Run("SAVE;FILE=" + kept + "$\nRESET$");
  Run("LOAD;FILE=" + kept + ".tpj$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const int slot = FindMatrix(EngineName("LastModl"));
  ASSERT_GT(slot, 0) << h_.Dump();
  EXPECT_EQ(MatrixTable.rows[static_cast<std::size_t>(slot)], 1603);
  EXPECT_EQ(MatrixTable.columns[static_cast<std::size_t>(slot)], 1);
  Run("PARTIALS;Effects:wt/hp$");
  ASSERT_EQ(PartialEffectRows.value.size(), 2u) << h_.Dump();
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(PartialEffectRows.value[i], before.value[i]);
    EXPECT_EQ(PartialEffectRows.se[i], before.se[i]);
  }
  Run("LOAD;FILE=" + empty + ".tpj$");
  Run("PARTIALS;Effects:wt$");
  EXPECT_TRUE(h_.Has("Previous model did not store model setup for PARTIALS.")) << h_.Dump();
  std::remove((empty + ".tpj").c_str());
  std::remove((kept + ".tpj").c_str());
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

namespace tbk {
namespace TBK_TEST_FILE {

// ;Summary keeps the per-effect boxes out and stores the effects as PRTLFCTS; ;Save keeps each
// observation's effect and standard error in PARTLFCT and SE_PARTL; ;List writes one line per
// observation; ;Det adds the variance decomposition; a weight variable enters the averages.
TEST_F(PartialsTest, SummarySaveListDetailsAndWeights) {
  LoadMtcars();
  Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp$");
  Run("PARTIALS;Summary;Effects:wt/hp$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_FALSE(h_.Has("APE. Function")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Partial Effects Averaged Over Observations")) << h_.Dump();
  const std::vector<double> b = RegressHarness::Matrix("B");
  const std::vector<double> pe = RegressHarness::Matrix("PRTLFCTS");
  ASSERT_EQ(pe.size(), 2u) << h_.Dump();
  EXPECT_NEAR(pe[0], b[1], 1e-8);
  EXPECT_NEAR(pe[1], b[2], 1e-8);

  Run("SIMULATE;Keep=fit;List$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Results are saved as variable FIT     . Std.Errors as SE_FNCTN"))
      << h_.Dump();
  EXPECT_TRUE(h_.Has("Obs. =   32")) << h_.Dump();
  Run("CREATE;d=fit-(b(1)+b(2)*wt+b(3)*hp)$\nCALC;m=max(abs(d))$");
  EXPECT_LT(RegressHarness::Scalar("M"), 1e-9) << h_.Dump();

  Run("SIMULATE;Det$");
  EXPECT_TRUE(h_.Has("(Var. Decomp.: Estimation")) << h_.Dump();
  EXPECT_TRUE(h_.Has("Delta method|a")) << h_.Dump();

  // Difference in differences over three dummies of a linear function: b1 - b2 - b3.
  Run("CREATE;c8=cyl=8$\nREGRESS;Lhs=mpg;Rhs=one,wt,vs,am,c8$");
  Run("SIMULATE;DiD=vs,am,c8$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Simulation is computing difference in difference")) << h_.Dump();
  const std::vector<double> bd = RegressHarness::Matrix("B");
  ASSERT_EQ(PartialEffectRows.value.size(), 1u) << h_.Dump();
  EXPECT_NEAR(PartialEffectRows.value[0], bd[2] - bd[3] - bd[4], 1e-9);
  // The same over a ;Function= with the regression's estimates.
  Run("SIMULATE;Function=c1+c2*wt+c3*vs+c4*am+c5*c8;Labels=c1,c2,c3,c4,c5;DiD=vs,am,c8$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  ASSERT_EQ(PartialEffectRows.value.size(), 1u) << h_.Dump();
  EXPECT_NEAR(PartialEffectRows.value[0], bd[2] - bd[3] - bd[4], 1e-9);
  const std::vector<double> vd = RegressHarness::Matrix("VARB");
  const double var = vd[12] + vd[18] + vd[24] - 2 * vd[13] - 2 * vd[14] + 2 * vd[19];
  EXPECT_NEAR(PartialEffectRows.se[0], std::sqrt(var), 1e-7);
  Run("SIMULATE;DiD=vs,am$");
  EXPECT_TRUE(h_.Has(";DiD = setup requires 3 dummy variables,post_t,post_c,pre_t")) << h_.Dump();
  Run("REGRESS;Lhs=mpg;Rhs=one,wt,hp$");

  // Weighted by am the average fitted value is the mean over the manual cars.
  Run("SIMULATE;Wts=am$");
  EXPECT_TRUE(h_.Has("are weighted by AM")) << h_.Dump();
  ASSERT_EQ(PartialEffectRows.value.size(), 1u) << h_.Dump();
  const double weighted = PartialEffectRows.value[0];
  Run("CALC;FOR[am=1];mm=xbr(fit)$");
  EXPECT_NEAR(weighted, RegressHarness::Scalar("MM"), 1e-9) << h_.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

namespace tbk {
namespace TBK_TEST_FILE {

// After a count model SIMULATE's average function is the mean of the fitted values the
// estimator keeps: the Poisson mean with an exposure variable, the zero-inflated and hurdle
// means of each link and count kind.
TEST_F(PartialsTest, CountModelsSimulateTheirKeptFittedMeans) {
  Run("IMPORT;FILE=" + RegressHarness::Fixture("count/biochem.csv") + "$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  Run("CREATE;ex=0.5+phd/4$");
  const std::string bio = "Lhs=art;Rhs=one,fem,mar,kid5,phd,ment";
  const std::string commands[] = {
      "POISSON;" + bio + ";Exposure=ex",
      "POISSON;" + bio + ";ZIP;Rh2=one,ment",
      "NEGBIN;" + bio + ";ZIP=Normal;Rh2=one,ment",
      "POISSON;" + bio + ";Hurdle;Rh2=one,fem,kid5",
      "NEGBIN;" + bio + ";Hurdle;Rh2=one,fem,kid5;Normal",
  };
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    Run(command + ";Keep=fit$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    Run("SIMULATE$");
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    ASSERT_EQ(PartialEffectRows.value.size(), 1u) << h_.Dump();
    Run("CALC;mfit=xbr(fit)$");
    EXPECT_NEAR(PartialEffectRows.value[0], RegressHarness::Scalar("MFIT"), 1e-8) << h_.Dump();
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk

namespace tbk {
namespace TBK_TEST_FILE {

// After the multinomial logit of BankWages: every outcome's average probability (SIMULATE),
// the average derivative in education and the first difference in minority, with their
// delta-method standard errors, equal R's (make_partials_mlogit_oracle.R); ;Outcome=j keeps
// one outcome; an outcome above the last and a scenario grid over every outcome are refused.
TEST_F(PartialsTest, MultinomialLogitOutcomesEqualR) {
  const auto bank = testing::ReadReference("tests/oracle/choice/mlogit_reference.txt");
  const auto ref = testing::ReadReference("tests/oracle/userfunc/partials_mlogit_reference.txt");
  ASSERT_FALSE(ref.empty());
  testing::LoadColumns({"JOB", "EDUC", "MINORITY"},
                       {bank.at("bank.job"), bank.at("bank.educ"), bank.at("bank.minority")});
  Run("LOGIT;Lhs=job;Rhs=one,educ,minority$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  const std::pair<std::string, std::string> passes[] = {
      {"SIMULATE$", "mlogit_avgprob"},
      {"PARTIALS;Effects:educ$", "mlogit_ape_educ"},
      {"PARTIALS;Outcome=*;Effects:minority$", "mlogit_ape_minority"},
  };
  for (const auto& [command, key] : passes) {
    SCOPED_TRACE(command);
    Run(command);
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    ASSERT_EQ(PartialEffectRows.value.size(), 3u) << h_.Dump();
    for (std::size_t j = 0; j < 3; ++j) {
      EXPECT_NEAR(PartialEffectRows.value[j], ref.at(key)[j], 1e-6) << j;
      EXPECT_NEAR(PartialEffectRows.se[j], ref.at(key + "_se")[j], 2e-6) << j;
    }
  }
  EXPECT_TRUE(h_.Has("Multinomial Logit Prob[Y = 0,...,2]")) << h_.Dump();
  EXPECT_TRUE(h_.Has("APE Prob(y= 2)")) << h_.Dump();
  // ;Summary does not hide the rows of the outcome loop; at the means they carry their labels.
  Run("PARTIALS;Summary;Means;Effects:educ$");
  ASSERT_EQ(PartialEffectRows.value.size(), 3u) << h_.Dump();
  EXPECT_TRUE(h_.Has("PE P(y= 2|mns)")) << h_.Dump();
  Run("SIMULATE;Outcome=1$");
  ASSERT_EQ(PartialEffectRows.value.size(), 1u) << h_.Dump();
  EXPECT_NEAR(PartialEffectRows.value[0], ref.at("mlogit_avgprob")[1], 1e-6);
  EXPECT_TRUE(h_.Has("Multinomial Logit Probability Y =  1")) << h_.Dump();

  const std::pair<std::string, std::string> refusals[] = {
      {"PARTIALS;Outcome=3;Effects:educ$", "785"},
      {"PARTIALS;Effects:minority&educ=8(2)12$", "890"},
  };
  for (const auto& [command, code] : refusals) {
    SCOPED_TRACE(command);
    Run(command);
    ASSERT_EQ(h_.Reports().size(), 1u) << h_.Dump();
    EXPECT_NE(h_.Reports()[0].find(code), std::string::npos) << h_.Dump();
  }
}

// A categorical variable of the model's list (#cyl, and #cyl*hp for its classes times hp)
// after POISSON: PARTIALS;Effects:#cyl gives the average observed function minus the base
// class, then each class and the base against the base; SIMULATE;Scenario:#cyl the average
// function under each class. Values and delta-method standard errors equal R's
// (tests/oracle/userfunc/make_partials_categorical_oracle.R). A name the model did not expand
// (or whose dummies the stored model does not use), and a Z range with a categorical variable,
// are refused.
TEST_F(PartialsTest, CategoricalVariableEqualsR) {
  const auto ref =
      testing::ReadReference("tests/oracle/userfunc/partials_categorical_reference.txt");
  ASSERT_FALSE(ref.empty());
  LoadMtcars();
  const std::pair<std::string, std::string> models[] = {
      {"POISSON;Lhs=carb;Rhs=one,wt,#cyl$", "main"},
      {"POISSON;Lhs=carb;Rhs=one,wt,#cyl,#cyl*hp$", "int"},
  };
  for (const auto& [model, tag] : models) {
    SCOPED_TRACE(model);
    Run(model);
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    const std::vector<double> b = RegressHarness::Matrix("B");
    ASSERT_EQ(b.size(), ref.at(tag + "_b").size());
    for (std::size_t k = 0; k < b.size(); ++k) EXPECT_NEAR(b[k], ref.at(tag + "_b")[k], 1e-6);
    for (const std::string& kind : {std::string("pe"), std::string("sim")}) {
      SCOPED_TRACE(kind);
      Run(kind == "pe" ? "PARTIALS;Effects:#cyl$" : "SIMULATE;Scenario:#cyl$");
      ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
      const std::vector<double>& want = ref.at(tag + "_" + kind);
      const std::vector<double>& want_se = ref.at(tag + "_" + kind + "_se");
      ASSERT_EQ(PartialEffectRows.value.size(), want.size()) << h_.Dump();
      for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(PartialEffectRows.value[i], want[i], 1e-6 * std::max(1.0, want[i])) << i;
        EXPECT_NEAR(PartialEffectRows.se[i], want_se[i], 1e-5 * std::max(0.1, want_se[i])) << i;
      }
      EXPECT_TRUE(h_.Has("Simulation and partial effects based on categorical variable CYL"))
          << h_.Dump();
      EXPECT_TRUE(h_.Has("Base value   4      11   0.34375   CYL   =4")) << h_.Dump();
      EXPECT_TRUE(h_.Has("             8      14   0.43750   CYL   =8")) << h_.Dump();
      EXPECT_TRUE(h_.Has("Base case has all category variables set to zero for all observs."));
      EXPECT_EQ(h_.Has("Results include interactions of category variable with"), tag == "int");
    }
    EXPECT_TRUE(h_.Has("CYL           6")) << h_.Dump();
  }
  Run("PARTIALS;Summary;Effects:#cyl$");
  ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
  EXPECT_TRUE(h_.Has("Effect is function with category variable = 1 vs. base, CYL      =  4"))
      << h_.Dump();
  struct Refusal {
    const char* command;
    const char* code;
    const char* text;
  };
  const Refusal refusals[] = {
      {"PARTIALS;Effects:#gear$", "785", "Setup for #cat.var. is incorrect."},
      // DSTAT makes the dummies, but the stored regression does not use them.
      {"REGRESS;Lhs=mpg;Rhs=one,wt$\nDSTAT;Rhs=#cyl$\nPARTIALS;Effects:#cyl$", "785",
       "Setup for #cat.var. is incorrect."},
      {"SIMULATE;Scenario:#cyl&wt=2(1)4$", "890", "#categorical variable with & Z"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.command);
    Run(r.command);
    ASSERT_EQ(h_.Reports().size(), 1u) << h_.Dump();
    EXPECT_NE(h_.Reports()[0].find(r.code), std::string::npos) << h_.Dump();
    EXPECT_TRUE(h_.Has(r.text)) << h_.Dump();
  }
}

// The effect of a variable that enters only through a #cyl*x term: its dummies follow x while
// the effect moves it, averaged and at the means (where they keep their shares of x's mean),
// and for a binary x from 0 (the observation's own class takes x); so do they when ;Set: fixes
// x. Equal to R's.
TEST_F(PartialsTest, InteractingVariableMovesItsCategoryProducts) {
  const auto ref =
      testing::ReadReference("tests/oracle/userfunc/partials_categorical_reference.txt");
  LoadMtcars();
  struct Case {
    const char* model;
    const char* partials;
    const char* key;
    std::size_t at;
  };
  const Case cases[] = {
      {"POISSON;Lhs=carb;Rhs=one,wt,#cyl,#cyl*hp$", "PARTIALS;Effects:hp$", "int_hp", 0},
      {"POISSON;Lhs=carb;Rhs=one,wt,#cyl,#cyl*hp$", "PARTIALS;Effects:hp;Means$", "int_hp", 2},
      {"POISSON;Lhs=carb;Rhs=one,wt,#cyl,#cyl*am$", "PARTIALS;Effects:am$", "am_ape", 0},
      {"POISSON;Lhs=carb;Rhs=one,wt,#cyl,#cyl*am$", "SIMULATE;Set:am=1$", "am_set1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.partials);
    Run(c.model);
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    Run(c.partials);
    ASSERT_TRUE(h_.Errors().empty()) << h_.Dump();
    ASSERT_EQ(PartialEffectRows.value.size(), 1u) << h_.Dump();
    const std::vector<double>& want = ref.at(c.key);
    EXPECT_NEAR(PartialEffectRows.value[0], want[c.at], 1e-6 * std::fabs(want[c.at]));
    EXPECT_NEAR(PartialEffectRows.se[0], want[c.at + 1], 1e-5 * want[c.at + 1]);
  }
  const std::vector<double> b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), ref.at("am_b").size());
  for (std::size_t k = 0; k < b.size(); ++k) EXPECT_NEAR(b[k], ref.at("am_b")[k], 1e-6);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
