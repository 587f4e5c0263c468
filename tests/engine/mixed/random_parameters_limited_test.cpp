// The random-parameters forms of the censored and truncated regressions and of the ordered
// model: the fits against an R transcription of the same simulated likelihood with the same
// Halton draws (tests/oracle/mixed/make_random_parameters_limited_oracle.R), each density row
// against its base estimator's own log-likelihood at zero scales, the reported
// parameterisation (sigma from theta by the delta method, with the sign of a limit from above),
// and the errors of the previous-model sources.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/mixed/random_parameters_fit.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

const Vec& Ref(const std::string& key) {
  const Vec& v = ReferenceValues("tests/oracle/mixed/random_parameters_limited_reference.txt", key);
  EXPECT_FALSE(v.empty()) << key;
  return v;
}

void Load(RegressHarness& h, const std::string& name) {
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR + "/tests/scripts/random_parameters_" + name +
        ".csv$");
}

// The criterion of the last fit at the full vector theta (1-based, K): ln L and err.
double LogLikelihoodAt(const Vec& theta, int& err) {
  RandomParametersSample& s = RandomParametersLastRun.fit.sample;
  const int n = s.layout.NPAR;
  Vec b(Z(n + 1), 0.0), g(Z(n + 1), 0.0), H(Z((n + 2) * (n + 2) + 1), 0.0);
  for (int i = 1; i <= s.layout.K; ++i)
    if (const int m = s.map[Z(i)]; m > 0) b[Z(m)] = theta[Z(i)];
  CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), n)};
  EvaluateRandomParametersCriterion({}, Vec1<const double>(b.data(), n), out, s);
  err = out.err;
  return -out.F;
}

// ---- the fits against the R transcription ----

TEST(RandomParametersLimited, EstimatesEqualTheTranscribedSimulatedLikelihood) {
  struct Case {
    const char* data;
    const char* base;  // run first (the ordered model's thresholds)
    const char* command;
    const char* key;
  };
  const Case cases[] = {
      {"tobit", "", "TOBIT;Lhs=y;Rhs=one,x1,x2;RPM;FCN=one(N);PTS=500;HALTON;Pds=5$", "tobit"},
      {"tobit", "",
       "TOBIT;Lhs=yu;Rhs=one,x1,x2;Upper;Limits=1;RPM;FCN=one(N);PTS=500;HALTON;Pds=5$",
       "tobit.upper"},
      {"wine", "ORDERED;Lhs=r;Rhs=one,temp,contact$",
       "ORDERED;Lhs=r;Rhs=one,temp,contact;RPM;FCN=one(N);PTS=500;HALTON;Pds=8$", "wine.ordered"},
      {"weibull", "CREATE;logt=Log(t)$",
       "SURVIVAL;Lhs=logt,d;Rhs=one,x1;Model=Weibull;RPM;FCN=one(N);PTS=500;HALTON;Pds=4$",
       "weibull"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RegressHarness h;
    Load(h, c.data);
    if (*c.base != '\0') h.Run(c.base);
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::string key = c.key;
    ExpectVectorNear(RegressHarness::Matrix("B"), Ref(key + ".b"), 1e-5, "B");
    ExpectVectorNear(RegressHarness::StandardErrors(), Ref(key + ".se"), 1e-4, "standard errors");
    const double logl = Ref(key + ".logl")[0];
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
    // The survival model keeps the hazard's coefficients (negated) and the scale.
    if (key == "weibull")
      ExpectVectorNear(RegressHarness::Matrix("B_SRV_RP"), Ref("weibull.b_srv_rp"), 1e-5,
                       "B_SRV_RP");
  }
}

TEST(RandomParametersLimited, OrderedFormKeepsItsThresholdsTitleAndLabels) {
  RegressHarness h;
  Load(h, "wine");
  h.Run("ORDERED;Lhs=r;Rhs=one,temp,contact$");
  h.Run("ORDERED;Lhs=r;Rhs=one,temp,contact;RPM;FCN=one(N);PTS=500;HALTON;Pds=8$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const Vec b = Ref("wine.ordered.b");
  ExpectVectorNear(RegressHarness::Matrix("MU"), Vec(b.end() - 3, b.end()), 1e-5, "MU");
  // Within 1% of adaptive quadrature (ordinal's clmm): coefficients, thresholds, the scale.
  const Vec clmm = Ref("wine.ordered.clmm");
  const Vec B = RegressHarness::Matrix("B");
  const int order[] = {0, 1, 2, 4, 5, 6, 3};  // clmm: slopes, constant, thresholds, scale
  for (int i = 0; i < 7; ++i)
    EXPECT_NEAR(B[Z(order[i])], clmm[Z(i)], 0.01 * std::fabs(clmm[Z(i)])) << i;
  EXPECT_TRUE(h.Has("Ordered probit (normal) model")) << h.Dump();
  EXPECT_TRUE(h.Has("Threshold parameters for probabilities"));
  EXPECT_TRUE(h.Has("Mu(01)"));
  EXPECT_TRUE(h.Has("Mu(03)"));
  // The logistic link's title follows it.
  h.Run("ORDERED;Lhs=r;Rhs=one,temp,contact;Logit$");
  h.Run("ORDERED;Lhs=r;Rhs=one,temp,contact;Logit;RPM;FCN=one(N);PTS=50;HALTON;Pds=8$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Ordered LOGIT probability model"));
}

// ---- each row is its base model's likelihood ----

TEST(RandomParametersLimited, ZeroScalesGiveTheBaseModelsOwnLikelihood) {
  // The base estimator's fit, moved to the criterion's parameters (c b/sigma and 1/sigma for
  // the regressions) with every scale at zero, gives the base model's LOGL; the restricted
  // fit through the criterion (logL0) reaches it too.
  struct Case {
    const char* data;
    const char* base;
    const char* rpm;
    int regression;  // 0 ordered; 1 from below; -1 from above
  };
  const Case cases[] = {
      {"tobit", "TOBIT;Lhs=y;Rhs=one,x1,x2$",
       "TOBIT;Lhs=y;Rhs=one,x1,x2;RPM;FCN=one(N);PTS=3;HALTON;Pds=5$", 1},
      {"tobit", "TOBIT;Lhs=yu;Rhs=one,x1,x2;Upper;Limits=1$",
       "TOBIT;Lhs=yu;Rhs=one,x1,x2;Upper;Limits=1;RPM;FCN=one(N);PTS=3;HALTON;Pds=5$", -1},
      {"tobit", "TOBIT;Lhs=y;Rhs=one,x1,x2;Limits=0,2.5$",
       "TOBIT;Lhs=y;Rhs=one,x1,x2;Limits=0,2.5;RPM;FCN=one(N);PTS=3;HALTON;Pds=5$", 1},
      {"tobit", "TRUNCATION;Lhs=y;Rhs=one,x1,x2$",
       "TRUNCATION;Lhs=y;Rhs=one,x1,x2;RPM;FCN=one(N);PTS=3;HALTON;Pds=5$", 1},
      {"tobit", "GROUPED;Lhs=cell;Rhs=one,x1,x2;Limits=0.5,1.5$",
       "GROUPED;Lhs=cell;Rhs=one,x1,x2;Limits=0.5,1.5;RPM;FCN=one(N);PTS=3;HALTON;Pds=5$", 1},
      {"wine", "ORDERED;Lhs=r;Rhs=one,temp,contact$",
       "ORDERED;Lhs=r;Rhs=one,temp,contact;RPM;FCN=one(N);PTS=3;HALTON;Pds=8$", 0},
      {"wine", "ORDERED;Lhs=r;Rhs=one,temp,contact;Logit$",
       "ORDERED;Lhs=r;Rhs=one,temp,contact;Logit;RPM;FCN=one(N);PTS=3;HALTON;Pds=8$", 0},
      // The survival models' B holds the log duration's coefficients.
      {"weibull", "SURVIVAL;Lhs=logt,d;Rhs=one,x1;Model=Weibull$",
       "SURVIVAL;Lhs=logt,d;Rhs=one,x1;Model=Weibull;RPM;FCN=one(N);PTS=3;HALTON;Pds=4$", 1},
      {"weibull", "SURVIVAL;Lhs=logt,d;Rhs=one,x1;Model=Normal$",
       "SURVIVAL;Lhs=logt,d;Rhs=one,x1;Model=Normal;RPM;FCN=one(N);PTS=3;HALTON;Pds=4$", 1},
      {"weibull", "SURVIVAL;Lhs=logt,d;Rhs=one,x1;Model=Logistic$",
       "SURVIVAL;Lhs=logt,d;Rhs=one,x1;Model=Logistic;RPM;FCN=one(N);PTS=3;HALTON;Pds=4$", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rpm);
    RegressHarness h;
    Load(h, c.data);
    if (std::string(c.data) == "weibull") h.Run("CREATE;logt=Log(t)$");
    if (std::string(c.data) == "tobit") h.Run("CREATE;cell=1+(y>0.5)+(y>1.5)$");
    h.Run(c.base);
    const double base_logl = RegressHarness::Scalar("LOGL");
    const Vec base = RegressHarness::Matrix("B");  // K slopes (constant first), then the tail
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    h.Run(c.rpm);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const RandomParametersFit& fit = RandomParametersLastRun.fit;
    const RandomParametersLayout& Y = fit.sample.layout;
    // The random constant is moved last: (x1, x2, one).
    Vec theta(Z(Y.K + 1), 0.0);
    const int KX = Y.KX;
    for (int k = 1; k <= KX; ++k) theta[Z(k)] = base[Z(k % KX)];
    if (c.regression != 0) {
      const double sigma = base[Z(KX)];
      for (int k = 1; k <= KX; ++k) theta[Z(k)] *= c.regression / sigma;
      theta[Z(Y.K)] = 1.0 / sigma;
    } else {
      const int M = fit.sample.form.thresholds;
      for (int m = 1; m <= M; ++m) theta[Z(Y.Core() + m)] = base[Z(KX + m - 1)];
    }
    int err = -1;
    EXPECT_NEAR(LogLikelihoodAt(theta, err), base_logl, 1e-9 * std::fabs(base_logl));
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(fit.logL0, base_logl, 1e-6 * std::fabs(base_logl));
  }
}

TEST(RandomParametersLimited, DensityRowsHaveTheirOwnDerivatives) {
  struct Case {
    PeriodDensityForm form;
    double y, a;
    Vec tail;
    double lower, upper;
  };
  PeriodDensityForm ordered{PeriodDensity::kOrdered};
  ordered.thresholds = 3;
  PeriodDensityForm logistic = ordered;
  logistic.link = OrderedDensityLink::kLogistic;
  PeriodDensityForm gompertz = ordered;
  gompertz.link = OrderedDensityLink::kGompertz;
  PeriodDensityForm weibull{PeriodDensity::kSurvival};
  PeriodDensityForm lognormal = weibull, loglogistic = weibull;
  lognormal.survival = SurvivalDensityType::kLognormal;
  loglogistic.survival = SurvivalDensityType::kLoglogistic;
  const Vec mu = {0.8, 1.7, 2.9};
  const Case cases[] = {
      {{PeriodDensity::kTobit}, 1.3, 0.4, {0.9}, 0.0, 1e20},   // between the limits
      {{PeriodDensity::kTobit}, 0.0, 0.4, {0.9}, 0.0, 1e20},   // at the lower limit
      {{PeriodDensity::kTobit}, 2.5, 0.4, {1.2}, -1e20, 2.5},  // at the upper limit
      {{PeriodDensity::kTobit}, -0.5, 0.2, {1.2}, -0.5, 2.0},  // lower of two
      {{PeriodDensity::kTruncation}, 1.3, 0.4, {0.9}, 0.0, 1e20},
      {{PeriodDensity::kTruncation}, 0.6, -0.3, {1.4}, 0.2, 1.5},
      {{PeriodDensity::kTruncation}, 0.6, -0.3, {1.4}, -1e20, 1.5},
      {ordered, 0.0, 0.3, mu, 0.0, 0.0},
      {ordered, 2.0, 1.1, mu, 0.0, 0.0},
      {ordered, 4.0, 2.2, mu, 0.0, 0.0},
      {logistic, 1.0, 0.5, mu, 0.0, 0.0},
      {gompertz, 3.0, 1.5, mu, 0.0, 0.0},
      // Survival: lower carries nothing, upper the failure indicator (set below).
      {weibull, 1.2, 0.7, {1.3}, 0.0, 1.0},
      {weibull, 1.2, 0.7, {1.3}, 0.0, 0.0},
      {lognormal, 0.4, 0.9, {0.8}, 0.0, 1.0},
      {lognormal, 0.4, 0.9, {0.8}, 0.0, 0.0},
      {loglogistic, 2.0, 1.1, {1.6}, 0.0, 1.0},
      {loglogistic, 2.0, 1.1, {1.6}, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.form.density) * 100 + static_cast<int>(c.y * 10));
    PeriodConstant k;
    k.lower = c.lower;
    k.upper = c.upper;
    if (c.form.density == PeriodDensity::kSurvival) {
      k.failure = c.upper;
      k.upper = 1e20;
    }
    const int nt = PeriodDensityTail(c.form);
    ASSERT_EQ(nt, static_cast<int>(c.tail.size()));
    Vec dt(Z(nt)), ut(Z(nt));
    double d = 0.0, unused = 0.0;
    const double f = PeriodLogDensity(c.form, c.y, c.a, c.tail.data(), false, d, dt.data(), &k);
    ASSERT_TRUE(std::isfinite(f));
    // By a, then by each tail parameter.
    Vec point = {c.a};
    point.insert(point.end(), c.tail.begin(), c.tail.end());
    const Vec num = DifferenceGradient(
        [&](const Vec& p) {
          return PeriodLogDensity(c.form, c.y, p[0], p.data() + 1, false, unused, ut.data(), &k);
        },
        point, 0, FixedStep(1e-6));
    ASSERT_EQ(num.size(), Z(nt + 1));
    EXPECT_NEAR(d, num[0], 1e-7);
    for (int m = 0; m < nt; ++m) EXPECT_NEAR(dt[Z(m)], num[Z(m + 1)], 1e-7) << m;
  }
  // The rows' values: the censored normal at the lower limit is Phi(theta L - a); an ordered
  // middle cell is Phi(mu2 - a) - Phi(mu1 - a).
  double d = 0.0;
  Vec t(3);
  PeriodConstant k;
  EXPECT_NEAR(
      PeriodLogDensity({PeriodDensity::kTobit}, 0.0, 0.4, Vec{0.9}.data(), false, d, t.data(), &k),
      std::log(0.5 * std::erfc(0.4 / std::sqrt(2.0))), 1e-14);
  const auto Phi = [](double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); };
  EXPECT_NEAR(PeriodLogDensity(ordered, 2.0, 1.1, mu.data(), false, d, t.data(), &k),
              std::log(Phi(1.7 - 1.1) - Phi(0.8 - 1.1)), 1e-14);
}

// ---- the reported parameterisation and the start values ----

TEST(RandomParametersLimited, ReportedScaleIsSigmaByTheDeltaMethodWithTheLimitsSign) {
  // K = 4: two coefficients, one scale, theta. b(K) = 0.5 reports sigma 2 with the coefficients
  // doubled and Var(sigma) = 16 Var(theta); from above (c = -1) the whole covariance is
  // G V G' with c in every term.
  RandomParametersLayout Y;
  Y.KX = 2;
  Y.NRP = 1;
  Y.NFX = 1;
  Y.K = 4;
  const Vec b0 = {0.0, 0.3, -0.8, 0.25, 0.5};
  Vec V0(17, 0.0);
  const double A[4][4] = {{0.04, 0.01, 0.002, 0.003},
                          {0.01, 0.09, 0.004, -0.002},
                          {0.002, 0.004, 0.01, 0.001},
                          {0.003, -0.002, 0.001, 0.0025}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) V0[Z(i * 4 + j + 1)] = A[i][j];
  for (const double c : {1.0, -1.0}) {
    SCOPED_TRACE(c);
    Vec b = b0, V = V0;
    ReportRegressionScale(Y, c, b, V);
    EXPECT_DOUBLE_EQ(b[4], 2.0);
    for (int i = 1; i <= 3; ++i) EXPECT_DOUBLE_EQ(b[Z(i)], 2.0 * c * b0[Z(i)]);
    EXPECT_NEAR(V[16], 16.0 * V0[16], 1e-15);
    // The Jacobian: d(c s b_i)/db_i = c s, d(c s b_i)/dtheta = -c b_i s^2, ds/dtheta = -s^2.
    const double s = 2.0;
    double G[4][4] = {};
    for (int i = 0; i < 3; ++i) {
      G[i][i] = c * s;
      G[i][3] = -c * b0[Z(i + 1)] * s * s;
    }
    G[3][3] = -s * s;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        double e = 0.0;
        for (int k = 0; k < 4; ++k)
          for (int l = 0; l < 4; ++l) e += G[i][k] * A[k][l] * G[j][l];
        EXPECT_NEAR(V[Z(i * 4 + j + 1)], e, 1e-14) << i << "," << j;
      }
  }
}

TEST(RandomParametersLimited, StartValuesAreLeastSquaresOnTheEstimationScale) {
  // From below: the least-squares coefficients times 1/s; from above times -1/s; theta = 1/s.
  for (const char* key : {"tobit", "tobit.upper"}) {
    SCOPED_TRACE(key);
    RegressHarness h;
    Load(h, "tobit");
    h.Run(std::string(key) == "tobit"
              ? "TOBIT;Lhs=y;Rhs=one,x1,x2;RPM;FCN=one(N);PTS=3;HALTON;Pds=5$"
              : "TOBIT;Lhs=yu;Rhs=one,x1,x2;Upper;Limits=1;RPM;FCN=one(N);PTS=3;HALTON;Pds=5$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const Vec& start = RandomParametersLastRun.fit.start;
    ExpectVectorNear(Vec(start.begin() + 1, start.end()), Ref(std::string(key) + ".start"), 1e-9,
                     "start");
    EXPECT_TRUE(h.Has("Variance parameter given is sigma"));
  }
}

TEST(RandomParametersLimited, StartGivesEveryParameterAsReported) {
  // ;Start= holds the parameters as the table reports them (coefficients, scale, sigma; from
  // above with the limit's sign): at R's optimum and without iterations the fit is that
  // optimum, its log-likelihood the transcription's, and B gives the start back.
  for (const char* key : {"tobit", "tobit.upper"}) {
    SCOPED_TRACE(key);
    RegressHarness h;
    Load(h, "tobit");
    const Vec& b = Ref(std::string(key) + ".b");
    std::string text;
    for (double v : b) {
      char number[32];
      std::snprintf(number, sizeof number, "%.17g", v);
      text += (text.empty() ? "" : ",") + std::string(number);
    }
    const std::string model = std::string(key) == "tobit"
                                  ? "TOBIT;Lhs=y;Rhs=one,x1,x2"
                                  : "TOBIT;Lhs=yu;Rhs=one,x1,x2;Upper;Limits=1";
    h.Run(model + ";RPM;FCN=one(N);PTS=500;HALTON;Pds=5;Maxit=0;Start=" + text + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ExpectVectorNear(RegressHarness::Matrix("B"), b, 1e-12, "B");
    const double logl = Ref(std::string(key) + ".logl")[0];
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
  }
  // A sigma that is not positive, and a list of the wrong length.
  struct Bad {
    const char* start;
    int code;
    const char* text;
  };
  const Bad bad[] = {
      {"1,-0.6,0.5,0.7,0", 702, "Start value for sigma, theta (or lambda) must be > 0."},
      {"1,-0.6,0.5,0.7", 32, ""}};
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.start);
    RegressHarness h;
    Load(h, "tobit");
    h.Run(std::string("TOBIT;Lhs=y;Rhs=one,x1,x2;RPM;FCN=one(N);PTS=5;Pds=5;Start=") + c.start +
          "$");
    EXPECT_TRUE(h.HasError(c.code, c.text)) << h.Dump();
  }
}

// ---- errors ----

TEST(RandomParametersLimited, PreviousModelsAndThresholdsAreChecked) {
  RegressHarness h;
  Load(h, "wine");
  // No ORDERED before: no thresholds.
  h.Run("ORDERED;Lhs=r;Rhs=one,temp,contact;RPM;FCN=one(N);PTS=5;Pds=8$");
  EXPECT_TRUE(h.HasError(697, "Did not find appropriate B from previous model.")) << h.Dump();
  // A previous ORDERED of other outcomes (three thresholds for five outcomes, here three).
  h.Run("ORDERED;Lhs=r;Rhs=one,temp,contact$");
  h.Run("CREATE;r3=r;If(r>2)r3=2$");
  const std::size_t before = h.Errors().size();
  h.Run("ORDERED;Lhs=r3;Rhs=one,temp,contact;RPM;FCN=one(N);PTS=5;Pds=8$");
  EXPECT_EQ(h.Errors().size(), before + 1);
  EXPECT_TRUE(h.HasError(697, "Did not find appropriate B from previous model."));
  // Or of another list.
  h.Run("ORDERED;Lhs=r;Rhs=one,temp$");
  h.Run("ORDERED;Lhs=r;Rhs=one,temp,contact;RPM;FCN=one(N);PTS=5;Pds=8$");
  EXPECT_EQ(h.Errors().size(), before + 2);
  // Thresholds out of order, or a first one not positive, stop the criterion with 43; a
  // theta not positive with 141.
  h.Run("ORDERED;Lhs=r;Rhs=one,temp,contact$");
  h.Run("ORDERED;Lhs=r;Rhs=one,temp,contact;RPM;FCN=one(N);PTS=5;HALTON;Pds=8$");
  ASSERT_EQ(h.Errors().size(), before + 2) << h.Dump();
  const RandomParametersFit& fit = RandomParametersLastRun.fit;
  const int core = fit.sample.layout.Core();
  int err = 0;
  Vec theta = fit.b;
  theta[Z(core + 2)] = theta[Z(core + 3)] + 0.1;
  LogLikelihoodAt(theta, err);
  EXPECT_EQ(err, 43);
  theta = fit.b;
  theta[Z(core + 1)] = 0.0;
  LogLikelihoodAt(theta, err);
  EXPECT_EQ(err, 43);
  RegressHarness t;
  Load(t, "tobit");
  // GROUPED needs its limits, then a previous GROUPED fit of the list.
  t.Run("CREATE;cell=1+(y>0.5)+(y>1.5)$");
  t.Run("GROUPED;Lhs=cell;Rhs=one,x1,x2;RPM;FCN=one(N);PTS=3;Pds=5$");
  EXPECT_TRUE(t.HasError(699, "GROUPED requires internal limit values with ;LIMITS=")) << t.Dump();
  t.Run("GROUPED;Lhs=cell;Rhs=one,x1,x2;Limits=0.5,1.5;RPM;FCN=one(N);PTS=3;Pds=5$");
  EXPECT_TRUE(t.HasError(700, "GROUPED/panel must be preceded by GROUP;Rhs=...,one...$"));
  t.Run("GROUPED;Lhs=cell;Rhs=one,x1;Limits=0.5,1.5$");
  t.Run("GROUPED;Lhs=cell;Rhs=one,x1,x2;Limits=0.5,1.5;RPM;FCN=one(N);PTS=3;Pds=5$");
  EXPECT_EQ(t.Errors().size(), 3U) << t.Dump();
  t.Run("TOBIT;Lhs=y;Rhs=one,x1,x2;RPM;FCN=one(N);PTS=3;HALTON;Pds=5$");
  theta = RandomParametersLastRun.fit.b;
  theta.back() = -0.5;
  LogLikelihoodAt(theta, err);
  EXPECT_EQ(err, 141);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing

namespace tbk::testing {
namespace TBK_TEST_FILE {

TEST(RandomParametersLimited, OnlyTheBuiltBasesAreEstimated) {
  // The gate behind the driver's 890: MIMIC (34) is not estimated; the bases of this file and
  // the count regimes (23, 40) are.
  struct Case {
    int type;
    bool truncation, built;
  };
  const Case cases[] = {{34, false, false}, {23, false, true}, {40, false, true},
                        {3, false, true},   {3, true, true},   {19, false, true},
                        {11, false, true},  {13, false, true}, {14, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    RandomParametersModelRecord M;
    M.type = c.type;
    M.sw = DeriveBaseTypeSwitches(c.type, c.truncation);
    EXPECT_EQ(RandomParametersFormIsBuilt(M), c.built);
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
