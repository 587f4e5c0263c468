// The random-parameters forms of the zero-inflated and hurdle counts on bioChemists: the fits
// against an R transcription of the same simulated likelihood with the same Halton draws
// (tests/oracle/mixed/make_random_parameters_count_oracle.R), each form at zero scales against
// its base command's own log-likelihood, the period densities' derivatives, the labels,
// headings and PARTIALS set-up, and the hurdle's previous-model check.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/mixed/random_parameters_count_regimes.h"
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
  const Vec& v = ReferenceValues("tests/oracle/mixed/random_parameters_count_reference.txt", key);
  EXPECT_FALSE(v.empty()) << key;
  return v;
}

const Vec& RegimeRef(const std::string& key) {
  const Vec& v =
      ReferenceValues("tests/oracle/mixed/random_parameters_count_regimes_reference.txt", key);
  EXPECT_FALSE(v.empty()) << key;
  return v;
}

void LoadPanel(RegressHarness& h) {
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR +
        "/tests/oracle/mixed/count_regimes_panel.csv$");
}

void Load(RegressHarness& h) {
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR + "/tests/oracle/count/biochem_plain.csv$");
}

// The criterion of the last fit at the full vector theta (1-based, K): ln L and err; gradient
// (when given) receives d ln L / d b of the free parameters (1-based).
double LogLikelihoodAt(const Vec& theta, int& err, Vec* gradient = nullptr) {
  RandomParametersSample& s = RandomParametersLastRun.fit.sample;
  const int n = s.layout.NPAR;
  Vec b(Z(n + 1), 0.0), g(Z(n + 1), 0.0), H(Z((n + 2) * (n + 2) + 1), 0.0);
  for (int i = 1; i <= s.layout.K; ++i)
    if (const int m = s.map[Z(i)]; m > 0) b[Z(m)] = theta[Z(i)];
  CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), n)};
  EvaluateRandomParametersCriterion({}, Vec1<const double>(b.data(), n), out, s);
  err = out.err;
  if (gradient != nullptr) {
    gradient->assign(Z(n + 1), 0.0);
    for (int j = 1; j <= n; ++j) (*gradient)[Z(j)] = -g[Z(j)];
  }
  return -out.F;
}

const char* const kCount = "Lhs=art;Rhs=one,fem,mar,kid5,phd,ment";

std::string Command(const char* verb, const char* form, const char* rpm = "") {
  return std::string(verb) + ";" + kCount + ";" + form + rpm + "$";
}

// ---- the fits against the R transcription ----

TEST(RandomParametersCount, EstimatesEqualTheTranscribedSimulatedLikelihood) {
  struct Case {
    const char* base;  // run first (the hurdle's equation)
    const char* form;
    const char* key;
  };
  const Case cases[] = {
      {"", "ZIP;Rh2=one,kid5,ment", "zip"},
      {"Hurdle", "Hurdle", "hurdle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    RegressHarness h;
    Load(h);
    if (*c.base != '\0') h.Run(Command("POISSON", c.base));
    h.Run(Command("POISSON", c.form, ";RPM;FCN=one(N);PTS=200;HALTON"));
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::string key = c.key;
    ExpectVectorNear(RegressHarness::Matrix("B"), Ref(key + ".b"), 1e-5, "B");
    ExpectVectorNear(RegressHarness::StandardErrors(), Ref(key + ".se"), 1e-4, "standard errors");
    const double logl = Ref(key + ".logl")[0];
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
    // The restricted model is the base model (pscl's fit).
    EXPECT_NEAR(RandomParametersLastRun.fit.logL0, Ref(key + ".base.logl")[0],
                1e-6 * std::fabs(logl));
  }
}

// ---- each row is its base model's likelihood ----

TEST(RandomParametersCount, ZeroScalesGiveTheBaseModelsOwnLikelihood) {
  // The base command's B moved to the criterion's layout (the random constant last, the
  // regime coefficients then theta = 1/alpha in the tail) with the scale at zero gives the
  // base command's LOGL.
  // With the regime heterogeneity (;END) its pair S, C sits at zero between the regime
  // coefficients and theta.
  struct Case {
    const char* verb;
    const char* form;
    bool hurdle, negbin;
    const char* rpm = ";RPM;FCN=one(N);PTS=3;HALTON";
  };
  const char* const end = ";RPM;FCN=one(N);PTS=3;HALTON;END";
  const Case cases[] = {{"POISSON", "ZIP;Rh2=one,kid5,ment", false, false},
                        {"POISSON", "ZIP=Normal;Rh2=one,kid5,ment", false, false},
                        {"NEGBIN", "ZIP;Rh2=one,kid5,ment", false, true},
                        {"NEGBIN", "ZIP=Normal;Rh2=one,kid5,ment", false, true},
                        {"POISSON", "Hurdle", true, false},
                        {"NEGBIN", "Hurdle", true, true},
                        {"POISSON", "ZIP;Rh2=one,kid5,ment", false, false, end},
                        {"NEGBIN", "ZIP;Rh2=one,kid5,ment", false, true, end},
                        {"POISSON", "Hurdle", true, false, end},
                        {"NEGBIN", "Hurdle", true, true, end}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.verb) + c.form + c.rpm);
    RegressHarness h;
    Load(h);
    h.Run(Command(c.verb, c.form));
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const double base_logl = RegressHarness::Scalar("LOGL");
    const Vec base = RegressHarness::Matrix("B");
    h.Run(Command(c.verb, c.form, c.rpm));
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const RandomParametersFit& fit = RandomParametersLastRun.fit;
    const RandomParametersLayout& Y = fit.sample.layout;
    const int KX = Y.KX, K2 = fit.sample.form.regime;
    Vec theta(Z(Y.K + 1), 0.0);
    for (int k = 1; k <= KX; ++k) theta[Z(k)] = base[Z(k % KX)];
    // ZINB's B: count, alpha, regime; the hurdles': count, regime, alpha.
    const int regime_at = KX + (c.negbin && !c.hurdle ? 1 : 0);
    for (int m = 1; m <= K2; ++m) theta[Z(Y.Core() + m)] = base[Z(regime_at + m - 1)];
    if (c.negbin) theta[Z(Y.K)] = 1.0 / base[Z(c.hurdle ? KX + K2 : KX)];
    int err = -1;
    EXPECT_NEAR(LogLikelihoodAt(theta, err), base_logl, 1e-9 * std::fabs(base_logl));
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(fit.logL0, base_logl, 1e-6 * std::fabs(base_logl));
    // A dispersion not positive stops the criterion with 141.
    if (c.negbin) {
      theta[Z(Y.K)] = 0.0;
      LogLikelihoodAt(theta, err);
      EXPECT_EQ(err, 141);
    }
  }
}

TEST(RandomParametersCount, DensityRowsHaveTheirOwnDerivatives) {
  // Central differences of ln f by the count index and by each tail parameter (two regime
  // coefficients, with the regime heterogeneity its S and C, then theta), at zero and positive
  // counts.
  const double z[2] = {1.0, 0.7};
  for (const bool pair : {false, true})
    for (const int f : {0, 1, 2})
      for (const bool negbin : {false, true})
        for (const double y : {0.0, 1.0, 4.0}) {
          // Zero inflation (logistic, then normal splitting) and the hurdle.
          const PeriodDensity d =
              f == 2 ? PeriodDensity::kHurdleCount : PeriodDensity::kZeroInflatedCount;
          SCOPED_TRACE(std::to_string(static_cast<int>(d)) + (negbin ? " NB " : " P ") +
                       std::to_string(y) + (pair ? " END" : ""));
          PeriodDensityForm form;
          form.density = d;
          form.normal_split = f == 1;
          form.negbin = negbin;
          form.regime = 2;
          form.regime_heterogeneity = pair;
          Vec tail = pair ? Vec{-0.4, 0.3, 0.6, -0.5, 1.7} : Vec{-0.4, 0.3, 1.7};
          const int nt = PeriodDensityTail(form);
          ASSERT_EQ(nt, (negbin ? 3 : 2) + (pair ? 2 : 0));
          auto lnf = [&](double a, const Vec& t, double& dlda, Vec& dt) {
            PeriodConstant c = PeriodConstantOf(form, y, t.data());
            c.regime = z;
            c.regime_own = 0.8;
            c.regime_shared = -1.1;
            dt.assign(5, 0.0);
            return PeriodLogDensity(form, y, a, t.data(), false, dlda, dt.data(), &c);
          };
          const double a = 0.6;
          double dlda = 0.0, scratch = 0.0;
          Vec dt, dummy;
          lnf(a, tail, dlda, dt);
          // By a, then by each tail parameter.
          Vec point = {a};
          point.insert(point.end(), tail.begin(), tail.end());
          const Vec num = DifferenceGradient(
              [&](const Vec& p) { return lnf(p[0], Vec(p.begin() + 1, p.end()), scratch, dummy); },
              point, 0, FixedStep(1e-6));
          ASSERT_EQ(num.size(), tail.size() + 1);
          EXPECT_NEAR(dlda, num[0], 1e-6);
          for (int m = 0; m < nt; ++m) EXPECT_NEAR(dt[Z(m)], num[Z(m + 1)], 1e-6) << m;
        }
  // A zero-inflated Poisson zero with q = 0.3: P = 0.3 + 0.7 exp(-lambda).
  PeriodDensityForm zip;
  zip.density = PeriodDensity::kZeroInflatedCount;
  zip.regime = 1;
  const double one = 1.0;
  const double tail[1] = {std::log(0.3 / 0.7)};
  PeriodConstant c = PeriodConstantOf(zip, 0.0, tail);
  c.regime = &one;
  double dlda = 0.0, dt[1] = {0.0};
  EXPECT_NEAR(PeriodLogDensity(zip, 0.0, 0.2, tail, false, dlda, dt, &c),
              std::log(0.3 + 0.7 * std::exp(-std::exp(0.2))), 1e-14);
}

// ---- results ----

TEST(RandomParametersCount, LabelsHeadingsAndPartialsSetUp) {
  RegressHarness h;
  Load(h);
  h.Run(Command("NEGBIN", "ZIP;Rh2=one,kid5,ment", ";RPM;FCN=one(N);PTS=20;HALTON"));
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Zero Inflated Negative Binomial")) << h.Dump();
  EXPECT_TRUE(h.Has("Variables in ZERO regime logit probability"));
  EXPECT_TRUE(h.Has("Dispersion parameter for NegBin distribution"));
  EXPECT_TRUE(h.Has("ScalParm"));
  const RandomParametersFit& fit = RandomParametersLastRun.fit;
  const int K = fit.sample.layout.K, KX = fit.sample.layout.KX;
  EXPECT_DOUBLE_EQ(RegressHarness::Scalar("THETA"), RegressHarness::Matrix("B")[Z(K - 1)]);
  // PARTIALS: the coefficients and the tail (the scale dropped), then the count
  // heterogeneity's standard deviation and the regime pair (0, 0).
  const PartialsModelSetupRecord& p = PartialsModelSetup;
  EXPECT_EQ(p.type, 221);
  EXPECT_EQ(p.K, K - 1);
  EXPECT_EQ(p.K1, KX);
  EXPECT_DOUBLE_EQ(p.b[At(KX)], fit.b[Z(KX)]);
  EXPECT_DOUBLE_EQ(p.b[At(KX + 1)], fit.b[Z(KX + 2)]);
  EXPECT_DOUBLE_EQ(p.extra_set[1], std::fabs(fit.b[Z(KX + 1)]));
  EXPECT_DOUBLE_EQ(p.extra_set[2], 0.0);
  h.Run(Command("POISSON", "Hurdle"));
  h.Run(Command("POISSON", "Hurdle", ";RPM;FCN=one(N);PTS=20;HALTON"));
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Poisson hurdle regression for count data"));
  EXPECT_TRUE(h.Has("Variables in hurdle participation equation"));
  EXPECT_EQ(PartialsModelSetup.type, 222);
}

// ---- the regime equation's heterogeneity ----

TEST(RandomParametersCount, RegimeHeterogeneityEqualsTheTranscription) {
  // The regime index z'g + S w' + C w on a seeded panel: w the random constant's draw, w' the
  // regime's own (the next Halton base); ;EXO holds C at zero.
  struct Case {
    const char* base;  // run first (the hurdle's equation)
    const char* form;
    const char* key;
    const char* correlation;
  };
  const Case cases[] = {
      {"", "ZIP;Rh2=one,z1;RPM;FCN=one(N);PDS=4;PTS=100;HALTON;END", "zip.end", "=0.83087)"},
      {"", "ZIP;Rh2=one,z1;RPM;FCN=one(N);PDS=4;PTS=100;HALTON;EXO", "zip.exo", "=0.00000)"},
      {"Hurdle", "Hurdle;RPM;FCN=one(N);PDS=4;PTS=100;HALTON;END", "hurdle.end", "=0.16716)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    RegressHarness h;
    LoadPanel(h);
    const std::string lists = "POISSON;Lhs=y;Rhs=one,x1,x2;";
    if (*c.base != '\0') h.Run(lists + c.base + "$");
    h.Run(lists + c.form + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::string key = c.key;
    ExpectVectorNear(RegressHarness::Matrix("B"), RegimeRef(key + ".b"), 1e-5, "B");
    ExpectVectorNear(RegressHarness::StandardErrors(), RegimeRef(key + ".se"), 1e-4, "se");
    const double logl = RegimeRef(key + ".logl")[0];
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
    for (const char* text : {"Sgma(vh)", "C(vh,uc)", "Standard deviation of hurdle equation",
                             "Standard deviation of count equation heterogeneity"})
      EXPECT_TRUE(h.Has(text)) << text;
    EXPECT_TRUE(
        h.Has(std::string("Covariance parameter for endogeneity. (Correlation ") + c.correlation))
        << h.Dump();
  }
}

TEST(RandomParametersCount, NegbinRegimeHeterogeneityAtAPointEqualsTheTranscription) {
  // The NegBin forms' simulated ln L and gradient at a fixed point (the last fit's sample;
  // Maxit=0 only sets it up).
  RegressHarness h;
  LoadPanel(h);
  for (const char* key : {"zinb.end", "hnb.end"}) {
    SCOPED_TRACE(key);
    const bool hurdle = std::string(key) == "hnb.end";
    if (hurdle) h.Run("NEGBIN;Lhs=y;Rhs=one,x1,x2;Hurdle$");
    h.Run(std::string("NEGBIN;Lhs=y;Rhs=one,x1,x2;") + (hurdle ? "Hurdle" : "ZIP;Rh2=one,z1") +
          ";RPM;FCN=one(N);PDS=4;PTS=100;HALTON;END;Maxit=0$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ASSERT_EQ(RandomParametersLastRun.fit.sample.layout.K,
              static_cast<int>(RegimeRef(std::string(key) + ".point").size()));
    const Vec& point = RegimeRef(std::string(key) + ".point");
    Vec theta(1, 0.0), gradient;
    theta.insert(theta.end(), point.begin(), point.end());
    int err = -1;
    const double logl = RegimeRef(std::string(key) + ".point.logl")[0];
    EXPECT_NEAR(LogLikelihoodAt(theta, err, &gradient), logl, 1e-10 * std::fabs(logl));
    EXPECT_EQ(err, 0);
    gradient.erase(gradient.begin());
    ExpectVectorNear(gradient, RegimeRef(std::string(key) + ".point.gradient"), 1e-7, "gradient");
  }
}

TEST(RandomParametersCount, RegimeHeterogeneityReportAndPartialsPairTheDrawsAsTheLikelihood) {
  RegressHarness h;
  LoadPanel(h);
  h.Run("POISSON;Lhs=y;Rhs=one,x1,x2;ZIP;Rh2=one,z1;RPM;FCN=one(N);PDS=4;PTS=100;HALTON;END$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const RandomParametersFit& fit = RandomParametersLastRun.fit;
  const PeriodDensityForm& form = fit.sample.form;
  const RandomParametersLayout& Y = fit.sample.layout;
  const int K = Y.K, KX = Y.KX, S = Y.Core() + 3, C = S + 1;
  // PARTIALS: the coefficients and the regime coefficients (the scale and the pair dropped),
  // then |sigma|, C (it loads the count's draw) and |S|.
  const PartialsModelSetupRecord& p = PartialsModelSetup;
  EXPECT_EQ(p.type, 221);
  EXPECT_EQ(p.K, KX + 2);
  EXPECT_DOUBLE_EQ(p.extra_set[1], std::fabs(fit.b[Z(KX + 1)]));
  EXPECT_DOUBLE_EQ(p.extra_set[2], fit.b[Z(C)]);
  EXPECT_DOUBLE_EQ(p.extra_set[3], std::fabs(fit.b[Z(S)]));
  // The same model with the count scale and S negated is reported alike: sigma and S shown
  // positive, C (and its row and column of V) negated with the count's draw.
  Vec b = fit.b, V = fit.V;
  b[Z(KX + 1)] = -b[Z(KX + 1)];
  b[Z(S)] = -b[Z(S)];
  ReportCountRegimeHeterogeneity(LastRandomParametersModel(), form, b, V);
  EXPECT_DOUBLE_EQ(b[Z(S)], std::fabs(fit.b[Z(S)]));
  EXPECT_DOUBLE_EQ(b[Z(C)], -fit.b[Z(C)]);
  EXPECT_DOUBLE_EQ(V[Z((C - 1) * K + 1)], -fit.V[Z((C - 1) * K + 1)]);
  EXPECT_DOUBLE_EQ(V[Z((C - 1) * K + C)], fit.V[Z((C - 1) * K + C)]);
  // A negative correlation keeps its sign and digits in the heading.
  EstimationResult r;
  r.b = b;
  r.codes.assign(Z(K + 1), 0);
  CountRegimeLabels(LastRandomParametersModel(), form, r);
  bool found = false;
  for (const ParameterBlock& block : r.blocks)
    found =
        found || block.heading == "Covariance parameter for endogeneity. (Correlation =-0.83087)";
  EXPECT_TRUE(found);
}

// ---- errors ----

TEST(RandomParametersCount, HurdleNeedsItsPreviousModelAndRegimeHeterogeneityItsCountDraw) {
  RegressHarness h;
  Load(h);
  // The previous model is a Poisson regression: B lacks the hurdle equation.
  h.Run(Command("POISSON", ""));
  h.Run(Command("POISSON", "Hurdle", ";RPM;FCN=one(N);PTS=5;HALTON"));
  EXPECT_TRUE(h.HasError(697, "Did not find appropriate B from previous model.")) << h.Dump();
  // ;END needs the count's heterogeneity (the random constant); with ;AR1 the draws of the
  // periods are not the regime's: 890 naming it.
  const std::size_t mark = h.Lines().size();
  h.Run(Command("POISSON", "ZIP;Rh2=one,kid5", ";RPM;FCN=ment(N);PTS=5;HALTON;END"));
  EXPECT_TRUE(h.HasError(695, "Regime heterogeneity (;END) needs ONE random in ;FCN=."))
      << h.Dump();
  // Nothing is fitted before the error.
  const std::vector<std::string> lines = h.Lines();
  for (std::size_t i = mark; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].find("Start Values"), std::string::npos) << lines[i];
  const std::size_t before = h.Errors().size();
  h.Run(Command("POISSON", "ZIP;Rh2=one,kid5", ";RPM;FCN=one(N);PTS=5;AR1;EXO"));
  ASSERT_EQ(h.Errors().size(), before + 1) << h.Dump();
  EXPECT_NE(h.Errors().back().find("890"), std::string::npos) << h.Errors().back();
  EXPECT_NE(h.Errors().back().find("AR1 with ;EXO"), std::string::npos) << h.Errors().back();
}

TEST(RandomParametersCount, CommonEffectIsEstimated) {
  // ;Common is taken (the shared draw is the draw machinery's); with one random parameter it
  // changes nothing.
  RegressHarness h;
  Load(h);
  h.Run(Command("POISSON", "ZIP;Rh2=one,kid5", ";RPM;FCN=one(N);PTS=20;HALTON"));
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const double alone = RegressHarness::Scalar("LOGL");
  h.Run(Command("POISSON", "ZIP;Rh2=one,kid5", ";RPM;FCN=one(N);PTS=20;HALTON;Common"));
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), alone, 1e-9 * std::fabs(alone));
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
