// The further forms of the parametric SURVIVAL models, checked against R
// (tests/oracle/duration/make_parametric_oracle.R): variance heterogeneity (;Hfn) and
// truncation (;Limits, ;Upper) against optim fits of their likelihoods, ;Rst= and ;Cml:
// against survreg of the restricted models, ;Cluster= against sandwich's clustered covariance
// of survreg, the predictions of ;Keep and ;Res against survreg's linear predictor, and the
// Gompertz model of the duration itself (accelerated form, ;Start= and ;Start=*) against an
// optim fit on simulated data; the form conflicts and data errors of these forms; the fitted
// survival and hazard curves against R's distribution functions
// (tests/oracle/duration/make_survival_curves_oracle.R); the start regression (;OLS) against
// lm (make_survival_results_oracle.R).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/duration/parametric_survival.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

std::map<std::string, std::vector<double>> Reference() {
  return ReadReference("tests/oracle/duration/parametric_reference.txt");
}

std::vector<double> StandardErrors() {
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  const auto k = static_cast<std::size_t>(std::lround(std::sqrt(static_cast<double>(V.size()))));
  std::vector<double> se;
  for (std::size_t i = 0; i < k; ++i) se.push_back(std::sqrt(std::max(0.0, V[i * k + i])));
  return se;
}

void ExpectNoError(const RegressHarness& h) {
  for (const auto& line : h.Lines()) ASSERT_NE(line.rfind("Error", 0), 0u) << line << h.Dump();
  ASSERT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0) << h.Dump();
}

// One estimated model against its reference: B, the standard errors and LOGL.
struct FitCase {
  const char* key;
  const char* command;
  double tol_b, tol_se;
};

void CheckFits(const FitCase* cases, std::size_t count) {
  const auto ref = Reference();
  for (std::size_t c = 0; c < count; ++c) {
    const std::string key = cases[c].key;
    RegressHarness h;
    RegressHarness::LoadCsv("duration/lung.csv");
    h.Run(std::string("CREATE;logt=log(time);lo=2+sex;cl=1+int((_obsno-1)/4)$\n") +
          cases[c].command);
    ExpectNoError(h);
    ExpectClose(RegressHarness::Matrix("B"), ref.at(key + ".b"), RelativeOrAbsolute(cases[c].tol_b),
                key + " B");
    ExpectClose(StandardErrors(), ref.at(key + ".se"), RelativeOrAbsolute(cases[c].tol_se),
                key + " se");
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-6) << key;
  }
}

// ;Hfn=sex: sigma_i = sigma exp(delta sex), delta between b and sigma, BHHH errors.
TEST(SurvivalForms, VarianceHeterogeneityEqualsOptimFit) {
  const FitCase cases[] = {
      {"hfn.weibull", "SURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=Weibull;Hfn=sex$", 1e-5, 1e-3},
      {"hfn.lognormal", "SURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=Normal;Hfn=sex$", 1e-5,
       1e-3}};
  CheckFits(cases, std::size(cases));
  RegressHarness h;
  RegressHarness::LoadCsv("duration/lung.csv");
  h.Run("CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=W;Hfn=sex$");
  EXPECT_TRUE(h.Has("Variance heterogeneity loglinear model")) << h.Dump();
  EXPECT_TRUE(h.Has("Variables in variance heterogeneity")) << h.Dump();
  // Each observation's log likelihood in LOGL_OBS, summing to LOGL.
  const int logl = FindVariable(EngineName("LOGL_OBS"));
  ASSERT_GT(logl, 1);
  double sum = 0.0;
  for (int r = 1; r <= 228; ++r) sum += FetchDataCell(r, logl - 1);
  EXPECT_NEAR(sum, RegressHarness::Scalar("LOGL"), 1e-8);
}

// ;Limits=: a variable lower and a constant upper limit, an upper limit alone (;Upper, the
// lower at 0.0001), a lower limit alone (the upper at 1,000,000: no limit).
TEST(SurvivalForms, TruncationEqualsOptimFit) {
  const FitCase cases[] = {
      {"trunc.weibull", "SURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=Weibull;Limits=lo,3000$",
       1e-5, 1e-3},
      {"trunc.loglogistic",
       "SURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=Logistic;Limits=3000;Upper$", 1e-5, 1e-3},
      {"trunc.lognormal", "SURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=Normal;Limits=4$", 1e-5,
       1e-3},
      // Newton's method under truncation works with the outer product (BHHH): the same
      // covariance.
      {"trunc.weibull",
       "SURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=Weibull;Limits=lo,3000;Alg=Newton$", 1e-5,
       1e-3}};
  CheckFits(cases, std::size(cases));
  RegressHarness h;
  RegressHarness::LoadCsv("duration/lung.csv");
  h.Run(
      "CREATE;logt=log(time);lo=2+sex$\nSURVIVAL;Lhs=logt,died;Rhs=one,age;Model=W;"
      "Limits=lo,3000$");
  EXPECT_TRUE(h.Has("Lower truncation at LO          Upper truncation at  3000.00")) << h.Dump();
  // Censored durations under an upper limit below 100000: a warning in the trace.
  const auto warned = [&h] {
    for (const auto& line : h.TraceLines())
      if (line.find("WARNING! Censoring and upper truncation.") != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(warned());
  RegressHarness h2;
  RegressHarness::LoadCsv("duration/lung.csv");
  h2.Run("CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age;Model=W;Limits=4$");
  for (const auto& line : h2.TraceLines())
    EXPECT_EQ(line.find("WARNING! Censoring"), std::string::npos) << line;
}

// ;Rst= fixing the sex coefficient at 0 and ;Cml: tying the age and sex coefficients, with
// Newton's method: the restricted survreg fits and their covariance.
TEST(SurvivalForms, RestrictionsEqualRestrictedSurvreg) {
  const FitCase cases[] = {
      {"rst", "SURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=Weibull;Alg=Newton;Rst=b0,b1,0,sg$",
       1e-6, 1e-5},
      {"cml", "SURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=Weibull;Alg=Newton;Cml:b(2)+b(3)=0$",
       1e-6, 1e-5}};
  CheckFits(cases, std::size(cases));
}

// ;Cluster=cl (blocks of four rows) with Newton's method: V M V against sandwich's vcovCL.
TEST(SurvivalForms, ClusterCovarianceEqualsSandwich) {
  const auto ref = Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("duration/lung.csv");
  h.Run(
      "CREATE;logt=log(time);cl=1+int((_obsno-1)/4)$\n"
      "SURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=Weibull;Alg=Newton;Cluster=cl$");
  ExpectNoError(h);
  ExpectClose(StandardErrors(), ref.at("cluster.se"), RelativeOrAbsolute(1e-5), "se");
  EXPECT_TRUE(h.Has("adjusted for data clustering")) << h.Dump();
}

// ;Keep= and ;Res=: the hazard and the generalized residual -ln S at the observed duration.
TEST(SurvivalForms, PredictionsEqualSurvregLinearPredictor) {
  const auto ref = Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("duration/lung.csv");
  h.Run(
      "CREATE;logt=log(time)$\n"
      "SURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=Weibull;Keep=hz;Res=gres$");
  ExpectNoError(h);
  const int hz = FindVariable(EngineName("HZ"));
  const int gres = FindVariable(EngineName("GRES"));
  ASSERT_GT(hz, 1) << h.Dump();
  ASSERT_GT(gres, 1) << h.Dump();
  const auto want_hz = ref.at("pred.hazard");
  const auto want_gres = ref.at("pred.gres");
  for (int r = 1; r <= 5; ++r) {
    const auto i = static_cast<std::size_t>(r - 1);
    EXPECT_NEAR(FetchDataCell(r, hz - 1), want_hz[i], 1e-5 * want_hz[i]) << r;
    EXPECT_NEAR(FetchDataCell(r, gres - 1), want_gres[i], 1e-5 * want_gres[i]) << r;
  }
}

// The Gompertz model of the duration itself (accelerated form): from ;Start= values, and with
// ;Start=* from the LMDA and S an earlier model left.
TEST(SurvivalForms, GompertzAcceleratedEqualsOptimFit) {
  const auto ref = Reference();
  for (const char* start : {"Start=0,0,1", "Start=*"}) {
    RegressHarness h;
    RegressHarness::LoadCsv("duration/gompertz.csv");
    h.Run(std::string("CREATE;lt=log(dur)$\nSURVIVAL;Lhs=lt,dead;Rhs=one,x;Model=Weibull$\n") +
          "SURVIVAL;Lhs=dur,dead;Rhs=one,x;Model=Gompertz;" + start + "$");
    ExpectNoError(h);
    ExpectClose(RegressHarness::Matrix("B"), ref.at("gompertz.b"), RelativeOrAbsolute(1e-5), start);
    ExpectClose(StandardErrors(), ref.at("gompertz.se"), RelativeOrAbsolute(1e-3), start);
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("gompertz.logl")[0], 1e-6) << start;
  }
}

// The Cox model with strata bounded by a list (;Str=age;Limits=50,60,70): four strata (the
// strata table is shown in tests/scripts/survival_forms.tbk).
TEST(SurvivalForms, CoxStratumBoundariesEqualCoxph) {
  const FitCase cases[] = {
      {"coxbounds", "SURVIVAL;Lhs=time,died;Rhs=sex;Str=age;Limits=50,60,70$", 1e-6, 1e-5}};
  CheckFits(cases, std::size(cases));
}

TEST(SurvivalForms, ConflictsAndDataErrors) {
  struct Case {
    const char* command;
    const char* expected;
  };
  const Case cases[] = {
      {"SURVIVAL;Lhs=logt,died;Rhs=one,age;Model=Exponential;Hfn=sex$",
       "558: Variance het. model is for Logistic,Weibull,Normal models."},
      {"SURVIVAL;Lhs=logt,died;Rhs=one,age;Model=Exponential;Hfn=sex;Limits=4$",
       "558: Variance het. model is not available for truncation model."},
      {"SURVIVAL;Lhs=logt,died;Rhs=one,age;Model=W;Limits=10,3000$",
       "563: Data error: OBS.=    57 T=    5.00 Limits=   10.00 3000.00"},
      // A Cox model leaves LMDA at 0: no earlier Gompertz fit to start from.
      {"SURVIVAL;Lhs=time,died;Rhs=age$\nSURVIVAL;Lhs=time,died;Rhs=one,age;Model=Gompertz;"
       "Start=*$",
       "134"},
      {"SURVIVAL;Lhs=time,died;Cluster=sex$", "890"},
      {"SURVIVAL;Lhs=time,died;Rhs=sex;Str=age;Limits=1,2,3,4,5,6,7,8,9$", "258"},
      {"SURVIVAL;Lhs=time,died;Rhs=sex;Str=age;Limits=60,50$", "258"},
      {"SURVIVAL;Lhs=time,died;Rhs=sex;Limits=60$", "890"},
  };
  for (const Case& c : cases) {
    RegressHarness h;
    RegressHarness::LoadCsv("duration/lung.csv");
    h.Run(std::string("CREATE;logt=log(time)$\n") + c.command);
    EXPECT_TRUE(h.Has(c.expected)) << c.command << "\n" << h.Dump();
  }
}

// ;OLS: the least-squares start regression of log t (lm in
// tests/oracle/duration/make_survival_results_oracle.R), its box and coefficient table before
// the model's own; the start regression's signs are reversed in the hazard model's start.
TEST(SurvivalParametric, StartRegressionTableEqualsLm) {
  const auto ref = ReadReference("tests/oracle/duration/survival_results_reference.txt");
  RegressHarness h;
  RegressHarness::LoadCsv("duration/lung.csv");
  h.Run("CREATE;logt=log(time)$\nSURVIVAL;Lhs=logt,died;Rhs=one,age,sex;Model=Weibull;OLS$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has(" Log-linear survival regression model:WEIBULL")) << h.Dump();
  EXPECT_TRUE(h.Has("Censoring status variable is DIED")) << h.Dump();
  EXPECT_TRUE(h.Has("Least squares is used to obtain starting values for MLE.")) << h.Dump();
  char line[96];
  std::snprintf(line, sizeof line, "Standard error of e  =%15.5f", ref.at("ols.s")[0]);
  EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();
  std::snprintf(line, sizeof line, "R-squared            =%15.5f", ref.at("ols.r2")[0]);
  EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();
  const char* labels[] = {"Constant", "     AGE", "     SEX"};
  const auto b = ref.at("ols.b"), se = ref.at("ols.se");
  for (std::size_t k = 0; k < 3; ++k) {
    std::snprintf(line, sizeof line, "%s|%11.5f", labels[k], b[k]);
    EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();
    std::snprintf(line, sizeof line, "%12.5f", se[k]);
    EXPECT_TRUE(h.Has(line)) << line << "\n" << h.Dump();
  }
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
}

// The percentile durations by distribution code: the Gompertz hazard of the nonparametric
// fit and gamma heterogeneity against root finding in R; the exponential (Weibull, P = 1)
// median ln 2 / lambda and first quartile ln 4 / lambda.
TEST(SurvivalPercentiles, DurationsWhereSurvivalFallsToEachLevel) {
  const auto ref = ReadReference("tests/oracle/duration/survival_results_reference.txt");
  const double levels[] = {0.25, 0.50, 0.75, 0.95};
  const double gompertz[] = {0.5, 0.2, 0.0}, het[] = {0.01, 1.4, 0.6}, expo[] = {0.02, 1.0, 0.0};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(SurvivalPercentileTime(gompertz, 5, levels[i], false, false),
                ref.at("pct.gompertz")[i], 1e-9);
    EXPECT_NEAR(SurvivalPercentileTime(het, 2, levels[i], true, false), ref.at("pct.het")[i], 1e-7);
  }
  EXPECT_NEAR(SurvivalPercentileTime(expo, 2, 0.5, false, false), std::log(2.0) / 0.02, 1e-10);
  EXPECT_NEAR(SurvivalPercentileTime(expo, 4, 0.25, false, false), std::log(4.0) / 0.02, 1e-10);
}

// The fitted curves at points 2, 37 and 100 of 100 steps to t_max; the first point is
// duration 0 with survival 1 whatever the form.
TEST(SurvivalCurves, EqualRDistributionFunctions) {
  const auto ref = ReadReference("tests/oracle/duration/survival_curves_reference.txt");
  struct Case {
    const char* key;
    int type;
    bool ph_form;
    double lambda, P, theta, t_max;
  };
  const Case cases[] = {
      {"logistic", 1, false, 0.0025, 1.3, 0.0, 1022},
      {"weibull", 2, false, 0.0025, 1.3, 0.0, 1022},
      {"normal", 3, false, 0.0025, 1.3, 0.0, 1022},
      {"exponential", 4, false, 0.0025, 1.0, 0.0, 1022},
      {"gamma", 6, false, 0.0025, 1.3, 0.7, 1022},
      {"het", 2, false, 0.0025, 1.3, 0.7, 1022},
      {"gompertz", 5, false, 0.8, 0.3, 0.0, 4},
      {"gompertzph", 5, true, 0.3, 2.0, 0.0, 4},
  };
  for (const Case& c : cases) {
    const std::string key = c.key;
    const SurvivalCurves curves =
        ComputeSurvivalCurves(c.type, c.ph_form, c.lambda, c.P, c.theta, c.t_max);
    ASSERT_EQ(curves.t.size(), 100u) << key;
    EXPECT_EQ(curves.t[0], 0.0f) << key;
    EXPECT_EQ(curves.survival[0], 1.0f) << key;
    EXPECT_EQ(curves.integrated_hazard[0], 0.0f) << key;
    const auto S = ref.at(key + ".S"), h = ref.at(key + ".h");
    const int points[] = {2, 37, 100};
    for (int j = 0; j < 3; ++j) {
      const auto i = static_cast<std::size_t>(points[j] - 1);
      EXPECT_NEAR(curves.t[i], points[j] * c.t_max / 100, 1e-4) << key;
      EXPECT_NEAR(curves.survival[i], S[static_cast<std::size_t>(j)], 2e-6) << key << " " << i;
      EXPECT_NEAR(curves.hazard[i], h[static_cast<std::size_t>(j)],
                  2e-6 * h[static_cast<std::size_t>(j)])
          << key << " " << i;
      EXPECT_NEAR(curves.integrated_hazard[i], -std::log(S[static_cast<std::size_t>(j)]),
                  2e-6 * std::max(1.0, -std::log(S[static_cast<std::size_t>(j)])))
          << key << " " << i;
    }
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
