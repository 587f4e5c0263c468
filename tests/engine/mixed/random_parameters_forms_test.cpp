// The random-parameters forms of the two-equation probit models (the bivariate probit, its
// sample-selection form, the partial-observability probit), of the sample selection model (with
// the held probit; with random effects in both equations) and of the multinomial logit with
// random effects: the density rows and the fits against an R transcription of the same
// simulated likelihood with the same Halton draws
// (tests/oracle/mixed/make_random_parameters_bivariate_oracle.R), each form at zero scales
// against its base command's log-likelihood, the reported parameterisation, the labels and the
// start errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fsrc/mixed/random_parameters_bivariate.h"
#include "fsrc/mixed/random_parameters_fit.h"
#include "fsrc/mixed/random_parameters_multinomial.h"
#include "fsrc/mixed/random_parameters_selection.h"
#include "tests/engine/regress_harness.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

const Vec& Ref(const std::string& key) {
  const Vec& v =
      ReferenceValues("tests/oracle/mixed/random_parameters_bivariate_reference.txt", key);
  EXPECT_FALSE(v.empty()) << key;
  return v;
}

void Load(RegressHarness& h) {
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR +
        "/tests/scripts/random_parameters_bivariate.csv$");
}

// The criterion of the last fit at the full vector theta (1-based, K): ln L.
double LogLikelihoodAt(const Vec& theta) {
  RandomParametersSample& s = RandomParametersLastRun.fit.sample;
  const int n = s.layout.NPAR;
  Vec b(Z(n + 1), 0.0), g(Z(n + 1), 0.0), H(Z((n + 2) * (n + 2) + 1), 0.0);
  for (int i = 1; i <= s.layout.K; ++i)
    if (const int m = s.map[Z(i)]; m > 0) b[Z(m)] = theta[Z(i)];
  CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), n)};
  EvaluateRandomParametersCriterion({}, Vec1<const double>(b.data(), n), out, s);
  EXPECT_EQ(out.err, 0);
  return -out.F;
}

TEST(RandomParametersForms, RowsEqualTheTranscribedDensities) {
  const std::pair<const char*, PeriodDensity> forms[] = {
      {"biv", PeriodDensity::kBivariateProbit},
      {"sel", PeriodDensity::kBivariateSelection},
      {"pob", PeriodDensity::kPartialObservability}};
  for (const auto& [name, density] : forms)
    for (int i = 1; i <= 4; ++i) {
      const Vec& r = Ref(std::string("row.") + name + "." + std::to_string(i));
      ASSERT_EQ(r.size(), 9u);
      double d1 = 0.0, d2 = 0.0, dt = 0.0;
      const double f = BivariateProbitPeriod(density, r[0], r[1], r[2], r[3], r[4], d1, d2, dt);
      SCOPED_TRACE(std::string(name) + " row " + std::to_string(i));
      EXPECT_NEAR(f, r[5], 1e-10);
      EXPECT_NEAR(d1, r[6], 1e-10);
      EXPECT_NEAR(d2, r[7], 1e-10);
      EXPECT_NEAR(dt, r[8], 1e-10);
    }
  // The selection model's row: y, a, g, theta, t; ln f and its derivatives by a, theta, t (R's
  // by numerical differentiation).
  for (int i = 1; i <= 3; ++i) {
    const Vec& r = Ref("row.selection." + std::to_string(i));
    ASSERT_EQ(r.size(), 9u);
    double dlda = 0.0, dtail[2] = {0.0, 0.0};
    const double f = SelectionPeriod(r[0], r[1], r[2], r.data() + 3, dlda, dtail);
    SCOPED_TRACE("selection row " + std::to_string(i));
    EXPECT_NEAR(f, r[5], 1e-10);
    EXPECT_NEAR(dlda, r[6], 1e-8);
    EXPECT_NEAR(dtail[0], r[7], 1e-8);
    EXPECT_NEAR(dtail[1], r[8], 1e-8);
  }
  // The selection model with random effects: y, d, a1, a2, theta, t; ln f and its derivatives
  // by a1, a2, theta, t.
  for (int i = 1; i <= 3; ++i) {
    const Vec& r = Ref("row.effects." + std::to_string(i));
    ASSERT_EQ(r.size(), 11u);
    double d1 = 0.0, d2 = 0.0, dtail[2] = {0.0, 0.0};
    const double f = SelectionEffectsPeriod(r[0], r[1], r[2], r[3], r.data() + 4, d1, d2, dtail);
    SCOPED_TRACE("selection effects row " + std::to_string(i));
    EXPECT_NEAR(f, r[6], 1e-10);
    EXPECT_NEAR(d1, r[7], 1e-8);
    EXPECT_NEAR(d2, r[8], 1e-8);
    EXPECT_NEAR(dtail[0], r[9], 1e-8);
    EXPECT_NEAR(dtail[1], r[10], 1e-8);
  }
  // A cell whose probability vanishes adds ln 1e-10 and no gradient.
  double d1 = 1.0, d2 = 1.0, dt = 1.0;
  const double f =
      BivariateProbitPeriod(PeriodDensity::kBivariateProbit, 1.0, 1.0, -30.0, 2.0, 0.0, d1, d2, dt);
  EXPECT_DOUBLE_EQ(f, std::log(1e-10));
  EXPECT_EQ(d1, 0.0);
  EXPECT_EQ(dt, 0.0);
}

TEST(RandomParametersForms, EstimatesEqualTheTranscribedSimulatedLikelihood) {
  struct Case {
    const char* command;
    const char* key;
    const char* title;
  };
  const Case cases[] = {
      {"BIVARIATE PROBIT;Lhs=y1,y2;Rh1=one,x1;Rh2=one,x2;RPM;FCN=one(N);PTS=100;HALTON;Pds=5$",
       "bivariate", "Bivariate Probit model"},
      {"PROBIT;Lhs=yp;Rhs=one,x1;Rh2=one,x2;RPM;FCN=one(N);PTS=100;HALTON;Pds=5$", "partial",
       "Partial observability probit model"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RegressHarness h;
    Load(h);
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::string key = c.key;
    const Vec b = RegressHarness::Matrix("B");
    ExpectVectorNear(b, Ref(key + ".b"), 1e-5, "B");
    ExpectVectorNear(RegressHarness::StandardErrors(), Ref(key + ".se"), 1e-4, "standard errors");
    const double logl = Ref(key + ".logl")[0];
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
    EXPECT_NEAR(RegressHarness::Scalar("RHO"), Ref(key + ".b").back(), 1e-5);
    // The restricted model is the two probits' sum.
    const double base = Ref(key + ".base.logl")[0];
    EXPECT_NEAR(RandomParametersLastRun.fit.logL0, base, 1e-6 * std::fabs(base));
    EXPECT_TRUE(h.Has(c.title)) << h.Dump();
    EXPECT_TRUE(h.Has("X1_1")) << h.Dump();
    EXPECT_TRUE(h.Has("X2_2"));
    EXPECT_TRUE(h.Has("ONE_2"));
    EXPECT_TRUE(h.Has("Rho(1,2)"));
    EXPECT_TRUE(h.Has("Unconditional cross equation correlation"));
  }
}

TEST(RandomParametersForms, SelectionEstimatesEqualTheTranscription) {
  RegressHarness h;
  Load(h);
  h.Run("PROBIT;Lhs=d;Rhs=one,z;Hold$");
  ExpectVectorNear(RegressHarness::Matrix("B"), Ref("selection.alpha"), 1e-7, "held probit");
  h.Run("SELECT;Lhs=ys;Rhs=one,x1;RPM;FCN=one(N);PTS=100;HALTON;Pds=5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // (beta, sigma, rho) by the delta method from (beta/sigma, theta, t); the errors corrected for
  // the held probit's estimation (Murphy and Topel).
  ExpectVectorNear(RegressHarness::Matrix("B"), Ref("selection.b"), 1e-5, "B");
  ExpectVectorNear(RegressHarness::StandardErrors(), Ref("selection.se"), 1e-4, "standard errors");
  const double logl = Ref("selection.logl")[0];
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
  EXPECT_NEAR(RegressHarness::Scalar("S"), Ref("selection.b")[3], 1e-5);
  EXPECT_NEAR(RegressHarness::Scalar("RHO"), Ref("selection.b")[4], 1e-5);
  EXPECT_TRUE(h.Has("Sample selection model")) << h.Dump();
  EXPECT_TRUE(h.Has("Standard errors corrected for 2 step est."));
  EXPECT_TRUE(h.Has("Selection effects model based on        D")) << h.Dump();
  EXPECT_TRUE(h.Has("Correlation between regression and probit"));
  EXPECT_TRUE(h.Has("Sigma"));
  // Without a held probit the model is refused.
  RegressHarness fresh;
  Load(fresh);
  fresh.Run("SELECT;Lhs=ys;Rhs=one,x1;RPM;FCN=one(N);PTS=20;HALTON;Pds=5$");
  EXPECT_FALSE(fresh.Errors().empty());
}

TEST(RandomParametersForms, ZeroScalesGiveTheBaseCommandsLogLikelihood) {
  // The base command's fit, then the random-parameters form evaluated there with its scale 0:
  // the same log-likelihood (the base forms take the bivariate normal from a 15-point rule).
  struct Case {
    const char* base;
    const char* rpm;
  };
  const Case cases[] = {
      {"BIVARIATE PROBIT;Lhs=y1,y2;Rh1=one,x1;Rh2=one,x2$",
       "BIVARIATE PROBIT;Lhs=y1,y2;Rh1=one,x1;Rh2=one,x2;RPM;FCN=one(N);PTS=5;HALTON;Pds=5;"
       "Maxit=0$"},
      {"BIVARIATE PROBIT;Lhs=y1,y2;Rh1=one,x1;Rh2=one,x2;Selection$",
       "BIVARIATE PROBIT;Lhs=y1,y2;Rh1=one,x1;Rh2=one,x2;Selection;RPM;FCN=one(N);PTS=5;HALTON;"
       "Pds=5;Maxit=0$"},
      {"PROBIT;Lhs=yp;Rhs=one,x1;Rh2=one,x2$",
       "PROBIT;Lhs=yp;Rhs=one,x1;Rh2=one,x2;RPM;FCN=one(N);PTS=5;HALTON;Pds=5;Maxit=0$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rpm);
    RegressHarness h;
    Load(h);
    h.Run(c.base);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const double logl = RegressHarness::Scalar("LOGL");
    const Vec B = RegressHarness::Matrix("B");  // b1 (one, x1), b2 (one, x2), rho
    ASSERT_EQ(B.size(), 5u);
    h.Run(c.rpm);
    ASSERT_EQ(RandomParametersLastRun.fit.sample.layout.K, 6) << h.Dump();
    // The random-parameters order: x1, one and x2 of equation 2, the random one, scale, t.
    const double rho = B[4];
    const Vec theta = {0.0, B[1], B[2], B[3], B[0], 0.0, std::log((1.0 + rho) / (1.0 - rho))};
    EXPECT_NEAR(LogLikelihoodAt(theta), logl, 1e-6 * std::fabs(logl));
  }
}

TEST(RandomParametersForms, SelectionWithRandomEffectsStartsFromTheMaximumLikelihoodFit) {
  RegressHarness h;
  Load(h);
  h.Run("PROBIT;Lhs=d;Rhs=one,z;Hold$");
  h.Run("SELECT;Lhs=ys;Rhs=one,x1;MLE$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const double logl = RegressHarness::Scalar("LOGL");
  const Vec B = RegressHarness::Matrix("B");  // one, z of the probit; one, x1; sigma, rho
  ASSERT_EQ(B.size(), 6u);
  h.Run("SELECT;Lhs=ys;Rhs=one,x1;RPM=REM;PTS=50;HALTON;Pds=5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // At zero scales the criterion is the maximum likelihood model's: x1/sigma, z, the two
  // constants, scales 0, theta = 1/sigma, t = rho / sqrt(1 - rho^2).
  const double s = B[4], rho = B[5];
  const Vec theta = {
      0.0, B[3] / s, B[1], B[2] / s, B[0], 0.0, 0.0, 1.0 / s, rho / std::sqrt(1.0 - rho * rho)};
  ASSERT_EQ(RandomParametersLastRun.fit.sample.layout.K, 8);
  EXPECT_NEAR(LogLikelihoodAt(theta), logl, 1e-9 * std::fabs(logl));
  // The estimates: the labels, the start of the two-step effects and its note.
  EXPECT_TRUE(h.Has("One_Regr")) << h.Dump();
  EXPECT_TRUE(h.Has("sOne_Prb"));
  EXPECT_TRUE(h.Has("Selection equation parameters"));
  EXPECT_TRUE(h.Has("Sample selection with random effects"));
  EXPECT_TRUE(h.Has("SELECT;MLE;Maxit=0;Start=B0SELECT;Partial Effects"));
  const Vec b = RegressHarness::Matrix("B");
  const Vec b0 = RegressHarness::Matrix("B0SELECT");
  // The regression's constant and x1, the probit's constant and z, sigma, rho.
  ASSERT_EQ(b0.size(), 6u);
  const Vec expected = {b[2], b[0], b[3], b[1], b[6], b[7]};
  ExpectVectorNear(b0, expected, 1e-12, "B0SELECT");
  EXPECT_NEAR(RegressHarness::Scalar("RHO"), b[7], 1e-12);
  EXPECT_TRUE(std::fabs(b[7]) < 1.0);
  // Without a previous SELECT;MLE the form has no start.
  RegressHarness fresh;
  Load(fresh);
  fresh.Run("PROBIT;Lhs=d;Rhs=one,z;Hold$");
  fresh.Run("SELECT;Lhs=ys;Rhs=one,x1;RPM=REM;PTS=20;HALTON;Pds=5$");
  EXPECT_TRUE(fresh.HasError(697, "Previous SELECT model does not match. Was it MLE?"))
      << fresh.Dump();
}

TEST(RandomParametersForms, MultinomialLogitWithRandomEffectsEqualsTheTranscription) {
  RegressHarness h;
  Load(h);
  h.Run("LOGIT;Lhs=ym;Rhs=one,x1$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const double base = RegressHarness::Scalar("LOGL");
  EXPECT_NEAR(base, Ref("mlogit.base.logl")[0], 1e-8 * std::fabs(base));
  const Vec B = RegressHarness::Matrix("B");  // one, x1 of outcome 1; of outcome 2
  ASSERT_EQ(B.size(), 4u);
  h.Run("LOGIT;Lhs=ym;Rhs=one,x1;RPM;PTS=100;HALTON;Pds=5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectVectorNear(RegressHarness::Matrix("B"), Ref("mlogit.b"), 1e-5, "B");
  ExpectVectorNear(RegressHarness::StandardErrors(), Ref("mlogit.se"), 1e-4, "standard errors");
  const double logl = Ref("mlogit.logl")[0];
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
  EXPECT_NEAR(RandomParametersLastRun.fit.logL0, base, 1e-9 * std::fabs(base));
  EXPECT_TRUE(h.Has("Multinomial logit with random effects")) << h.Dump();
  EXPECT_TRUE(h.Has("Beta(0)=(0...,0),alpha(0)=0, sigma(0)=0"));
  EXPECT_TRUE(h.Has("Use the PARTIALS to get partial effects"));
  EXPECT_TRUE(h.Has("Alpha(1)"));
  EXPECT_TRUE(h.Has("Alpha(2)"));
  EXPECT_TRUE(h.Has("Sigma(2)"));
  EXPECT_TRUE(h.Has("Nonrandom Parameters of Characteristics in Prob[      YM]=01"));
  // At zero scales the criterion is the multinomial logit's log-likelihood at its estimates.
  const Vec theta = {0.0, B[1], B[3], B[0], B[2], 0.0, 0.0};
  EXPECT_NEAR(LogLikelihoodAt(theta), base, 1e-10 * std::fabs(base));
  // ;Correlated: the effects' Cholesky factor, its element labelled C(02,01).
  h.Run("LOGIT;Lhs=ym;Rhs=one,x1$");
  h.Run("LOGIT;Lhs=ym;Rhs=one,x1;RPM;Correlated;PTS=10;HALTON;Pds=5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(RandomParametersLastRun.fit.sample.layout.K, 7);
  EXPECT_TRUE(h.Has("C(02,01)"));
  EXPECT_TRUE(h.Has("sqr_D(2)"));
}

// The dynamic multinomial logit against the R transcription of its simulated likelihood with
// the same Halton draws (tests/oracle/mixed/make_dynamic_mlogit_oracle.R): the criterion and its
// gradient at a point away from the maximum, the fit, its standard errors, the labels. The
// lagged choices are missing in each individual's first period, which its own equation does
// without.
TEST(RandomParametersForms, DynamicMultinomialLogitEqualsTheTranscription) {
  const std::string file = "tests/oracle/mixed/dynamic_mlogit_reference.txt";
  auto ref = [&](const char* key) {
    const Vec& v = ReferenceValues(file, key);
    EXPECT_FALSE(v.empty()) << key;
    return v;
  };
  auto row = [](const Vec& v) {
    std::string text;
    char cell[40];
    for (double x : v) {
      std::snprintf(cell, sizeof cell, "%.15g", x);
      text += (text.empty() ? "" : ",") + std::string(cell);
    }
    return "[" + text + "]";
  };
  RegressHarness h;
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR +
        "/tests/oracle/mixed/dynamic_mlogit_panel.csv$");
  h.Run("CREATE;If(t=1)lag1=-999$");
  h.Run("CREATE;If(t=1)lag2=-999$");
  h.Run("MATRIX;BETAGAMA=" + row(ref("dyn.betagama")) + "$");
  h.Run("MATRIX;DELTA=" + row(ref("dyn.delta")) + "$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  h.Run("LOGIT;Lhs=y;Rhs=one,x1;Rh2=lag1,lag2;RPM;PTS=50;HALTON;Pds=5$");
  // (The sample's listwise deletion notes the first periods; the model reads them.)
  ASSERT_TRUE(h.ErrorsBut(1211).empty()) << h.Dump();
  const RandomParametersSample& s = RandomParametersLastRun.fit.sample;
  ASSERT_EQ(s.layout.K, 16);
  ASSERT_EQ(s.y.size(), 750u);  // every period, the first ones too
  // At the start (the scales 0) and at a point: ln L and its gradient.
  const double start = ref("dyn.start.logl")[0];
  EXPECT_NEAR(RandomParametersLastRun.fit.logL0, start, 1e-9 * std::fabs(start));
  Vec theta = ref("dyn.theta0");
  theta.insert(theta.begin(), 0.0);
  const double logl0 = ref("dyn.logl0")[0];
  EXPECT_NEAR(LogLikelihoodAt(theta), logl0, 1e-10 * std::fabs(logl0));
  {
    RandomParametersSample copy = s;
    const int n = copy.layout.NPAR;
    Vec b(Z(n + 1), 0.0), g(Z(n + 1), 0.0), H(Z((n + 2) * (n + 2) + 1), 0.0);
    for (int i = 1; i <= 16; ++i) b[Z(copy.map[Z(i)])] = theta[Z(i)];
    CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), n)};
    EvaluateRandomParametersCriterion({}, Vec1<const double>(b.data(), n), out, copy);
    const Vec grad = ref("dyn.grad0");
    for (int i = 1; i <= 16; ++i)
      EXPECT_NEAR(-g[Z(copy.map[Z(i)])], grad[Z(i - 1)], 1e-8) << "parameter " << i;
  }
  // The likelihood has more than one maximum: BFGS stops at one that R confirms (from there
  // its gradient vanishes), below the highest R found from the same start.
  ExpectVectorNear(RegressHarness::Matrix("B"), ref("dyn.local.b"), 1e-5, "B");
  ExpectVectorNear(RegressHarness::StandardErrors(), ref("dyn.local.se"), 1e-4, "standard errors");
  const double logl = ref("dyn.local.logl")[0];
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
  EXPECT_LT(RegressHarness::Scalar("LOGL"), ref("dyn.logl")[0]);
  for (const char* text : {"Dynamic Random Effects Multinomial Logit", "Theta(1)", "Phi(2)",
                           "Sigma(2)", "(Estimated Control Function RE/MNL for Period. 1)"})
    EXPECT_TRUE(h.Has(text)) << text;
}

TEST(RandomParametersForms, MultinomialLabelsTakeTwoDigitsFromElevenOutcomes) {
  RandomParametersModelRecord M;
  M.layout.KX = M.layout.NRP = 10;
  M.layout.K = 20;
  M.regressors.assign(10, 1);
  M.dependent = 1;
  EstimationResult r;
  r.codes.assign(21, 0);
  LabelRandomEffectsLogitParameters(M, r);
  auto has = [&](const std::string& text) {
    for (const LabelSlot& s : r.label_slots)
      if (s.name == text) return true;
    return false;
  };
  EXPECT_TRUE(has("Alpha_01"));
  EXPECT_TRUE(has("Alpha_10"));
  EXPECT_TRUE(has("Sigma_10"));
  EXPECT_FALSE(has("Alpha(1)"));
}

TEST(RandomParametersForms, RhoIsReportedByTheDeltaMethod) {
  // t = 0.8: rho = (e^t - 1)/(e^t + 1); the covariances with rho times 2e/(1+e)^2, its
  // variance times the square.
  const int K = 2;
  Vec b = {0.0, 1.5, 0.8};
  Vec V = {0.0, 0.04, 0.01, 0.01, 0.09};
  ReportBivariateProbitRho(K, b, V);
  const double e = std::exp(0.8), d = 2.0 * e / ((1.0 + e) * (1.0 + e));
  EXPECT_NEAR(b[2], (e - 1.0) / (e + 1.0), 1e-15);
  EXPECT_DOUBLE_EQ(b[1], 1.5);
  EXPECT_DOUBLE_EQ(V[1], 0.04);
  EXPECT_NEAR(V[2], 0.01 * d, 1e-15);
  EXPECT_NEAR(V[3], 0.01 * d, 1e-15);
  EXPECT_NEAR(V[4], 0.09 * d * d, 1e-15);
}

TEST(RandomParametersForms, StartValuesAreChecked) {
  RegressHarness h;
  Load(h);
  const std::string form = "PROBIT;Lhs=yp;Rhs=one,x1;Rh2=one,x2;RPM;FCN=one(N);PTS=20;HALTON;Pds=5";
  // rho outside (-1, 1).
  h.Run(form + ";Start=1,0.5,0.5,0.1,0.1,1.2$");
  EXPECT_TRUE(h.HasError(701, "Starting value for RHO must be in (-1,1).")) << h.Dump();
  // One value for every parameter.
  h.Run(form + ";Start=1,0.5,0.5$");
  EXPECT_TRUE(h.HasError(32, "Model command.  Start vals. unreadable or wrong # given."))
      << h.Dump();
  // Every given value is kept, the random parameter's scale among them.
  const std::size_t before = h.Errors().size();
  h.Run(form + ";Maxit=0;Start=1,0.5,0.5,-0.2,0.3,0.4$");
  EXPECT_EQ(h.Errors().size(), before) << h.Dump();
  ExpectVectorNear(RegressHarness::Matrix("B"), {1, 0.5, 0.5, -0.2, 0.3, 0.4}, 1e-12, "B");
  // Autocorrelated draws are labelled after the composed labels (the table at the start
  // values, whose LM statistic takes the criterion and its gradient with the AR(1) draws; a
  // whole search runs for half a minute and stops short).
  h.Run(form + ";AR1;Maxit=0$");
  EXPECT_FALSE(h.Has("Error    890")) << h.Dump();
  EXPECT_TRUE(h.Has("ar1ONE")) << h.Dump();
}

TEST(RandomParametersForms, SurvivalWithSelectionEqualsTheTranscription) {
  // The row: y, sel, a, w, z (1, z), theta, gamma (2), t; ln f and its derivatives by a, theta,
  // gamma and t.
  PeriodDensityForm form;
  form.density = PeriodDensity::kSurvivalSelection;
  form.held = 2;
  for (int i = 1; i <= 2; ++i) {
    const Vec& r = Ref("row.survival." + std::to_string(i));
    ASSERT_EQ(r.size(), 16u);
    double dlda = 0.0, dtail[4] = {0.0, 0.0, 0.0, 0.0};
    const double f = SurvivalSelectionPeriod(form, PeriodConstant{}, r[0], r[1], r[2], r[3],
                                             r.data() + 4, r.data() + 6, dlda, dtail);
    SCOPED_TRACE("survival row " + std::to_string(i));
    EXPECT_NEAR(f, r[10], 1e-10);
    EXPECT_NEAR(dlda, r[11], 1e-8);
    for (int m = 0; m < 4; ++m) EXPECT_NEAR(dtail[m], r[Z(12 + m)], 1e-8) << m;
  }
  RegressHarness h;
  Load(h);
  h.Run("PROBIT;Lhs=d;Rhs=one,z;Hold$");
  h.Run("SURVIVAL;Lhs=lt;Rhs=one,x2;Model=Weibull;Select;RPM;FCN=one(N);PTS=100;HALTON;Pds=5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // (beta, sigma) by the delta method, the selection coefficients, rho = t / sqrt(1 + t^2).
  ExpectVectorNear(RegressHarness::Matrix("B"), Ref("survival.b"), 1e-5, "B");
  ExpectVectorNear(RegressHarness::StandardErrors(), Ref("survival.se"), 1e-4, "standard errors");
  const double logl = Ref("survival.logl")[0];
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
  EXPECT_NEAR(RegressHarness::Scalar("RHO"), Ref("survival.b").back(), 1e-5);
  EXPECT_TRUE(h.Has("Survival model with sample selectivity")) << h.Dump();
  EXPECT_TRUE(h.Has("Parameters in selection equation"));
  EXPECT_TRUE(h.Has("Rho(e,u)"));
  // B_SRV_RP: the negated coefficients and the scale.
  const Vec b = Ref("survival.b");
  ExpectVectorNear(RegressHarness::Matrix("B_SRV_RP"), {-b[0], -b[1], b[3]}, 1e-5, "B_SRV_RP");
}

TEST(RandomParametersForms, SelectionWithRandomEffectsTakesTheGroupMeansUnderMeans) {
  RegressHarness h;
  Load(h);
  h.Run("PROBIT;Lhs=d;Rhs=one,z;Hold$");
  h.Run("SELECT;Lhs=ys;Rhs=one,x1;MLE$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const double logl = RegressHarness::Scalar("LOGL");
  const Vec B = RegressHarness::Matrix("B");  // one, z of the probit; one, x1; sigma, rho
  h.Run("SELECT;Lhs=ys;Rhs=one,x1;RPM=REM;Means;PTS=20;HALTON;Pds=5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const RandomParametersModelRecord& M = LastRandomParametersModel();
  const RandomParametersSample& S = RandomParametersLastRun.fit.sample;
  const int KX = S.layout.KX;
  // x1, its group mean, z, its group mean, then the two constants.
  ASSERT_EQ(KX, 6);
  ASSERT_EQ(M.means_copy, (std::vector<char>{0, 1, 0, 1, 0, 0}));
  // Each copy holds, in every kept period, the individual's mean of its variable.
  for (int i = 1; i <= S.N; ++i)
    for (const int k : {0, 2}) {
      double sum = 0.0;
      for (int t = S.first[Z(i - 1)]; t < S.first[Z(i)]; ++t) sum += S.x[Z(t * KX + k)];
      const double mean = sum / S.Periods(i);
      for (int t = S.first[Z(i - 1)]; t < S.first[Z(i)]; ++t)
        EXPECT_NEAR(S.x[Z(t * KX + k + 1)], mean, 1e-12) << i;
    }
  // With the means' coefficients and the scales at zero the criterion is SELECT;MLE's.
  const double s = B[4], rho = B[5];
  const Vec theta = {0.0,
                     B[3] / s,
                     0.0,
                     B[1],
                     0.0,
                     B[2] / s,
                     B[0],
                     0.0,
                     0.0,
                     1.0 / s,
                     rho / std::sqrt(1.0 - rho * rho)};
  ASSERT_EQ(S.layout.K, 10);
  EXPECT_NEAR(LogLikelihoodAt(theta), logl, 1e-9 * std::fabs(logl));
  // The means start at zero; they are labelled; B0SELECT leaves them out.
  EXPECT_EQ(RandomParametersLastRun.fit.start[2], 0.0);
  EXPECT_EQ(RandomParametersLastRun.fit.start[4], 0.0);
  EXPECT_TRUE(h.Has("Mn_X1")) << h.Dump();
  EXPECT_TRUE(h.Has("Mn_Z"));
  EXPECT_EQ(RegressHarness::Matrix("B0SELECT").size(), 6u);
}

TEST(RandomParametersForms, PartialObservabilityWithSelectionHoldsRhoAtZero) {
  RegressHarness h;
  Load(h);
  h.Run("PROBIT;Lhs=yp;Rhs=one,x1;Rh2=one,x2;Sel;RPM;FCN=one(N);PTS=20;HALTON;Pds=5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(RandomParametersLastRun.fit.nfree, 5);
  EXPECT_EQ(RegressHarness::Scalar("RHO"), 0.0);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
