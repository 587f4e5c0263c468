// The random-parameters forms estimated by maximum simulated likelihood: the fits of POISSON,
// NEGBIN, PROBIT, LOGIT and REGRESS against an R transcription of the same simulated
// likelihood with the same Halton draws (tests/oracle/mixed/make_random_parameters_oracle.R),
// the criterion at fixed parameters against Gauss-Hermite quadrature, its gradient against
// central differences, its edge cases, and its sums for any number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/mixed/random_parameters_fit.h"
#include "fsrc/mixed/simulation_draws.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

const Vec& Ref(const std::string& key) {
  const Vec& v = ReferenceValues("tests/oracle/mixed/random_parameters_reference.txt", key);
  EXPECT_FALSE(v.empty()) << key;
  return v;
}

// Reads one of the script test's data sets (epil, ohio, grunfeld).
void Load(RegressHarness& h, const std::string& name) {
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR + "/tests/scripts/random_parameters_" + name +
        ".csv$");
}

// The free parameters' criterion of the last fit at b (1-based).
struct Evaluation {
  int err = 0;
  double F = 0.0;
  Vec g;
};
Evaluation Evaluate(RandomParametersSample& s, const Vec& b) {
  const int n = static_cast<int>(b.size()) - 1;
  Evaluation e;
  e.g.assign(Z(n + 1), 0.0);
  Vec H(Z((n + 2) * (n + 2) + 1), 0.0);
  CriterionOutput out{.g = Vec1<double>(e.g.data(), n), .H = Vec1<double>(H.data(), n)};
  EvaluateRandomParametersCriterion({}, Vec1<const double>(b.data(), n), out, s);
  e.err = out.err;
  e.F = out.F;
  return e;
}

// ---- the fits against the R transcription ----

struct FitCase {
  const char* data;
  const char* command;
  const char* key;
  double b_tol, se_tol, logl_tol;
  int logit_coefficients;  // the first this many are reported times 1/sqrt(2)
};

TEST(RandomParametersFit, EstimatesEqualTheTranscribedSimulatedLikelihood) {
  const FitCase cases[] = {
      {"epil", "POISSON;Lhs=y;Rhs=one,lbase,trt,lage,v4;RPM;FCN=one(N);PTS=1000;HALTON;Pds=4$",
       "epil.poisson", 1e-6, 1e-5, 1e-8, 0},
      {"epil",
       "POISSON;Lhs=y;Rhs=one,lbase,trt,lage,v4;RPM;FCN=one(N),v4(N);Correlated;PTS=1000;HALTON;"
       "Pds=4$",
       "epil.cor", 1e-5, 1e-4, 1e-8, 0},
      {"epil",
       "POISSON;Lhs=y;Rhs=one,lbase,trt,lage,v4;RPM;FCN=one(N);PTS=1000;HALTON;Pds=4;Limit=10$",
       "epil.censored", 1e-5, 1e-4, 1e-8, 0},
      {"epil", "POISSON;Lhs=y;Rhs=one,lbase,trt,v4;RPM=lage;FCN=one(N);PTS=1000;HALTON;Pds=4$",
       "epil.het", 1e-5, 1e-4, 1e-8, 0},
      {"epil", "NEGBIN;Lhs=y;Rhs=one,lbase,trt,lage,v4;RPM;FCN=one(N);PTS=500;HALTON;Pds=4$",
       "epil.negbin", 1e-5, 1e-4, 1e-8, 0},
      {"ohio", "PROBIT;Lhs=resp;Rhs=one,age,smoke;RPM;FCN=one(N);PTS=500;HALTON;Pds=4$",
       "ohio.probit", 5e-6, 1e-5, 1e-8, 0},
      {"ohio", "LOGIT;Lhs=resp;Rhs=one,age,smoke;RPM;FCN=one(N);PTS=500;HALTON;Pds=4$",
       "ohio.logit", 5e-6, 1e-5, 1e-8, 3},
      {"ohio", "ARCT;Lhs=resp;Rhs=one,age,smoke;RPM;FCN=one(N);PTS=500;HALTON;Pds=4$", "ohio.arct",
       5e-6, 1e-5, 1e-8, 3},
      {"grunfeld", "REGRESS;Lhs=inv;Rhs=one,value,capital;RPM;FCN=one(N);PTS=500;HALTON;Pds=20$",
       "grunfeld.linear", 2e-3, 2e-2, 1e-8, 0},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.command);
    RegressHarness h;
    Load(h, c.data);
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    const std::string key = c.key;
    Vec b = Ref(key + ".b"), se = Ref(key + ".se");
    for (int i = 0; i < c.logit_coefficients; ++i) {
      b[Z(i)] /= std::sqrt(2.0);
      se[Z(i)] /= std::sqrt(2.0);
    }
    ExpectVectorNear(RegressHarness::Matrix("B"), b, c.b_tol, "B");
    ExpectVectorNear(RegressHarness::StandardErrors(), se, c.se_tol, "standard errors");
    const double logl = Ref(key + ".logl")[0];
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, c.logl_tol * std::fabs(logl));
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
    const int nrp = key == "epil.cor" ? 2 : 1;
    const Vec sdrpm = RegressHarness::Matrix("SDRPM");
    ASSERT_EQ(sdrpm.size(), Z(nrp));
    EXPECT_EQ(RegressHarness::Matrix("GAMMARPM").size(), Z(nrp * nrp));
  }
}

TEST(RandomParametersFit, CorrelatedParametersStoreTheirCholeskyFactorAndImpliedMatrices) {
  RegressHarness h;
  Load(h, "epil");
  h.Run(
      "POISSON;Lhs=y;Rhs=one,lbase,trt,lage,v4;RPM;FCN=one(N),v4(N);Correlated;PTS=1000;HALTON;"
      "Pds=4$");
  ExpectVectorNear(RegressHarness::Matrix("GAMMARPM"), Ref("epil.cor.gammarpm"), 1e-5, "Gamma");
  ExpectVectorNear(RegressHarness::Matrix("VAR_BETA"), Ref("epil.cor.var_beta"), 1e-5, "Var");
  ExpectVectorNear(RegressHarness::Matrix("SD_BETA"), Ref("epil.cor.sd_beta"), 1e-5, "S.D.");
  ExpectVectorNear(RegressHarness::Matrix("COR_BETA"), Ref("epil.cor.cor_beta"), 1e-5, "Cor");
  EXPECT_TRUE(h.Has("Implied covariance matrix of random parameters"));
  EXPECT_TRUE(h.Has("Below diagonal elements of Cholesky matrix C in CDC'"));
  EXPECT_TRUE(h.Has("lV4_ONE"));
  // An uncorrelated model keeps a diagonal Gamma and shows no implied matrices; ;RPM=list
  // stores the shifts of the means as GAMMA.
  RegressHarness u;
  Load(u, "epil");
  u.Run("POISSON;Lhs=y;Rhs=one,lbase,trt,v4;RPM=lage;FCN=one(N),v4(N);PTS=100;HALTON;Pds=4$");
  const Vec G = RegressHarness::Matrix("GAMMARPM");
  ASSERT_EQ(G.size(), 4U);
  EXPECT_EQ(G[1], 0.0);
  EXPECT_EQ(G[2], 0.0);
  EXPECT_FALSE(u.Has("Implied covariance matrix"));
  EXPECT_EQ(RegressHarness::Matrix("GAMMA").size(), 2U);
  EXPECT_TRUE(u.Has("Heterogeneity in the means of random parameters"));
}

TEST(RandomParametersFit, PoissonWithARandomConstantIsCloseToAdaptiveQuadrature) {
  RegressHarness h;
  Load(h, "epil");
  h.Run("POISSON;Lhs=y;Rhs=one,lbase,trt,lage,v4;RPM;FCN=one(N);PTS=1000;HALTON;Pds=4$");
  ExpectVectorNear(RegressHarness::Matrix("B"), Ref("epil.poisson.glmer"), 0.01, "glmer");
  EXPECT_TRUE(h.Has("Sample is  4 pds and     59 individuals"));
  EXPECT_TRUE(h.Has("Simulation  based on  1000 Halton draws"));
  EXPECT_TRUE(h.Has("Random Coefficients Poisson  Model"));
  // The criterion at fixed parameters: the R transcription with the same draws, and within
  // the simulation error of 40-point Gauss-Hermite quadrature.
  RandomParametersSample& s = RandomParametersLastRun.fit.sample;
  Vec b = {0.0};
  for (double v : Ref("epil.poisson.fixed")) b.push_back(v);
  const Evaluation e = Evaluate(s, b);
  ASSERT_EQ(e.err, 0);
  EXPECT_NEAR(-e.F, Ref("epil.poisson.fixed.halton")[0], 1e-9);
  EXPECT_NEAR(-e.F, Ref("epil.poisson.fixed.quadrature")[0], 1.0);
}

TEST(RandomParametersFit, IterationLimitAndRobustCovariance) {
  RegressHarness h;
  Load(h, "epil");
  h.Run("POISSON;Lhs=y;Rhs=one,lbase;RPM;FCN=one(N);PTS=20;HALTON;Pds=4;Maxit=2$");
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 1.0);
  h.Run("POISSON;Lhs=y;Rhs=one,lbase;RPM;FCN=one(N);PTS=20;HALTON;Pds=4$");
  const Vec plain = RegressHarness::Matrix("VARB");
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  // Without weights the sandwich of the individuals' outer products is their inverse again.
  h.Run("POISSON;Lhs=y;Rhs=one,lbase;RPM;FCN=one(N);PTS=20;HALTON;Pds=4;Robust$");
  EXPECT_TRUE(h.Has("Standard errors use robust VC matrix."));
  ExpectVectorNear(RegressHarness::Matrix("VARB"), plain, 1e-9, "robust");
  // With weights, each individual's from its first row: the weighted estimates and the sandwich
  // of the R transcription.
  h.Run("CREATE;wt=1+trt$");
  h.Run(
      "POISSON;Lhs=y;Rhs=one,lbase,trt,lage,v4;RPM;FCN=one(N);PTS=100;HALTON;Pds=4;Wts=wt;"
      "Robust$");
  ExpectVectorNear(RegressHarness::Matrix("B"), Ref("epil.weighted.b"), 1e-5, "weighted B");
  ExpectVectorNear(RegressHarness::StandardErrors(), Ref("epil.weighted.robust.se"), 1e-4,
                   "robust standard errors");
  const double logl = Ref("epil.weighted.logl")[0];
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
}

TEST(RandomParametersFit, ZeroScalesGiveTheBaseModelsOwnLikelihood) {
  // At the start coefficients (the base model's own fit) with every scale at zero the
  // simulated likelihood is the base model's log-likelihood, whatever the draws.
  struct Case {
    const char* data;
    const char* command;
    const char* key;
  };
  const Case cases[] = {
      {"epil", "POISSON;Lhs=y;Rhs=one,lbase,trt,lage,v4;RPM;FCN=one(N);PTS=5;Pds=4$",
       "epil.poisson.base.logl"},
      {"ohio", "PROBIT;Lhs=resp;Rhs=one,age,smoke;RPM;FCN=one(N);PTS=5;HALTON;Pds=4;Hold$",
       "ohio.probit.base.logl"},
      {"ohio", "LOGIT;Lhs=resp;Rhs=one,age,smoke;RPM;FCN=one(N);PTS=5;HALTON;Pds=4$",
       "ohio.logit.base.logl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RegressHarness h;
    Load(h, c.data);
    h.Run(c.command);
    RandomParametersFit& fit = RandomParametersLastRun.fit;
    RandomParametersSample& s = fit.sample;
    Vec b(Z(s.layout.NPAR + 1), 0.0);
    for (int i = 1; i <= s.layout.K; ++i)
      if (const int m = s.map[Z(i)]; m > 0) b[Z(m)] = fit.start[Z(i)];
    for (int k = 1; k <= s.layout.NRP; ++k) b[Z(s.map[Z(s.layout.Scale(k))])] = 0.0;
    const double logl = -Evaluate(s, b).F;
    EXPECT_NEAR(logl, fit.logL0, 1e-9);
    EXPECT_NEAR(logl, Ref(c.key)[0], 1e-6);
    if (std::string_view(c.command).find(";Hold") == std::string_view::npos) continue;
    // The probit's ;Hold keeps its coefficients as the held selection equation.
    const HeldSelectionEquationRecord& held = HeldSelectionEquation;
    EXPECT_EQ(held.kind, 1);
    EXPECT_EQ(held.count, 3);
    EXPECT_EQ(held.variable.back(), 1);
  }
  // LOGL_OBS shares each individual's ln L among its periods.
  RegressHarness k;
  Load(k, "epil");
  k.Run("CREATE;logl_obs=0$");
  k.Run("POISSON;Lhs=y;Rhs=one,lbase,trt,lage,v4;RPM;FCN=one(N);PTS=20;HALTON;Pds=4$");
  k.Run("CALC;total=Sum(logl_obs)$");
  EXPECT_NEAR(RegressHarness::Scalar("TOTAL"), RegressHarness::Scalar("LOGL"), 1e-8);
}

TEST(RandomParametersFit, ArcTangentFormIsItsOwnBaseWithTheBaseModelsLikelihood) {
  RegressHarness h;
  Load(h, "ohio");
  h.Run("ARCT;Lhs=resp;Rhs=one,age,smoke$");
  const double base_logl = RegressHarness::Scalar("LOGL");
  const Vec base_b = RegressHarness::Matrix("B");
  h.Run("ARCT;Lhs=resp;Rhs=one,age,smoke;RPM;FCN=one(N);PTS=20;HALTON;Pds=4$");
  EXPECT_EQ(LastRandomParametersModel().type, 37);
  EXPECT_TRUE(h.Has("Random Coefficients ArcTngnt Model")) << h.Dump();
  EXPECT_TRUE(h.Has("Arc Tangent binary choice model"));
  // The means are reported times 1/sqrt(2), the scale as estimated.
  RandomParametersFit& fit = RandomParametersLastRun.fit;
  const Vec b = RegressHarness::Matrix("B");
  ASSERT_EQ(b.size(), 4U);
  EXPECT_NEAR(b[0], fit.b[1] / std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(b[3], std::fabs(fit.b[4]), 1e-12);
  EXPECT_GT(RegressHarness::Scalar("LOGL"), base_logl);
  // At the arc-tangent model's own estimates with a zero scale, the simulated likelihood is
  // that model's log-likelihood (the random constant is last in the simulated model's list).
  RandomParametersSample& s = fit.sample;
  const Vec at = {0.0, base_b[1], base_b[2], base_b[0], 0.0};
  EXPECT_NEAR(-Evaluate(s, at).F, base_logl, 1e-9);
}

TEST(RandomParametersFit, FractionalOutcomesUseTheFractionalFormOfTheBinaryDensity) {
  RegressHarness h;
  Load(h, "ohio");
  h.Run("CREATE;f=0.2+0.6*resp-0.05*age$");
  h.Run("PROBIT;Lhs=f;Rhs=one,age,smoke$");
  const double base_logl = RegressHarness::Scalar("LOGL");
  const Vec base_b = RegressHarness::Matrix("B");
  h.Run("PROBIT;Lhs=f;Rhs=one,age,smoke;RPM;FCN=one(N);PTS=20;HALTON;Pds=4$");
  RandomParametersFit& fit = RandomParametersLastRun.fit;
  EXPECT_TRUE(fit.sample.form.fractional);
  EXPECT_TRUE(h.Has("Model fit with fractional response data")) << h.Dump();
  // The restricted model is the fractional probit itself (fitted with the random part at 0).
  EXPECT_NEAR(fit.logL0, base_logl, 1e-6 * std::fabs(base_logl));
  const Vec at = {0.0, base_b[1], base_b[2], base_b[0], 0.0};
  EXPECT_NEAR(-Evaluate(fit.sample, at).F, base_logl, 1e-9 * std::fabs(base_logl));
  EXPECT_GE(RegressHarness::Scalar("LOGL"), base_logl - 1e-6);
}

TEST(RandomParametersFit, CensoredPoissonTakesTheTailFromTheLimitOnwards) {
  RegressHarness h;
  Load(h, "epil");
  h.Run("POISSON;Lhs=y;Rhs=one,lbase,trt,lage,v4;RPM;FCN=one(N);PTS=50;HALTON;Pds=4;Limit=10$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const RandomParametersSample& s = RandomParametersLastRun.fit.sample;
  EXPECT_TRUE(s.form.censored);
  // A count at the limit is censored ("10 or more"), one below it is observed.
  int at_limit = 0, censored = 0;
  for (std::size_t t = 0; t < s.y.size(); ++t) {
    EXPECT_EQ(s.censor[t], s.y[t] >= 10.0 ? 2 : 0) << t;
    EXPECT_EQ(s.bound[t], 10);
    at_limit += s.y[t] == 10.0 ? 1 : 0;
    censored += s.censor[t] != 0 ? 1 : 0;
  }
  EXPECT_EQ(at_limit, 3);
  EXPECT_EQ(censored, 55);
  // The restricted model is the censored Poisson itself.
  const double base = Ref("epil.censored.base.logl")[0];
  EXPECT_NEAR(RandomParametersLastRun.fit.logL0, base, 1e-7 * std::fabs(base));
  const double logl = RegressHarness::Scalar("LOGL");
  // A limit variable equal to 10 everywhere is the same model; a limit equal to the count
  // itself on the counts of 5 and more censors exactly those, each at its own value.
  h.Run("CREATE;lim=10;own=y+1000*(y<5)$");
  h.Run("POISSON;Lhs=y;Rhs=one,lbase,trt,lage,v4;RPM;FCN=one(N);PTS=50;HALTON;Pds=4;Limit=lim$");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-9 * std::fabs(logl));
  h.Run("POISSON;Lhs=y;Rhs=one,lbase,trt,lage,v4;RPM;FCN=one(N);PTS=50;HALTON;Pds=4;Limit=own$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  for (std::size_t t = 0; t < s.y.size(); ++t) {
    EXPECT_EQ(s.censor[t], s.y[t] >= 5.0 ? 2 : 0) << t;
    if (s.y[t] >= 5.0) {
      EXPECT_EQ(s.bound[t], static_cast<int>(s.y[t])) << t;
    }
  }
  // A fixed limit below 1 censors nothing it could tell apart: refused as the count model does.
  h.Run("POISSON;Lhs=y;Rhs=one,lbase;RPM;FCN=one(N);PTS=20;HALTON;Pds=4;Limit=0$");
  EXPECT_TRUE(h.HasError(39, "")) << h.Dump();
}

TEST(RandomParametersFit, LabelsNeverReachTheDataVariablesNames) {
  RegressHarness h;
  Load(h, "epil");
  h.Run("POISSON;Lhs=y;Rhs=one,lbase,trt;RPM;FCN=one(N),lbase(N);Correlated;PTS=5;Pds=4$");
  const RandomParametersModelRecord& M = LastRandomParametersModel();
  const int variables = DataAreaShape.VariableCount;
  EXPECT_TRUE(CheckRandomParametersLabels(M));
  DataAreaShape.VariableCount = 900;  // the Cholesky label takes slot 901
  EXPECT_TRUE(CheckRandomParametersLabels(M));
  DataAreaShape.VariableCount = 901;
  EXPECT_FALSE(CheckRandomParametersLabels(M));
  DataAreaShape.VariableCount = variables;
}

// ---- the criterion ----

TEST(RandomParametersCriterion, GradientEqualsCentralDifferencesInEveryBlock) {
  struct Case {
    const char* data;
    const char* command;
  };
  const Case cases[] = {
      {"epil",
       "POISSON;Lhs=y;Rhs=one,lbase,trt,lage,v4;RPM;FCN=one(N),v4(N);Correlated;PTS=40;HALTON;"
       "Pds=4$"},
      {"epil", "POISSON;Lhs=y;Rhs=one,lbase,trt,lage,v4;RPM;FCN=one(N);AR1;PTS=40;Pds=4$"},
      {"epil",
       "NEGBIN;Lhs=y;Rhs=one,lbase,trt,v4;RPM=lage;HFR=trt;FCN=one(N),v4(L);PTS=40;HALTON;Pds=4$"},
      {"epil", "REGRESS;Lhs=y;Rhs=one,lbase,trt;RPM;FCN=one(U),lbase(T);PTS=40;HALTON;Pds=4$"},
      {"ohio", "PROBIT;Lhs=resp;Rhs=one,age,smoke;RPM;FCN=one(N);SFM;PTS=20;Pds=4$"},
      // Two grouped effects: one per individual, one per pair of its periods.
      {"epil", "POISSON;Lhs=y;Rhs=one,lbase,trt;RPM;FCN=lbase(N);REM=ind,pair;PTS=30;Pds=4$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    RegressHarness h;
    Load(h, c.data);
    h.Run("CREATE;ind=Trn(4,0);pair=Trn(2,0)$");
    h.Run(c.command);
    RandomParametersSample& s = RandomParametersLastRun.fit.sample;
    Vec b = RandomParametersLastRun.fit.free_b;
    ASSERT_GT(b.size(), 2U) << h.Dump();
    for (std::size_t i = 1; i < b.size(); ++i) b[i] += 0.03 * (i % 2 == 0 ? 1.0 : -1.0);
    if (s.layout.AR1 != 0) b[Z(s.map[Z(s.layout.Autocorrelation(1))])] = 0.3;
    const Evaluation e = Evaluate(s, b);
    ASSERT_EQ(e.err, 0);
    const Vec num = DifferenceGradient([&s](const Vec& at) { return Evaluate(s, at).F; }, b, 1,
                                       ScaledStep(1e-6));
    ASSERT_EQ(num.size(), b.size() - 1);
    for (std::size_t i = 1; i < b.size(); ++i) {
      const double numeric = num[i - 1];
      EXPECT_NEAR(e.g[i], numeric, 1e-5 * std::max(1.0, std::fabs(numeric))) << "parameter " << i;
    }
  }
}

TEST(RandomParametersCriterion, SumsAreTheSameForAnyNumberOfThreadsAndEveryRun) {
  RegressHarness h;
  Load(h, "epil");
  // Pseudo-random draws: each individual reseeded, each run the same.
  h.Run("POISSON;Lhs=y;Rhs=one,lbase,trt,lage,v4;RPM;FCN=one(N);PTS=50;Pds=4$");
  const double first = RegressHarness::Scalar("LOGL");
  h.Run("POISSON;Lhs=y;Rhs=one,lbase,trt,lage,v4;RPM;FCN=one(N);PTS=50;Pds=4$");
  EXPECT_EQ(RegressHarness::Scalar("LOGL"), first);
  EXPECT_TRUE(h.Has("Simulation  based on    50 random draws"));
  RandomParametersSample& s = RandomParametersLastRun.fit.sample;
  s.block = 7;
  const Vec b = RandomParametersLastRun.fit.free_b;
  const int threads = CriterionBlockSettings.threads;
  CriterionBlockSettings.threads = 1;
  const Evaluation one = Evaluate(s, b);
  CriterionBlockSettings.threads = 4;
  const Evaluation four = Evaluate(s, b);
  CriterionBlockSettings.threads = threads;
  EXPECT_EQ(one.F, four.F);
  EXPECT_EQ(one.g, four.g);
  h.Run("POISSON;Lhs=y;Rhs=one,lbase,trt,lage,v4;RPM;FCN=one(N);PTS=50;HALTON;Pds=4$");
  const double halton = RegressHarness::Scalar("LOGL");
  h.Run("POISSON;Lhs=y;Rhs=one,lbase,trt,lage,v4;RPM;FCN=one(N);PTS=50;HALTON;Pds=4$");
  EXPECT_EQ(RegressHarness::Scalar("LOGL"), halton);
}

// A hand-made sample: one individual per entry of first, one regressor (ONE), R Halton draws.
RandomParametersSample HandSample(PeriodDensity d, int nrp, int ar1, std::vector<int> first,
                                  Vec y) {
  RandomParametersSample s;
  RandomParametersLayout& Y = s.layout;
  Y.KX = 1;
  Y.NRP = nrp;
  Y.NFX = 1 - nrp;
  Y.AR1 = ar1;
  Y.K = Y.Core() + PeriodDensityTail(d);
  s.form.density = d;
  s.code.assign(Z(nrp + 1), kDrawNormal);
  s.tie.assign(Z(nrp + 1), 0);
  s.plan.draw_type = 1;
  s.plan.R = 1;
  s.plan.nrp = nrp;
  s.plan.code = s.code;
  s.plan.tie = s.tie;
  s.map.assign(Z(Y.K + 1), 0);
  for (int i = 1; i <= Y.K; ++i) s.map[Z(i)] = i;
  s.first = std::move(first);
  s.N = static_cast<int>(s.first.size()) - 1;
  s.y = std::move(y);
  s.x.assign(s.y.size(), 1.0);
  s.w.assign(Z(s.N), 1.0);
  return s;
}

TEST(RandomParametersCriterion, ClipsAndRangeChecksAsDocumented) {
  // An index of 25 in a Poisson form is evaluated as 20.
  double d25 = 0.0, d20 = 0.0, t = 0.0;
  const PeriodDensityForm poisson{PeriodDensity::kPoisson};
  EXPECT_EQ(PeriodLogDensity(poisson, 3.0, 25.0, nullptr, false, d25, &t),
            PeriodLogDensity(poisson, 3.0, 20.0, nullptr, false, d20, &t));
  // A simulated log-likelihood of far below -590 counts as exp(-590).
  RandomParametersSample s = HandSample(PeriodDensity::kPoisson, 0, 0, {0, 1}, {0.0});
  EXPECT_NEAR(Evaluate(s, {0.0, 25.0}).F, 590.0, 1e-9);
  // An individual with no kept period adds nothing.
  RandomParametersSample gap = HandSample(PeriodDensity::kPoisson, 0, 0, {0, 0, 1}, {2.0});
  EXPECT_NEAR(Evaluate(gap, {0.0, 0.5}).F, -(2.0 * 0.5 - std::log(2.0) - std::exp(0.5)), 1e-12);
  // AR1: |rho| = 1 is refused with 142; with one period the first draw is scaled by
  // 1/sqrt(1 - rho^2). Individual 1's Halton point at index 11 in base 2 is 0.8125.
  RandomParametersSample ar = HandSample(PeriodDensity::kProbit, 1, 1, {0, 1}, {1.0});
  EXPECT_EQ(Evaluate(ar, {0.0, 0.2, 0.7, 1.0}).err, 142);
  EXPECT_EQ(Evaluate(ar, {0.0, 0.2, 0.7, -1.0}).err, 142);
  const double w = 0.88714655901887607;  // qnorm(0.8125)
  const double a = 0.2 + 0.7 * w / std::sqrt(1.0 - 0.36);
  EXPECT_NEAR(Evaluate(ar, {0.0, 0.2, 0.7, 0.6}).F, -std::log(0.5 * std::erfc(-a / std::sqrt(2.0))),
              1e-12);
  // A dispersion or sigma that is not positive: 141.
  RandomParametersSample nb = HandSample(PeriodDensity::kNegativeBinomial, 0, 0, {0, 1}, {1.0});
  EXPECT_EQ(Evaluate(nb, {0.0, 0.1, 0.0}).err, 141);
}

// ln P(Y >= M) and ln P(Y <= M) of the Poisson with mean e^a: R's ppois (see the oracle
// script), the tails far from the mean included; their derivatives against central differences.
TEST(RandomParametersCriterion, CensoredPoissonRowsAreTheTailProbabilities) {
  struct Case {
    int censor, bound;
    double a;
    const char* key;
  };
  const Case cases[] = {
      {2, 8, -5.0, "censored.above.8.m5"},
      {2, 4, 0.4, "censored.above.4.0.4"},
      {1, 2, 1.2, "censored.below.2.1.2"},
      {1, 0, 3.0, "censored.below.0.3"},
  };
  const PeriodDensityForm form{PeriodDensity::kPoisson, false, false, true};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const PeriodConstant k = PeriodConstantOf(form, 99.0, nullptr, c.censor, c.bound);
    double d = 0.0, moved = 0.0, t = 0.0;
    const double f = PeriodLogDensity(form, 99.0, c.a, nullptr, false, d, &t, &k);
    const double expected = Ref(c.key)[0];
    EXPECT_NEAR(f, expected, 1e-12 * std::fabs(expected));
    const double numeric = DifferenceQuotient(
        [&](double a) { return PeriodLogDensity(form, 99.0, a, nullptr, false, moved, &t, &k); },
        c.a, 1e-6);
    EXPECT_NEAR(d, numeric, 1e-6 * std::max(1.0, std::fabs(d)));
  }
  // Y >= 0 is certain; an observed period of the censored form is the plain Poisson.
  const PeriodConstant all = PeriodConstantOf(form, 0.0, nullptr, 2, 0);
  double d = 1.0, t = 0.0, d0 = 0.0;
  EXPECT_EQ(PeriodLogDensity(form, 0.0, 0.7, nullptr, false, d, &t, &all), 0.0);
  EXPECT_EQ(d, 0.0);
  const PeriodConstant seen = PeriodConstantOf(form, 3.0, nullptr, 0, 10);
  EXPECT_EQ(PeriodLogDensity(form, 3.0, 0.7, nullptr, false, d, &t, &seen),
            PeriodLogDensity({PeriodDensity::kPoisson}, 3.0, 0.7, nullptr, false, d0, &t));
}

TEST(RandomParametersCriterion, EachDensityRowHasItsOwnDerivatives) {
  struct Case {
    PeriodDensityForm form;
    double y, a, tail;
  };
  const Case cases[] = {
      {{PeriodDensity::kProbit}, 1.0, 0.4, 0.0},
      {{PeriodDensity::kProbit}, 0.0, -1.3, 0.0},
      {{PeriodDensity::kProbit, true}, 0.3, 0.4, 0.0},
      {{PeriodDensity::kLogit}, 1.0, -0.8, 0.0},
      {{PeriodDensity::kLogit, true}, 0.7, 1.1, 0.0},
      {{PeriodDensity::kCompLogLog}, 1.0, -0.5, 0.0},
      {{PeriodDensity::kCompLogLog}, 0.0, 0.6, 0.0},
      {{PeriodDensity::kGompertz}, 1.0, 0.2, 0.0},
      {{PeriodDensity::kGompertz}, 0.0, -0.9, 0.0},
      {{PeriodDensity::kArcTangent}, 1.0, 0.7, 0.0},
      {{PeriodDensity::kArcTangent}, 0.0, -2.1, 0.0},
      {{PeriodDensity::kArcTangent, true}, 0.4, 0.3, 0.0},
      {{PeriodDensity::kPoisson}, 4.0, 1.2, 0.0},
      {{PeriodDensity::kPoisson, false, true}, 2.0, 0.3, 0.0},
      {{PeriodDensity::kNegativeBinomial}, 3.0, 0.9, 1.7},
      {{PeriodDensity::kLinear}, 2.5, 1.0, 0.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.form.density));
    double d = 0.0, dt = 0.0, unused = 0.0, ut = 0.0;
    const double tail[] = {c.tail};
    const double f = PeriodLogDensity(c.form, c.y, c.a, tail, false, d, &dt);
    EXPECT_TRUE(std::isfinite(f));
    const double h = 1e-6;
    const double numeric_a = DifferenceQuotient(
        [&](double a) { return PeriodLogDensity(c.form, c.y, a, tail, false, unused, &ut); }, c.a,
        h);
    EXPECT_NEAR(d, numeric_a, 1e-7);
    if (PeriodDensityTail(c.form.density) == 0) continue;
    const double numeric_t = DifferenceQuotient(
        [&](double tl) {
          const double moved[] = {tl};
          return PeriodLogDensity(c.form, c.y, c.a, moved, false, unused, &ut);
        },
        c.tail, h);
    EXPECT_NEAR(dt, numeric_t, 1e-7);
  }
  // The binary rows are the base models' likelihoods: the probit's Phi(q a), the logit's.
  double d = 0.0, t = 0.0;
  EXPECT_NEAR(PeriodLogDensity({PeriodDensity::kProbit}, 0.0, 0.4, nullptr, false, d, &t),
              std::log(0.5 * std::erfc(0.4 / std::sqrt(2.0))), 1e-14);
  EXPECT_NEAR(PeriodLogDensity({PeriodDensity::kLogit}, 1.0, 0.4, nullptr, false, d, &t),
              -std::log1p(std::exp(-0.4)), 1e-14);
  EXPECT_NEAR(PeriodLogDensity({PeriodDensity::kCompLogLog}, 1.0, 0.4, nullptr, false, d, &t),
              std::log(1.0 - std::exp(-std::exp(0.4))), 1e-14);
}

// ---- grouped random effects and the autocorrelated form ----

TEST(RandomParametersFit, GroupedEffectOfOneValuePerIndividualIsItsRandomConstant) {
  RegressHarness h;
  Load(h, "epil");
  h.Run("CREATE;ind=Trn(4,0);pair=Trn(2,0)$");
  // One value per individual: the effect is a random constant drawn as ;FCN=one(N) draws it
  // (the same pseudo-random normals, reseeded per individual), so the fits agree.
  h.Run("POISSON;Lhs=y;Rhs=one,lbase,trt,lage,v4;RPM;FCN=one(N);PTS=50;Pds=4$");
  const double logl = RegressHarness::Scalar("LOGL");
  const Vec rpm = RegressHarness::Matrix("B");
  h.Run("POISSON;Lhs=y;Rhs=one,lbase,trt,lage,v4;REM=ind;PTS=50;Pds=4$");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-6 * std::fabs(logl)) << h.Dump();
  const Vec rem = RegressHarness::Matrix("B");
  ASSERT_EQ(rem.size(), 6U);
  // B: the constant last under ;FCN (random parameters follow the nonrandom ones).
  EXPECT_NEAR(rem[0], rpm[4], 1e-4);
  for (int k = 1; k <= 4; ++k) EXPECT_NEAR(rem[Z(k)], rpm[Z(k - 1)], 1e-4);
  EXPECT_NEAR(rem[5], std::fabs(rpm[5]), 1e-4);
  EXPECT_TRUE(h.Has("Model contained  1 random effects."));
  EXPECT_TRUE(h.Has("Standard Deviations of Random Effects"));
  EXPECT_TRUE(h.Has("R.E.(01)"));
  EXPECT_TRUE(h.Has("| Random effects in the model are based on  |Random Effect |"));
  char row[80];
  // The names are A8 fields in an A31 field (right-justified; the trailing 1X writes nothing).
  std::snprintf(row, sizeof row, "| R.E.(01) =       IND%22s| %12.6f |", "", rem[5] * rem[5]);
  EXPECT_TRUE(h.Has(row)) << row << "\n" << h.Dump();
  // Two effects, the second with two values in each individual; four names in one effect
  // show three and "...".
  h.Run("POISSON;Lhs=y;Rhs=one,lbase;RPM;FCN=lbase(N);REM=ind,pair;PTS=30;Pds=4$");
  EXPECT_TRUE(h.Has("Model contained  2 random effects.")) << h.Dump();
  EXPECT_EQ(RegressHarness::Matrix("B").size(), 5U);
  h.Run("CREATE;ind2=ind;ind3=ind;ind4=ind$");
  h.Run("POISSON;Lhs=y;Rhs=one,lbase;REM=ind*ind2*ind3*ind4;PTS=10;Pds=4$");
  EXPECT_TRUE(h.Has("| R.E.(01) =       IND     IND2     IND3 ...|")) << h.Dump();
}

TEST(RandomParametersFit, AutocorrelatedFormDrawsFreshValuesInEveryPeriod) {
  // A Halton point depends on the individual and the replication only; the autocorrelated
  // form takes pseudo-random draws (fresh in every period), with or without ;HALTON.
  RegressHarness h;
  Load(h, "epil");
  h.Run("POISSON;Lhs=y;Rhs=one,lbase,trt;RPM;FCN=one(N);AR1;PTS=30;Pds=4$");
  const double logl = RegressHarness::Scalar("LOGL");
  h.Run("POISSON;Lhs=y;Rhs=one,lbase,trt;RPM;FCN=one(N);AR1;PTS=30;HALTON;Pds=4$");
  EXPECT_EQ(RegressHarness::Scalar("LOGL"), logl);
  EXPECT_TRUE(h.Has("Simulation  based on    30 random draws")) << h.Dump();
  RandomParameterDrawPlan plan = RandomParametersLastRun.fit.sample.plan;
  plan.periods = 4;
  RandomGeneratorStateRecord g = RandomParametersLastRun.fit.sample.generator;
  IndividualDraws draws;
  DrawIndividual(plan, 1, g, draws);
  EXPECT_NE(draws.W(1, 1, 1), draws.W(1, 2, 1));
}

// ---- what is not estimated, and the errors ----

TEST(RandomParametersFit, FormsNotEstimatedAnswer890AndFailuresPostNothing) {
  RegressHarness h;
  Load(h, "epil");
  h.Run("POISSON;Lhs=y;Rhs=one,lbase;RPM;FCN=one(N);PTS=20;HALTON;Pds=4$");
  const Vec before = RegressHarness::Matrix("B");
  struct Case {
    const char* command;
    const char* text;
  };
  const Case cases[] = {
      {"POISSON;Lhs=y;Rhs=one,lbase;LCM;PTS=3;Pds=4;Printvc$", "POISSON;Printvc is not available"},
      {"POISSON;Lhs=y;Rhs=one,lbase;ZIP;RPM;FCN=one(N);Pds=4;AR1;END$",
       "POISSON;AR1 with ;END is not available"},
      {"POISSON;Lhs=y;Rhs=one,lbase;RPM;FCN=one(N);Pds=4;Printvc$",
       "POISSON;Printvc is not available"},
      {"NEGBIN;Lhs=y;Rhs=one,lbase;RPM;FCN=one(N);Pds=4;Limit=10$",
       "NEGBIN;Limit is not available"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    h.Run(c.command);
    EXPECT_TRUE(h.HasError(890, c.text)) << h.Dump();
    EXPECT_EQ(RegressHarness::Matrix("B"), before);
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
