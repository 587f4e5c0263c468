// The stochastic frontier forms of the random-parameters driver: the logistic and Student t
// noise frontiers (FRONTIER;Model=L and ;Model=S) against an R transcription of the same
// simulated likelihood with the same Halton draws
// (tests/oracle/mixed/make_linear_frontier_oracle.R), their header rows, table and scalars,
// the start scalars they need, and the wrong-skew box of the least-squares residuals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/records/family_options.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/limited/time_varying_frontier_fit.h"
#include "fsrc/mixed/latent_class_criterion.h"
#include "fsrc/mixed/latent_class_fit.h"
#include "fsrc/mixed/random_parameters_fit.h"
#include "fsrc/mixed/random_parameters_frontier.h"
#include "fsrc/mixed/random_parameters_frontier_rayleigh.h"
#include "platform/recio/format.h"
#include "tests/engine/mixed/random_parameters_support.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

const Vec& Ref(const std::string& key) {
  return MixedOracle("linear_frontier", key);
}

void Load(RegressHarness& h) {
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR + "/tests/scripts/linear_frontier.csv$");
  h.Run("CALC;SIGMAU=0.5;SIGMAV=0.3;DF=10$");
}

double LogLikelihoodAt(const Vec& theta, int& err) {
  return RandomParametersCriterionAt(theta, err);
}

// The criterion's gradient at theta (free parameters = the full vector here) against central
// differences of its value.
void ExpectGradientMatchesDifferences(const Vec& theta) {
  RandomParametersSample& s = RandomParametersLastRun.fit.sample;
  const int n = s.layout.NPAR;
  ASSERT_EQ(n, s.layout.K);
  Vec b(theta), g(Z(n + 1), 0.0), H(Z((n + 2) * (n + 2) + 1), 0.0);
  CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), n)};
  EvaluateRandomParametersCriterion({}, Vec1<const double>(b.data(), n), out, s);
  const Vec num = DifferenceGradient(
      [](const Vec& at) {
        int err = 0;
        return LogLikelihoodAt(at, err);
      },
      theta, 1, ScaledStep(1e-5));
  ASSERT_EQ(num.size(), Z(n));
  for (int i = 1; i <= n; ++i) {
    const double d = num[Z(i - 1)];
    EXPECT_NEAR(-g[Z(i)], d, 1e-5 * std::max(1.0, std::fabs(d))) << "parameter " << i;
  }
}

struct Case {
  const char* command;
  const char* key;
  bool student;
};
const Case kCases[] = {
    {"FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=L;PTS=100$", "logistic", false},
    {"FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=S;PTS=100$", "student", true},
    {"FRONTIER;Lhs=c;Rhs=one,x1,x2;Model=L;Cost;PTS=100$", "logistic.cost", false},
};

TEST(LinearFrontier, EstimatesEqualTheTranscribedSimulatedLikelihood) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.command);
    RegressHarness h;
    Load(h);
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::string key = c.key;
    const Vec& b = Ref(key + ".b");  // x1, x2, one, sigma(u), sigma(v) [, nu]
    const Vec& se = Ref(key + ".se");
    // The t's table (and B) leave out nu, shown in the header and stored as DF.
    const std::size_t shown = c.student ? b.size() - 1 : b.size();
    ExpectVectorNear(RegressHarness::Matrix("B"), Vec(b.begin(), b.begin() + shown), 1e-6, "B");
    ExpectVectorNear(RegressHarness::StandardErrors(), Vec(se.begin(), se.begin() + shown), 1e-4,
                     "standard errors");
    const double logl = Ref(key + ".logl")[0];
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
    EXPECT_NEAR(RegressHarness::Scalar("SIGMAU"), b[3], 1e-6);
    EXPECT_NEAR(RegressHarness::Scalar("SIGMAV"), b[4], 1e-6);
    if (c.student) {
      EXPECT_NEAR(RegressHarness::Scalar("DF"), 2.0 * b[5], 1e-5);
      // The degrees of freedom lie on a flat ridge (s.e. near 7): the printed line is read
      // back and held to the tolerances of the table, not to its last printed digit.
      const auto shown_df = h.LinesStarting("Estimate:");
      ASSERT_EQ(shown_df.size(), 1u) << h.Dump();
      double df = 0.0, df_se = 0.0;
      ASSERT_EQ(std::sscanf(shown_df[0].c_str(), "Estimate: %lf with s.e ( %lf)", &df, &df_se), 2)
          << shown_df[0];
      EXPECT_NEAR(df, 2.0 * b[5], 2e-5);
      EXPECT_NEAR(df_se, 2.0 * se[5], 1e-4 * 2.0 * se[5]);
    }
    // The criterion at a fixed vector (ln sigma(u) in the scale's place).
    const Vec& at = Ref(key + ".at");
    Vec theta(Z(at.size() + 1), 0.0);
    for (std::size_t i = 0; i < at.size(); ++i) theta[i + 1] = at[i];
    int err = -1;
    const double at_logl = Ref(key + ".logl.at")[0];
    EXPECT_NEAR(LogLikelihoodAt(theta, err), at_logl, 1e-9 * std::fabs(at_logl));
    EXPECT_EQ(err, 0);
    ExpectGradientMatchesDifferences(theta);
  }
}

TEST(LinearFrontier, HeaderRowsLabelsAndHeadings) {
  RegressHarness h;
  Load(h);
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=L;PTS=100$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const Vec& b = Ref("logistic.b");
  EXPECT_TRUE(h.Has("Logistic-HalfNormal ")) << h.Dump();
  EXPECT_TRUE(h.Has("Logistic-HalfNormal Stochastic Frontier"));
  EXPECT_TRUE(
      h.Has(recio::FormatLine("('S.D.(u)=sqr[(pi-2)/pi]*sigmau=',F9.6)", {0.6028103 * b[3]})));
  EXPECT_TRUE(h.Has(
      recio::FormatLine("('S.D.(v)=   ',A19,F9.6)", {"[pi/sqr(3)]*sigmav=", 1.8137994 * b[4]})));
  EXPECT_TRUE(h.Has("Constant term in stochastic fronter equation"));
  EXPECT_TRUE(h.Has("Sigma(u) for half normal term in logistic or T SF model"));
  EXPECT_TRUE(h.Has("Sigma(v) for logistic or Student T component in SF model"));
  EXPECT_TRUE(h.Has("Sigma(u)"));
  EXPECT_TRUE(h.Has("Sigma(v)"));
  // No S, LMDA or SDRPM of this form.
  EXPECT_TRUE(RegressHarness::Matrix("SDRPM").empty());

  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=S;PTS=100$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const Vec& t = Ref("student.b");
  EXPECT_TRUE(h.Has("Student t-HalfNormal"));
  EXPECT_TRUE(h.Has("StudentT-HalfNormal Stochastic Frontier"));
  EXPECT_TRUE(h.Has("Degrees of freedom parameter for t dist"));
  EXPECT_TRUE(h.Has(recio::FormatLine(
      "('S.D.(v)=',A22,F9.6)", {"sqr[df/(df-2)]*sigmav=", std::sqrt(t[5] / (t[5] - 1.0)) * t[4]})))
      << h.Dump();
  EXPECT_EQ(RegressHarness::Matrix("B").size(), t.size() - 1);
}

TEST(LinearFrontier, BothFormsNeedTheStartScalars) {
  // Without SIGMAU (or SIGMAV) both forms say which scalar is missing and estimate nothing;
  // the logistic form reports as its Student t twin does.
  struct Missing {
    const char* calc;
    const char* text;
  };
  const Missing missing[] = {
      {"CALC;SIGMAV=0.3$", "Did not find scalar start value for sigma(u)"},
      {"CALC;SIGMAU=0.5$", "Did not find scalar start value for sigma(v)"},
      {"CALC;SIGMAU=-0.5;SIGMAV=0.3$", "Did not find scalar start value for sigma(u)"},
  };
  for (const char* form : {"L", "S"})
    for (const Missing& m : missing) {
      SCOPED_TRACE(std::string(form) + " " + m.calc);
      RegressHarness h;
      h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR + "/tests/scripts/linear_frontier.csv$");
      h.Run(m.calc);
      h.Run(std::string("FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=") + form + ";PTS=10$");
      EXPECT_TRUE(h.Has(m.text)) << h.Dump();
      EXPECT_FALSE(h.Has("Simulation based on"));
    }
}

TEST(LinearFrontier, WrongSkewBoxByTheSignOfTheFrontier) {
  // S m3 > 0 is the wrong skew: positive residual skew for a production frontier, negative for
  // a cost frontier.
  EXPECT_TRUE(FrontierSkewBox(1.0, -2.0).empty());
  EXPECT_TRUE(FrontierSkewBox(-1.0, 2.0).empty());
  EXPECT_TRUE(FrontierSkewBox(1.0, 0.0).empty());
  const std::vector<std::string> production = FrontierSkewBox(1.0, 2.0);
  ASSERT_EQ(production.size(), 6U);
  EXPECT_EQ(production[0], std::string(65, '*'));
  EXPECT_EQ(production[2], "         stochastic frontier production function model. Estimates");
  const std::vector<std::string> cost = FrontierSkewBox(-1.0, -2.0);
  ASSERT_EQ(cost.size(), 6U);
  EXPECT_EQ(cost[2], "         stochastic frontier >> cost << function model. Estimates");
  EXPECT_EQ(cost[5], std::string(65, '*'));

  // A cost frontier on the production data has the wrong skew: the box, and the estimates.
  RegressHarness h;
  Load(h);
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=L;Cost;PTS=20$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("Warning: The OLS residuals have the wrong sign for your specified"));
  EXPECT_TRUE(h.Has(cost[2]));
  EXPECT_EQ(RegressHarness::Matrix("B").size(), 5U);
  // The right skew writes nothing.
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=L;PTS=20$");
  EXPECT_FALSE(h.Has(production[2]));
}

// ---- the half-normal frontier with a random constant ----

const Vec& PanelRef(const std::string& key) {
  return MixedOracle("frontier_panel", key);
}

void LoadPanel(RegressHarness& h) {
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR + "/tests/scripts/frontier_panel.csv$");
}

// The fit against the transcription's <prefix>.b (B to 1e-5), <prefix>.se (the standard
// errors to 1e-4) and <prefix>.logl (LOGL to 1e-8 relative).
template <typename Ref>
void ExpectFitEqualsTheTranscription(const Ref& ref, const std::string& prefix) {
  ExpectVectorNear(RegressHarness::Matrix("B"), ref(prefix + ".b"), 1e-5, "B");
  ExpectVectorNear(RegressHarness::StandardErrors(), ref(prefix + ".se"), 1e-4, "standard errors");
  const double logl = ref(prefix + ".logl")[0];
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
}

// The last fit's simulated log-likelihood at the reference vector rpm.at (production) and at
// rpm.cost.at (or rpm.at) as a cost frontier against rpm.logl.at and rpm.cost.logl.at, with the
// gradient against central differences at both (another prefix in rpm's place).
template <typename Ref>
void ExpectCriterionAtReferenceVector(const Ref& ref, bool own_cost_vector = false,
                                      const std::string& prefix = "rpm") {
  for (const bool cost : {false, true}) {
    const Vec& at = ref(prefix + (cost && own_cost_vector ? ".cost.at" : ".at"));
    Vec theta(Z(at.size() + 1), 0.0);
    for (std::size_t i = 0; i < at.size(); ++i) theta[i + 1] = at[i];
    RandomParametersLastRun.fit.sample.form.frontier_sign = cost ? -1.0 : 1.0;
    int err = -1;
    const double expected = ref(prefix + (cost ? ".cost.logl.at" : ".logl.at"))[0];
    EXPECT_NEAR(LogLikelihoodAt(theta, err), expected, 1e-9 * std::fabs(expected)) << cost;
    EXPECT_EQ(err, 0);
    ExpectGradientMatchesDifferences(theta);
  }
}

TEST(FrontierRandomParameters, HalfNormalEqualsTheTranscribedSimulatedLikelihood) {
  RegressHarness h;
  LoadPanel(h);
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;RPM;FCN=one(N);PTS=50;HALTON;Pds=5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // x1, x2, the constant's mean, its scale, sigma, lambda.
  const Vec& b = PanelRef("rpm.b");
  ExpectFitEqualsTheTranscription(PanelRef, "rpm");
  EXPECT_NEAR(RegressHarness::Scalar("S"), b[4], 1e-5);
  EXPECT_NEAR(RegressHarness::Scalar("LMDA"), b[5], 1e-5);
  const Vec& uv = PanelRef("rpm.sigma_uv");
  EXPECT_TRUE(h.Has(recio::FormatLine("(A24,F15.5)", {"Sigma(uit) (1 sided)   =", uv[0]})))
      << h.Dump();
  EXPECT_TRUE(h.Has("Standard deviation of true random effect in frontier"));
  EXPECT_TRUE(h.Has("Asymmetry parameter, lambda"));
  // The criterion at a fixed vector, for a production and a cost frontier.
  ExpectCriterionAtReferenceVector(PanelRef);
  // B now holds x1, x2 before the constant: a second run reads each variable's own coefficient,
  // starts at the first run's maximum and stays there.
  const Vec B = RegressHarness::Matrix("B");
  const int one = 1, x1 = FindVariable(EngineName("X1")), x2 = FindVariable(EngineName("X2"));
  EXPECT_EQ(PreviousCoefficient(B, x1), B[0]);
  EXPECT_EQ(PreviousCoefficient(B, x2), B[1]);
  EXPECT_EQ(PreviousCoefficient(B, one), B[2]);
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;RPM;FCN=one(N);PTS=50;HALTON;Pds=5$");
  EXPECT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectVectorNear(RegressHarness::Matrix("B"), b, 1e-5, "B of the second run");
}

TEST(FrontierRandomParameters, VarianceRowsAndStartErrors) {
  // sigma 2 and lambda 1: sigma(u) = sigma(v) = sqrt 2.
  const std::vector<std::string> rows = FrontierVarianceRows(2.0, 1.0);
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[0],
            recio::FormatLine("(A24,F15.5)", {"Sigma(uit) (1 sided)   =", std::sqrt(2.0)}));
  EXPECT_EQ(rows[1],
            recio::FormatLine("(A24,F15.5)", {"Sigma(vit) (symmetric) =", std::sqrt(2.0)}));
  // A B shorter than the list: the plain frontier was not fit.
  RegressHarness h;
  LoadPanel(h);
  h.Run("REGRESS;Lhs=y;Rhs=one$");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;RPM;FCN=one(N);PTS=10;HALTON;Pds=5$");
  EXPECT_TRUE(h.HasError(682, "B vector is too short. Did you fit frontier for B0?")) << h.Dump();
}

TEST(FrontierRandomParameters, ExponentialEqualsTheTranscribedSimulatedLikelihood) {
  const auto ref = [](const std::string& key) -> const Vec& {
    return MixedOracle("frontier_exponential_panel", key);
  };
  RegressHarness h;
  LoadPanel(h);
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=E$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=E;RPM;FCN=one(N);PTS=50;HALTON;Pds=5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // x1, x2, the constant's mean, its scale, sigma(v), theta(u) sigma(v).
  const Vec& b = ref("rpm.b");
  ExpectFitEqualsTheTranscription(ref, "rpm");
  EXPECT_NEAR(RegressHarness::Scalar("S"), b[4], 1e-5);
  EXPECT_NEAR(RegressHarness::Scalar("THETA"), ref("rpm.theta")[0], 1e-4);
  const Vec& uv = ref("rpm.sigma_uv");
  EXPECT_TRUE(h.Has(recio::FormatLine("(A24,F15.5)", {"Sigma(uit) (1 sided)   =", uv[0]})))
      << h.Dump();
  EXPECT_TRUE(h.Has(recio::FormatLine("(A24,F15.5)", {"Sigma(vit) (symmetric) =", uv[1]})))
      << h.Dump();
  EXPECT_TRUE(h.Has("Stochastic frontier (exponential model)")) << h.Dump();
  EXPECT_TRUE(h.Has("Sigma(v)|") && h.Has("Theta*sv|")) << h.Dump();
  EXPECT_TRUE(h.Has("Exponential Distribution Parameter, theta*s(v)")) << h.Dump();
  // The criterion at a fixed vector, for a production and a cost frontier.
  ExpectCriterionAtReferenceVector(ref);
  // theta(u) sigma(v) at zero is out of range.
  Vec theta(Z(ref("rpm.at").size() + 1), 0.0);
  std::copy(ref("rpm.at").begin(), ref("rpm.at").end(), theta.begin() + 1);
  theta[6] = 0.0;
  int err = 0;
  LogLikelihoodAt(theta, err);
  EXPECT_EQ(err, 141);
}

// The truncated/heteroscedastic frontier's fit against the reference: B, standard errors,
// LOGL, the scalars S and LMDA and the s(u), s(v) row from rpm.sigma_uv.
template <typename Ref>
void ExpectTruncatedFrontierFit(const RegressHarness& h, const Ref& ref) {
  ExpectFitEqualsTheTranscription(ref, "rpm");
  const double su = ref("rpm.sigma_uv")[0], sv = ref("rpm.sigma_uv")[1];
  EXPECT_NEAR(RegressHarness::Scalar("LMDA"), su / sv, 1e-4);
  EXPECT_NEAR(RegressHarness::Scalar("S"), std::hypot(su, sv), 1e-5);
  EXPECT_TRUE(h.Has(recio::FormatLine("('s(u)     =',F9.5,2X,'s(v)=',F13.5)", {su, sv})))
      << h.Dump();
}

TEST(FrontierRandomParameters, TruncatedNormalEqualsTheTranscribedSimulatedLikelihood) {
  const auto ref = [](const std::string& key) -> const Vec& {
    return MixedOracle("frontier_truncated_panel", key);
  };
  RegressHarness h;
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR +
        "/tests/scripts/frontier_truncated_panel.csv$");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Rh2=z$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Rh2=z;RPM;FCN=one(N);PTS=50;HALTON;Pds=5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // x1, x2, mu of z, ln(su/sv), the constant's mean and scale, sigma(v).
  ExpectTruncatedFrontierFit(h, ref);
  EXPECT_TRUE(h.Has("Stochastic frontier, truncation/hetero.")) << h.Dump();
  EXPECT_TRUE(h.Has("Mean of underlying truncated normal")) << h.Dump();
  EXPECT_TRUE(h.Has("muZ|") && h.Has("suONE|") && h.Has("Sigma(v)|")) << h.Dump();
  // The criterion at a fixed vector, production and cost, and its gradient.
  ExpectCriterionAtReferenceVector(ref);
}

TEST(FrontierRandomParameters, TruncatedNormalStartErrors) {
  // What a run other than the plain truncated frontier leaves: a B shorter than the list, or
  // no lambda (a regression clears LMDA).
  struct Start {
    const char* before;
    const char* text;
  };
  const Start cases[] = {
      {"REGRESS;Lhs=y;Rhs=one$", "Expected to find B from previous FRON..;PAR command."},
      {"REGRESS;Lhs=y;Rhs=one,x1,x2$", "Starting value for LAMBDA=su/sv is not positive."},
  };
  for (const Start& c : cases) {
    RegressHarness h;
    h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR +
          "/tests/scripts/frontier_truncated_panel.csv$");
    h.Run(c.before);
    h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Rh2=z;RPM;FCN=one(N);PTS=10;HALTON;Pds=5$");
    EXPECT_TRUE(h.HasError(682, c.text)) << c.before << h.Dump();
  }
}

// The scale list of u (ln su(i,t)/sv over ONE and h), without and with a mean list, and the
// true random-effects frontier with the scale function (;TRE;Hf2=h), which is the first model
// under its own title. Each starts from the plain heteroscedastic run.
TEST(FrontierRandomParameters, ScaleListOfUEqualsTheTranscribedSimulatedLikelihood) {
  struct Case {
    const char* plain;
    const char* command;
    const char* key;
    const char* title;
  };
  const Case cases[] = {
      {"FRONTIER;Lhs=y;Rhs=one,x1,x2;Het;Hfu=h$",
       "FRONTIER;Lhs=y;Rhs=one,x1,x2;Hfn=h;RPM;FCN=one(N);PTS=50;HALTON;Pds=5$", "het",
       "Stochastic frontier-heteroscedastic u(i)"},
      {"FRONTIER;Lhs=y;Rhs=one,x1,x2;Rh2=z;Het;Hfu=h$",
       "FRONTIER;Lhs=y;Rhs=one,x1,x2;Rh2=z;Hfn=h;RPM;FCN=one(N);PTS=50;HALTON;Pds=5$", "hettrn",
       "Stochastic frontier-heteroscedastic u(i)"},
      {"FRONTIER;Lhs=y;Rhs=one,x1,x2;Het;Hfu=h$",
       "FRONTIER;Lhs=y;Rhs=one,x1,x2;TRE;Hf2=h;RPM;FCN=one(N);PTS=50;HALTON;Pds=5$", "het",
       "True Random Effects Stochastic Frontier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string prefix = c.key;
    const auto ref = [&prefix](const std::string& key) -> const Vec& {
      return MixedOracle("frontier_heteroscedastic_panel", prefix + key.substr(3));
    };
    RegressHarness h;
    h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR +
          "/tests/scripts/frontier_heteroscedastic_panel.csv$");
    h.Run(c.plain);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    // x1, x2, [mu of z,] the scale function's ONE and h, the constant's mean and scale, sv;
    // s(u) is the average of the periods' su(i,t).
    ExpectTruncatedFrontierFit(h, ref);
    EXPECT_TRUE(h.Has(c.title)) << h.Dump();
    EXPECT_TRUE(h.Has("FrntrHet Model")) << h.Dump();
    EXPECT_EQ(h.Has("True random effects model specification"),
              prefix == "het" && c.title[0] == 'T')
        << h.Dump();
    EXPECT_TRUE(h.Has("Log of standard deviation of half normal u(i,t)")) << h.Dump();
    EXPECT_TRUE(h.Has("suONE|") && h.Has("suH|") && h.Has("Sigma(v)|")) << h.Dump();
    // The least-squares residuals on the main list (not the lists of u) have the right skew.
    EXPECT_FALSE(h.Has("Warning: The OLS residuals have the wrong sign for your specified"))
        << h.Dump();
    ExpectCriterionAtReferenceVector(ref);
  }
}

TEST(FrontierRandomParameters, ScaleListOfUStartsFromTheHeteroscedasticRun) {
  // A B too short for the scale list is refused. From the plain heteroscedastic run's B (its
  // scale function of su^2 halved) the base model without the random constant, fitted for the
  // restricted log-likelihood, reaches the plain run's maximum: the same model.
  RegressHarness h;
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR +
        "/tests/scripts/frontier_heteroscedastic_panel.csv$");
  h.Run("REGRESS;Lhs=y;Rhs=one,x1,x2$");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Hfn=h;RPM;FCN=one(N);PTS=10;HALTON;Pds=5$");
  EXPECT_TRUE(h.HasError(682, "Expected to find B from previous FRON..;PAR command.")) << h.Dump();
  RegressHarness fit;
  fit.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR +
          "/tests/scripts/frontier_heteroscedastic_panel.csv$");
  fit.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Het;Hfu=h$");
  ASSERT_TRUE(fit.Errors().empty()) << fit.Dump();
  const double plain_logl = RegressHarness::Scalar("LOGL");
  fit.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Hfn=h;RPM;FCN=one(N);PTS=10;HALTON;Pds=5$");
  EXPECT_TRUE(fit.Errors().empty()) << fit.Dump();
  EXPECT_TRUE(fit.Has(recio::FormatLine("(A25,F14.5)", {"Restricted log likelihood", plain_logl})))
      << fit.Dump();
}

TEST(FrontierRandomParameters, ScaleListOfUWithARandomCoefficient) {
  // A random coefficient of the scale function of u (;FCN=h<N>, the third list): its mean and
  // scale stay unit-free, and the criterion's gradient matches differences at a vector away
  // from the maximum.
  RegressHarness h;
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR +
        "/tests/scripts/frontier_heteroscedastic_panel.csv$");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Het;Hfu=h$");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Hfn=h;RPM;FCN=h<N>;PTS=10;HALTON;Pds=5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_TRUE(h.Has("suH|") && h.Has("H|")) << h.Dump();
  // one, x1, x2, suONE, the mean and scale of suH, theta.
  const Vec at = {0.0, 2.0, 2.0, -1.2, 0.2, 0.5, 0.4, 3.0};
  for (const double S : {1.0, -1.0}) {
    RandomParametersLastRun.fit.sample.form.frontier_sign = S;
    ExpectGradientMatchesDifferences(at);
  }
}

TEST(FrontierRandomParameters, TrueRandomEffectsWithAConstantScaleIsTheHalfNormalModel) {
  // ;TRE;Hf2=one: ln(su/sv) is a constant, so the model is the half-normal frontier with a
  // random constant in other parameters (start from the plain run's LMDA and S).
  RegressHarness h;
  LoadPanel(h);
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2$");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;TRE;Hf2=one;RPM;FCN=one(N);PTS=50;HALTON;Pds=5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // Half normal: x1, x2, the constant's mean and scale, sigma, lambda; here x1, x2, ln lambda,
  // the constant's mean and scale, sigma(v).
  const Vec& hn = PanelRef("rpm.b");
  const double sigma = hn[4], lambda = hn[5];
  const Vec expected = {hn[0], hn[1], std::log(lambda),
                        hn[2], hn[3], sigma / std::sqrt(1.0 + lambda * lambda)};
  ExpectVectorNear(RegressHarness::Matrix("B"), expected, 1e-5, "B");
  const double logl = PanelRef("rpm.logl")[0];
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
  EXPECT_NEAR(RegressHarness::Scalar("LMDA"), lambda, 1e-4);
  EXPECT_NEAR(RegressHarness::Scalar("S"), sigma, 1e-5);
  EXPECT_TRUE(h.Has("True Random Effects Stochastic Frontier")) << h.Dump();
  EXPECT_TRUE(h.Has("FrntrTrn Model")) << h.Dump();
  // ;TRE without its lists: the half-normal frontier itself, its random constant the true random
  // effect.
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2$");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;TRE;RPM;FCN=one(N);PTS=50;HALTON;Pds=5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectVectorNear(RegressHarness::Matrix("B"), hn, 1e-5, "B of ;TRE");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
  EXPECT_EQ(h.LinesStarting("True Random Effects Stochastic Frontier").size(), 2U) << h.Dump();
  // The form has no heterogeneity in the means: ;RPM=list is dropped with a word, the same model.
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;TRE;Hf2=one;RPM=x1;FCN=one(N);PTS=50;HALTON;Pds=5$");
  EXPECT_TRUE(h.HasError(690, "No ;RPM=list in this frontier model; it is dropped.")) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
}

// The driver takes ;TRE and ;CSN from the record of the command that hands it on: each panel form
// keeps its own title.
TEST(FrontierRandomParameters, PanelFormsComeFromTheHandingCommandsRecord) {
  struct Case {
    const char* data;
    const char* command;
    const char* title;
  };
  const Case cases[] = {
      {"frontier_panel.csv", "FRONTIER;Lhs=y;Rhs=one,x1,x2;TRE;RPM;FCN=one(N);PTS=20;HALTON;Pds=5$",
       "True Random Effects Stochastic Frontier"},
      {"frontier_csn.csv", "FRONTIER;Lhs=y;Rhs=one,x1,x2;CSN;PTS=20;Pds=5$",
       "Closed Skew Normal(LR/SR)Frontier Model"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RegressHarness h;
    h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR + "/tests/scripts/" + c.data + "$");
    h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2$");
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    EXPECT_TRUE(h.Has(c.title)) << h.Dump();
  }
}

TEST(FrontierRandomParameters, RayleighEqualsTheTranscribedSimulatedLikelihood) {
  const auto ref = [](const std::string& key) -> const Vec& {
    return MixedOracle("frontier_rayleigh_panel", key);
  };
  RegressHarness h;
  LoadPanel(h);
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=R$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const double plain_logl = RegressHarness::Scalar("LOGL");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=R;RPM;FCN=one(N);PTS=50;HALTON;Pds=5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // x1, x2, the constant's mean and scale, sigma(v), sigma(u), as estimated.
  const Vec& b = ref("rpm.b");
  ExpectFitEqualsTheTranscription(ref, "rpm");
  EXPECT_NEAR(RegressHarness::Scalar("SIGMAV"), b[4], 1e-5);
  EXPECT_NEAR(RegressHarness::Scalar("SIGMAU"), b[5], 1e-5);
  // The base model at the plain run's estimates is the restricted model.
  EXPECT_TRUE(h.Has(recio::FormatLine("(A25,F14.5)", {"Restricted log likelihood", plain_logl})))
      << h.Dump();
  EXPECT_TRUE(h.Has("Normal-Rayleigh stoch. frontier model")) << h.Dump();
  EXPECT_TRUE(h.Has("Sigma(v)|") && h.Has("Sigma(u)|")) << h.Dump();
  ExpectCriterionAtReferenceVector(ref, true);
  // Without the plain run's scales the start is refused.
  RegressHarness fresh;
  LoadPanel(fresh);
  fresh.Run("REGRESS;Lhs=y;Rhs=one,x1,x2$");
  fresh.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=R;RPM;FCN=one(N);PTS=10;HALTON;Pds=5$");
  EXPECT_TRUE(fresh.HasError(682, "Did not find SIGMAU or SIGMAV from previous estimates"))
      << fresh.Dump();
}

TEST(FrontierRandomParameters, RayleighTermDerivativesThroughTheTail) {
  // The convolution's density against central differences, residuals far above the frontier
  // included (z < -5, where the tail form takes over); scales at 1e-5 are refused.
  double previous = 0.0;
  for (double e : {-1.0, 0.0, 0.5, 1.0, 2.0, 5.0, 20.0}) {
    const double sv = 0.12, su = 0.65;
    double d[3] = {}, scratch[3] = {};
    int err = -1;
    const double lnf = ComputeRayleighFrontierTerm(e, sv, su, d, err);
    ASSERT_EQ(err, 0);
    ASSERT_TRUE(std::isfinite(lnf)) << e;
    const Vec num = DifferenceGradient(
        [&](const Vec& p) { return ComputeRayleighFrontierTerm(p[0], p[1], p[2], scratch, err); },
        {e, sv, su}, 0, ScaledStep(1e-6));
    ASSERT_EQ(num.size(), 3U);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(d[k], num[Z(k)], 1e-5 * std::max(1.0, std::fabs(num[Z(k)]))) << e << " " << k;
    // Ever less likely as the residual grows beyond the mode.
    if (e > 0.5) {
      EXPECT_LT(lnf, previous) << e;
    }
    previous = lnf;
  }
  double d[3] = {};
  int err = 0;
  ComputeRayleighFrontierTerm(0.1, 1e-5, 0.5, d, err);
  EXPECT_EQ(err, 141);
}

// ---- the latent-class half-normal frontier

// ln L of the last latent-class fit's sample at the free vector at (1-based copy made here).
double LatentClassLogLikelihoodAt(const Vec& at, int& err) {
  const int n = static_cast<int>(at.size());
  Vec b(Z(n + 1), 0.0), g(Z(n + 1), 0.0), H(Z(n + 1), 0.0);
  for (int i = 0; i < n; ++i) b[Z(i + 1)] = at[Z(i)];
  CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), n)};
  EvaluateModelCriterion(kLatentClassCriterionCode, {}, Vec1<const double>(b.data(), n), out,
                         CriterionData(RandomParametersLastRun.latent_class.sample));
  err = out.err;
  return -out.F;
}

const Vec& ClassRef(const std::string& key) {
  return MixedOracle("frontier_latent_class", key);
}

// ln L of the last latent-class fit at the reference vector lcm.at against lcm.logl.at, then as
// a cost frontier against lcm.cost.logl.at.
template <typename Ref>
void ExpectClassCriterionAtReferenceVector(const Ref& ref) {
  int err = -1;
  const double at_logl = ref("lcm.logl.at")[0];
  EXPECT_NEAR(LatentClassLogLikelihoodAt(ref("lcm.at"), err), at_logl, 1e-9 * std::fabs(at_logl));
  EXPECT_EQ(err, 0);
  RandomParametersLastRun.latent_class.sample.base.form.frontier_sign = -1.0;
  const double cost_logl = ref("lcm.cost.logl.at")[0];
  EXPECT_NEAR(LatentClassLogLikelihoodAt(ref("lcm.at"), err), cost_logl,
              1e-9 * std::fabs(cost_logl));
}

TEST(FrontierLatentClass, HalfNormalEqualsTheTranscribedMixture) {
  RegressHarness h;
  LoadPanel(h);
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2$");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;LCM;PTS=2;Pds=5;Keep=yf;Res=uf$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // Per class: the constant, x1, x2, sigma, lambda; then the two prior probabilities.
  const Vec& b = ClassRef("lcm.b");
  ExpectFitEqualsTheTranscription(ClassRef, "lcm");
  EXPECT_TRUE(h.Has("| Stochastic Frontier Model Variance Parameters     |")) << h.Dump();
  for (int j = 0; j < 2; ++j) {
    const double s = b[Z(5 * j + 3)], l = b[Z(5 * j + 4)];
    const double su = s * l / std::sqrt(1.0 + l * l);
    EXPECT_TRUE(h.Has(recio::FormatLine("('|',I6,4F11.6,' |')", {j + 1, l, s, su, su / l})))
        << h.Dump();
  }
  EXPECT_TRUE(h.Has("  Lambda|"));
  // The predicted outcome is the frontier x'beta of the most likely class on the data scale
  // (kept), the residual slot the inefficiency estimate, positive.
  const Vec cls = RegressHarness::Matrix("CLASS_I");
  ASSERT_EQ(cls.size(), Z(100));
  const int x1 = FindVariable(EngineName("X1")), x2 = FindVariable(EngineName("X2"));
  const int yf = FindVariable(EngineName("YF")), uf = FindVariable(EngineName("UF"));
  ASSERT_GT(yf * uf, 0);
  for (int row = 1; row <= 500; ++row) {
    const int j = static_cast<int>(cls[Z((row - 1) / 5)]) - 1;
    const double fit = b[Z(5 * j)] + b[Z(5 * j + 1)] * FetchDataCell(row, x1 - 1) +
                       b[Z(5 * j + 2)] * FetchDataCell(row, x2 - 1);
    EXPECT_NEAR(FetchDataCell(row, yf - 1), fit, 1e-7) << row;
    EXPECT_GT(FetchDataCell(row, uf - 1), 0.0) << row;
  }
  // The criterion at a fixed vector, for a production and a cost frontier.
  ExpectClassCriterionAtReferenceVector(ClassRef);
}

TEST(FrontierLatentClass, TwoStandardDeviationsUnderRestrictions) {
  // Under ;Rst= the classes are estimated in sigma(v) and sigma(u): all free, the same maximum
  // as in (beta/sigma, theta, lambda); class 1's sigma(u) fixed at zero, lambda reported as 0
  // without a standard error and sigma(u) 0 in the variance box.
  struct Case {
    const char* restrictions;
    const char* key;
  };
  for (const Case& c : {Case{"b1,b2,b3,b4,b5,b6,b7,b8,b9,b10,p1,0", "lcm"},
                        Case{"b1,b2,b3,b4,0,b6,b7,b8,b9,b10,p1,0", "lcm.fixed"}}) {
    RegressHarness h;
    LoadPanel(h);
    h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2$");
    h.Run(std::string("FRONTIER;Lhs=y;Rhs=one,x1,x2;LCM;PTS=2;Pds=5;Rst=") + c.restrictions + "$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::string key = c.key;
    const Vec& b = ClassRef(key + ".b");
    ExpectVectorNear(RegressHarness::Matrix("B"), b, 1e-5, key.c_str());
    const double logl = ClassRef(key + ".logl")[0];
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
    if (key == "lcm") {
      ExpectVectorNear(RegressHarness::StandardErrors(), ClassRef("lcm.se"), 1e-4, "s.e.");
    } else {
      EXPECT_EQ(RegressHarness::StandardErrors()[4], 0.0);
      EXPECT_TRUE(h.Has(recio::FormatLine("('|',I6,4F11.6,' |')", {1, 0.0, b[3], 0.0, b[3]})))
          << h.Dump();
    }
  }
}

TEST(FrontierLatentClass, TwoStandardDeviationsPeriodDerivatives) {
  // The period's derivatives against central differences, production and cost, inside and at
  // the clip of the one-sided term.
  for (double S : {1.0, -1.0})
    for (double y : {0.3, -0.4, 5.0}) {
      const double a = 0.2, tail[2] = {0.4, 0.7};
      double da = 0.0, dt[2] = {}, second = 0.0;
      FrontierDeviationsPeriod(S, y, a, tail, da, dt, &second);
      // By a, then by the two tail parameters.
      double d = 0.0, scratch[2] = {};
      const Vec num = DifferenceGradient(
          [&](const Vec& p) { return FrontierDeviationsPeriod(S, y, p[0], &p[1], d, scratch); },
          {a, tail[0], tail[1]}, 0, FixedStep(1e-6));
      ASSERT_EQ(num.size(), 3U);
      EXPECT_NEAR(da, num[0], 1e-6) << S << " " << y;
      for (int k = 0; k < 2; ++k)
        EXPECT_NEAR(dt[k], num[Z(k + 1)], 1e-6) << S << " " << y << " " << k;
      EXPECT_GT(second, 0.0);
    }
}

TEST(FrontierLatentClass, CostFrontierOfTheNegatedOutcomeMirrorsTheProductionFit) {
  // A cost frontier of -y is the production frontier of y with the coefficients' signs turned:
  // the same sigma, lambda, priors and log likelihood, and the cost row in the header.
  RegressHarness h;
  LoadPanel(h);
  h.Run("CREATE;yc=-y$");
  h.Run("FRONTIER;Lhs=yc;Rhs=one,x1,x2;Cost$");
  h.Run("FRONTIER;Lhs=yc;Rhs=one,x1,x2;Cost;LCM;PTS=2;Pds=5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  Vec b = ClassRef("lcm.b");
  for (int i : {0, 1, 2, 5, 6, 7}) b[Z(i)] = -b[Z(i)];
  ExpectVectorNear(RegressHarness::Matrix("B"), b, 1e-5, "B");
  const double logl = ClassRef("lcm.logl")[0];
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
  EXPECT_TRUE(h.Has("***** Cost Frontier Specification *****")) << h.Dump();
}

// ---- the latent-class exponential frontier

TEST(FrontierLatentClass, ExponentialEqualsTheTranscribedMixture) {
  const auto ref = [](const std::string& key) -> const Vec& {
    return MixedOracle("frontier_exponential_latent_class", key);
  };
  RegressHarness h;
  LoadPanel(h);
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=E$");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=E;LCM;PTS=2;Pds=5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // Per class: the constant, x1, x2, sigma(v), theta sv; then the two prior probabilities.
  const Vec& b = ref("lcm.b");
  ExpectFitEqualsTheTranscription(ref, "lcm");
  EXPECT_TRUE(h.Has("Stochastic frontier (exponential model)")) << h.Dump();
  EXPECT_TRUE(h.Has("Sigma(v)|") && h.Has("Theta*sv|")) << h.Dump();
  EXPECT_TRUE(h.Has("| Class     Theta       Sigma   Sigma(u)   Sigma(v) |")) << h.Dump();
  for (int j = 0; j < 2; ++j) {
    const double sv = b[Z(5 * j + 3)], theta = b[Z(5 * j + 4)] / sv, su = 1.0 / theta;
    EXPECT_TRUE(h.Has(
        recio::FormatLine("('|',I6,4F11.6,' |')", {j + 1, theta, std::hypot(sv, su), su, sv})))
        << h.Dump();
  }
  // The criterion at a fixed vector, for a production and a cost frontier.
  ExpectClassCriterionAtReferenceVector(ref);
}

TEST(FrontierLatentClass, ExponentialPeriodDerivativesAndTail) {
  // Derivatives against central differences, production and cost, up to residuals far in the
  // tail of Phi, where ln f must keep falling (no bound on Phi lets it rise again).
  double previous = 0.0;
  for (double S : {1.0, -1.0})
    for (double y : {0.3, -0.4, 5.0, 30.0, 120.0}) {
      const double a = 0.2, tail[2] = {1.5, 0.8};
      double da = 0.0, dt[2] = {};
      const double lnf = FrontierExponentialPeriod(S, y, a, tail, da, dt);
      ASSERT_TRUE(std::isfinite(lnf));
      // By a (a step that grows with the residual), then by the two tail parameters.
      double d = 0.0, scratch[2] = {};
      const Vec num = DifferenceGradient(
          [&](const Vec& p) { return FrontierExponentialPeriod(S, y, p[0], &p[1], d, scratch); },
          {a, tail[0], tail[1]}, 0,
          [y](std::size_t k, double) {
            return k == 0 ? 1e-6 * std::max(1.0, std::fabs(y)) : 1e-6;
          });
      ASSERT_EQ(num.size(), 3U);
      EXPECT_NEAR(da, num[0], 1e-5 * std::max(1.0, std::fabs(da))) << S << " " << y;
      for (int k = 0; k < 2; ++k)
        EXPECT_NEAR(dt[k], num[Z(k + 1)], 1e-5 * std::max(1.0, std::fabs(num[Z(k + 1)])))
            << S << " " << y << k;
      // A production frontier's large positive residual (v far below the frontier of u) is
      // ever less likely.
      if (S > 0.0 && y > 1.0) {
        EXPECT_LT(lnf, previous) << y;
      }
      previous = lnf;
    }
}

// ---- the latent-class truncated-normal frontier (;Model=T)

TEST(FrontierLatentClass, TruncatedNormalClassesEqualThePlainFrontierAndTheTranscription) {
  RegressHarness h;
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR +
        "/tests/scripts/frontier_truncated_panel.csv$");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=T$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // The plain run: the coefficients, mu, lambda, sigma.
  const Vec plain = RegressHarness::Matrix("B");
  const double plain_logl = RegressHarness::Scalar("LOGL");
  ASSERT_EQ(plain.size(), 6U);
  // One class is the plain frontier: the same maximum, mu on the data's scale.
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=T;LCM;PTS=1;Pds=5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), plain_logl, 1e-8 * std::fabs(plain_logl));
  const Vec b = RegressHarness::Matrix("B");
  const Vec expected = {plain[0], plain[1], plain[2], plain[3], plain[5], plain[4], 1.0};
  ExpectVectorNear(b, expected, 1e-5, "B");
  EXPECT_TRUE(h.Has("Stochastic frontier, truncation/hetero.")) << h.Dump();
  EXPECT_TRUE(h.Has("Mu|") && h.Has("Lambda|")) << h.Dump();
  // Two classes at a fixed vector against the R transcription, production and cost.
  const auto ref = [](const std::string& key) -> const Vec& {
    return MixedOracle("frontier_truncated_latent_class", key);
  };
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=T$");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=T;LCM;PTS=2;Pds=5;Maxit=1$");
  ASSERT_TRUE(h.ErrorsBut(1236).empty()) << h.Dump();
  ASSERT_EQ(RandomParametersLastRun.latent_class.sample.J, 2);
  int err = -1;
  const double at_logl = ref("lcm.logl.at")[0];
  EXPECT_NEAR(LatentClassLogLikelihoodAt(ref("lcm.at"), err), at_logl, 1e-9 * std::fabs(at_logl));
  EXPECT_EQ(err, 0);
  // A class whose mean of u is negative is a point of the criterion (only sigma(v) and
  // sigma(u) must be positive); a sigma(u) or sigma(v) at zero or below is not.
  const double negative_logl = ref("lcm.negative.logl.at")[0];
  EXPECT_NEAR(LatentClassLogLikelihoodAt(ref("lcm.negative.at"), err), negative_logl,
              1e-9 * std::fabs(negative_logl));
  EXPECT_EQ(err, 0);
  for (int at : {4, 5, 10, 11}) {
    Vec bad = ref("lcm.at");
    bad[Z(at)] = -0.1;
    LatentClassLogLikelihoodAt(bad, err);
    EXPECT_NE(err, 0) << at;
  }
}

TEST(FrontierLatentClass, TruncatedNormalTwoClassFitEqualsTheTranscription) {
  // The converged fit from the plain truncated frontier's estimates, no stopped search: per
  // class the coefficients, mu on the data's scale, sigma, lambda; then the priors.
  const auto ref = [](const std::string& key) -> const Vec& {
    return MixedOracle("frontier_truncated_latent_class", key);
  };
  RegressHarness h;
  LoadPanel(h);
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=T$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Model=T;LCM;PTS=2;Pds=5$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  ExpectFitEqualsTheTranscription(ref, "fit");
  const double restricted = ref("fit.plain.logl")[0];
  char line[64];
  std::snprintf(line, sizeof line, "Restricted log likelihood%14.5f", restricted);
  EXPECT_TRUE(h.Has(line)) << line << h.Dump();
}

TEST(FrontierLatentClass, TruncatedNormalPeriodDerivatives) {
  // Against central differences, production and cost, a positive and a negative mean of u.
  for (double S : {1.0, -1.0})
    for (double mu : {0.4, -0.3})
      for (double y : {-0.8, 0.1, 0.9}) {
        const double a = 0.2, tail[3] = {mu, 0.3, 0.5};
        double da = 0.0, dt[3] = {}, d = 0.0, scratch[3] = {};
        FrontierTruncatedDeviationsPeriod(S, y, a, tail, da, dt);
        // By a, then by the three tail parameters.
        const Vec num = DifferenceGradient(
            [&](const Vec& p) {
              return FrontierTruncatedDeviationsPeriod(S, y, p[0], &p[1], d, scratch);
            },
            {a, tail[0], tail[1], tail[2]}, 0, FixedStep(1e-6));
        ASSERT_EQ(num.size(), 4U);
        EXPECT_NEAR(da, num[0], 1e-6 * std::max(1.0, std::fabs(da))) << S << " " << mu << " " << y;
        for (int k = 0; k < 3; ++k)
          EXPECT_NEAR(dt[k], num[Z(k + 1)], 1e-6 * std::max(1.0, std::fabs(num[Z(k + 1)])))
              << S << " " << mu << " " << y << " " << k;
      }
}

// ---- the latent-class time-varying frontier (;Model=B)

TEST(FrontierLatentClass, TimeVaryingEqualsTheTranscribedMixture) {
  const auto ref = [](const std::string& key) -> const Vec& {
    return MixedOracle("frontier_time_varying_latent_class", key);
  };
  RegressHarness h;
  LoadPanel(h);
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Model=B$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const double plain_logl = RegressHarness::Scalar("LOGL");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Model=B;LCM;PTS=2$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // Per class: the constant, x1, x2, lambda, sigma, eta; then the two prior probabilities.
  ExpectVectorNear(RegressHarness::Matrix("B"), ref("lcm.b"), 1e-5, "B");
  {
    // ;Rst= that leaves every parameter free is the same model (the classes keep gamma and
    // sigma^2; they are not the two standard deviations of the half normal's ;Rst= form).
    RegressHarness named;
    LoadPanel(named);
    named.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Model=B$");
    named.Run(
        "FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Model=B;LCM;PTS=2;"
        "Rst=a1,a2,a3,a4,a5,a6,c1,c2,c3,c4,c5,c6,p1,0$");
    ASSERT_TRUE(named.Errors().empty()) << named.Dump();
    ExpectVectorNear(RegressHarness::Matrix("B"), ref("lcm.b"), 1e-5, "B under ;Rst=");
  }
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Model=B;LCM;PTS=2$");
  ExpectVectorNear(RegressHarness::StandardErrors(), ref("lcm.se"), 1e-4, "standard errors");
  const double logl = ref("lcm.logl")[0];
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
  EXPECT_TRUE(h.Has(recio::FormatLine("(A25,F14.5)", {"Restricted log likelihood", plain_logl})))
      << h.Dump();
  EXPECT_TRUE(h.Has("Ineff=u(i,t)=exp(-eta*(t-T))|U(i)|")) << h.Dump();
  EXPECT_TRUE(h.Has("Eta|") && h.Has("| Class     Lambda      Sigma   Sigma(u)   Sigma(v) |"))
      << h.Dump();
  // The criterion at a fixed vector, production and cost; gamma = 1 is out of its range.
  Vec at = ref("lcm.at");
  int err = -1;
  const double at_logl = ref("lcm.logl.at")[0];
  EXPECT_NEAR(LatentClassLogLikelihoodAt(at, err), at_logl, 1e-9 * std::fabs(at_logl));
  EXPECT_EQ(err, 0);
  {
    // gamma = 1: the criterion itself answers 141.
    const int n = static_cast<int>(at.size());
    Vec b(Z(n + 1), 0.0), g(Z(n + 1), 0.0), H(Z(n + 1), 0.0);
    for (int i = 0; i < n; ++i) b[Z(i + 1)] = at[Z(i)];
    b[4] = 1.0;
    CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), n)};
    EvaluateLatentClassCriterion({}, Vec1<const double>(b.data(), n), out,
                                 RandomParametersLastRun.latent_class.sample);
    EXPECT_EQ(out.err, 141);
  }
  at = ref("lcm.at");
  RandomParametersLastRun.latent_class.sample.base.form.frontier_sign = -1.0;
  const double cost_logl = ref("lcm.cost.logl.at")[0];
  EXPECT_NEAR(LatentClassLogLikelihoodAt(at, err), cost_logl, 1e-9 * std::fabs(cost_logl));
  // Without the plain time-varying run the classes cannot start.
  RegressHarness fresh;
  LoadPanel(fresh);
  fresh.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2$");
  fresh.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Model=B;LCM;PTS=2$");
  EXPECT_TRUE(fresh.HasError(682, "This model must be fit first w/o latent classes."))
      << fresh.Dump();
}

// The decay list (;Rh2=x2: h(t) = exp(nu x2(t))) and the mean list (;Rpm=x1: mu = omega'(x1, 1)
// at the last period) after the plain run with the same lists
// (make_frontier_time_varying_lists_latent_class_oracle.R).
TEST(FrontierLatentClass, TimeVaryingListsEqualTheTranscribedMixture) {
  const auto ref = [](const std::string& key) -> const Vec& {
    return MixedOracle("frontier_time_varying_lists_latent_class", key);
  };
  RegressHarness h;
  LoadPanel(h);
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Model=B;Hfu=x2;Rh2=x1$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // The kept fit: the plain run's estimates on the criterion's scale, and its lists.
  const TimeVaryingFrontierFitRecord& kept = LastTimeVaryingFrontierFit();
  ASSERT_TRUE(kept.fitted);
  ExpectVectorNear(kept.b, ref("plain.b"), 1e-5, "plain b");
  EXPECT_NEAR(kept.logl, ref("plain.logl")[0], 1e-8 * std::fabs(ref("plain.logl")[0]));
  EXPECT_EQ(kept.decay, std::vector<int>{4});  // x2 (ONE is variable 1)
  ASSERT_EQ(kept.mean.size(), 2U);
  EXPECT_EQ(kept.mean[1], 1);
  // One class is the plain run itself.
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Model=B;LCM;PTS=1;Rh2=x2;Rpm=x1$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref("plain.logl")[0],
              1e-8 * std::fabs(ref("plain.logl")[0]));
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Model=B;LCM;PTS=2;Rh2=x2;Rpm=x1$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // Per class: one, x1, x2, the mean's x1 and one, lambda, sigma, nu; the two priors.
  ExpectFitEqualsTheTranscription(ref, "lcm");
  for (const char* text :
       {"Truncation model for E[U(i)]", "Ineff=u(i,t)=exp(-Eta*z(i,t))|U(i)|",
        "Variables in mean of truncated distribution", "Scale factor in time varying inefficiency",
        "Square root of variance sum, sqr(s2u + s2v)",
        "Asymmetry parameter in compound distn, su/sv"})
    EXPECT_TRUE(h.Has(text)) << text << "\n" << h.Dump();
  EXPECT_FALSE(h.Has("Eta|")) << h.Dump();
  // The criterion at a fixed vector, production and cost.
  ExpectClassCriterionAtReferenceVector(ref);
}

// The classes start only from a plain run with the same three lists; RESET forgets it.
TEST(FrontierLatentClass, TimeVaryingStartNeedsTheSamePlainRun) {
  RegressHarness h;
  LoadPanel(h);
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Model=B;Hfu=x2;Rh2=x1$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::string same = "Model spec. must be identical to the initial estimator.";
  // The error lines a command adds.
  const auto run = [&h](const std::string& command) {
    const std::size_t before = h.Errors().size();
    h.Run(command);
    const std::vector<std::string> all = h.Errors();
    std::string added;
    for (std::size_t i = before; i < all.size(); ++i) added += all[i] + "\n";
    return added;
  };
  for (const char* command : {
           "FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Model=B;LCM;PTS=2$",
           "FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Model=B;LCM;PTS=2;Rh2=x1;Rpm=x1$",
           "FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Model=B;LCM;PTS=2;Rh2=x2;Rpm=x2$",
           "FRONTIER;Lhs=y;Rhs=one,x1;Pds=5;Model=B;LCM;PTS=2;Rh2=x2;Rpm=x1$",
       }) {
    const std::string added = run(command);
    EXPECT_NE(added.find("682: " + same), std::string::npos) << command << "\n" << added;
  }
  // ONE in the mean list, where the plain run adds it, and ONE in the decay list, which it
  // drops: the same model.
  EXPECT_EQ(run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Model=B;LCM;PTS=1;Rh2=one,x2;Rpm=x1,one$"), "");
  h.Run("RESET$");
  LoadPanel(h);
  const std::string added =
      run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Model=B;LCM;PTS=2;Rh2=x2;Rpm=x1$");
  EXPECT_NE(added.find("682: This model must be fit first w/o latent classes."), std::string::npos)
      << added;
}

// ---- the time-varying frontier with random parameters (;Model=B;RPM)

TEST(FrontierRandomParameters, TimeVaryingEqualsTheTranscribedSimulatedLikelihood) {
  const auto ref = [](const std::string& key) -> const Vec& {
    return MixedOracle("frontier_time_varying_panel", key);
  };
  RegressHarness h;
  LoadPanel(h);
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Model=B;RPM;FCN=one(N);PTS=50;Halton$");
  EXPECT_TRUE(h.HasError(682, "This model must be fit first w/o RPM specified.")) << h.Dump();
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Model=B$");
  ASSERT_TRUE(h.Errors().size() == 1U) << h.Dump();
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Model=B;RPM;FCN=one(N);PTS=50;Halton$");
  ASSERT_EQ(h.Errors().size(), 1U) << h.Dump();
  // x1, x2, the constant's mean, its scale, lambda, sigma, eta.
  const Vec& b = ref("rpm.b");
  ExpectFitEqualsTheTranscription(ref, "rpm");
  // The restricted model is the plain run.
  EXPECT_TRUE(
      h.Has(recio::FormatLine("(A25,F14.5)", {"Restricted log likelihood", ref("plain.logl")[0]})))
      << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LMDA"), b[4], 1e-5);
  EXPECT_NEAR(RegressHarness::Scalar("S"), b[5], 1e-5);
  for (const char* text :
       {"Stoch. frontier (B&C,time varying U)", "Ineff=u(i,t)=exp(-eta*(t-T))|U(i)|", "Eta|",
        "Scale factor in time varying inefficiency", "Sigma(uit) (1 sided)   ="})
    EXPECT_TRUE(h.Has(text)) << text << "\n" << h.Dump();
  ExpectCriterionAtReferenceVector(ref);
  // A step of gamma out of (0, 1) is refused.
  Vec theta = {0.0, 0.5, -0.3, 0.8, 0.2, 1.0, 0.3, 0.02};
  int err = 0;
  LogLikelihoodAt(theta, err);
  EXPECT_EQ(err, 141);
}

// With the decay list (x2) and the mean list (x1, one): x1's coefficient random.
TEST(FrontierRandomParameters, TimeVaryingListsEqualTheTranscribedSimulatedLikelihood) {
  const auto ref = [](const std::string& key) -> const Vec& {
    return MixedOracle("frontier_time_varying_panel", key);
  };
  RegressHarness h;
  LoadPanel(h);
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Model=B;Hfu=x2;Rh2=x1$");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Model=B;RPM=x1;FCN=x1(N);PTS=50;Halton;Rh2=x2$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  // one, x2, x1's mean and scale, the mean's x1 and one, lambda, sigma, nu.
  ExpectFitEqualsTheTranscription(ref, "lists");
  EXPECT_TRUE(h.Has("Truncation model for E[U(i)]") && h.Has("Ineff=u(i,t)=exp(-Eta*z(i,t))|U(i)|"))
      << h.Dump();
  ExpectCriterionAtReferenceVector(ref, false, "lists");
}

// The random-parameters form's ;AR1 answers 890; a scale list of u is dropped.
TEST(FrontierRandomParameters, TimeVaryingRefusals) {
  RegressHarness h;
  LoadPanel(h);
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Model=B$");
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Model=B;RPM;FCN=one(N);PTS=5;AR1$");
  EXPECT_TRUE(h.HasError(890, "FRONTIER;Ar1")) << h.Dump();
  // A scale list of u is dropped with a warning; the model is estimated without it.
  h.Run("FRONTIER;Lhs=y;Rhs=one,x1,x2;Pds=5;Model=B;RPM;FCN=one(N);PTS=5;Hfn=x2$");
  EXPECT_TRUE(h.Has("Battese/Coelli model assumes homoscedasticity of U")) << h.Dump();
  EXPECT_TRUE(h.Has("Stoch. frontier (B&C,time varying U)")) << h.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
