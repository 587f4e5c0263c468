// RPMIN, RPMAX and RPNLSQ: a user-written Poisson probability with a normal random constant against
// POISSON;RPM (the same Halton draws), the simulated likelihood with a lognormal parameter
// whose mean moves with z, and its individual parameters, against an R transcription
// (tests/oracle/userfunc/make_user_random_parameters_oracle.R), the regression form against the
// same script, and the criterion's edge cases.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fsrc/mixed/user_random_parameters_criterion.h"
#include "fsrc/numerics/halton.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/random.h"
#include "fsrc/userfunc/random_parameter_estimation.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

const Vec& Ref(const std::string& key) {
  static const std::map<std::string, Vec> ref =
      ReadReference("tests/oracle/userfunc/user_random_parameters_reference.txt");
  static const Vec none;
  const auto it = ref.find(key);
  EXPECT_NE(it, ref.end()) << key;
  return it == ref.end() ? none : it->second;
}

void Load(RegressHarness& h) {
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR +
        "/tests/oracle/userfunc/user_random_parameters.csv$");
}

constexpr const char* kPoisson = "exp(-exp(b0+b1*x1)+y*(b0+b1*x1)-lgm(y+1))";

struct Evaluation {
  int err = 0;
  double F = 0.0;
  Vec g;
};

Evaluation Evaluate(UserRandomParameterSettings& s, const Vec& b, bool curvature = false) {
  const int n = s.freeCount;
  Evaluation e;
  e.g.assign(Z(n + 1), 0.0);
  Vec H(Z((n + 2) * (n + 2) + 1), 0.0);
  CriterionOutput out{.g = Vec1<double>(e.g.data(), n), .H = Vec1<double>(H.data(), n)};
  EvaluateUserRandomParametersLikelihood({.curvature = curvature}, Vec1<const double>(b.data(), n),
                                         out, s);
  e.err = out.err;
  e.F = out.F;
  return e;
}

TEST(UserRandomParameters, ANormalRandomConstantEqualsPoissonWithRandomParameters) {
  RegressHarness h;
  Load(h);
  h.Run("POISSON;Lhs=y;Rhs=one,x1;RPM;FCN=one(N);PTS=100;HALTON;Pds=4$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const double logl = RegressHarness::Scalar("LOGL");
  const Vec b = RegressHarness::Matrix("B");  // x1, the constant's mean, its scale
  const Vec se = RegressHarness::StandardErrors();
  h.Run(std::string("RPMAX;Labels=b0(0.3|N),b1[0.5];Fcn=") + kPoisson + ";Pds=4;Pts=100;Halton$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
  const Vec c = RegressHarness::Matrix("B");  // b0, b1, sB0
  const Vec cse = RegressHarness::StandardErrors();
  ASSERT_EQ(c.size(), 3u);
  ASSERT_EQ(b.size(), 3u);
  const std::size_t order[] = {1, 0, 2};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(c[k], b[order[k]], 1e-5) << k;
    EXPECT_NEAR(cse[k], se[order[k]], 1e-4) << k;
  }
  EXPECT_TRUE(h.Has("User Specified Rndm Parameters Function"));
  // BETA_I: one row per individual, one column per random parameter.
  EXPECT_EQ(RegressHarness::Matrix("BETA_I").size(), 60u);
  EXPECT_EQ(RegressHarness::Matrix("SDBETA_I").size(), 60u);
}

TEST(UserRandomParameters, ALognormalParameterWithHeterogeneityEqualsTheTranscription) {
  RegressHarness h;
  Load(h);
  h.Run(std::string("RPMAX;Labels=b0(0|N0),b1(-0.5|L1);HFR=z;Fcn=") + kPoisson +
        ";Pds=4;Pts=100;Halton;Maxit=1$");
  UserRandomParameterSettings& s = UserRandomParameterState();
  // Free: b0, b1, s0, s1, b1's z term (b0's is held at 0 by its pattern).
  ASSERT_EQ(s.freeCount, 5);
  const Vec& th = Ref("lognormal.theta");
  Vec b(1, 0.0);
  b.insert(b.end(), th.begin(), th.end());
  const Evaluation e = Evaluate(s, b, true);
  ASSERT_EQ(e.err, 0);
  EXPECT_NEAR(-e.F, Ref("lognormal.logl")[0], 1e-8 * std::fabs(e.F));
  const Vec& m = Ref("lognormal.beta_i");
  const Vec& sd = Ref("lognormal.sdbeta_i");
  ASSERT_EQ(s.individualRows, 60);
  ASSERT_EQ(s.individualMeans.size(), m.size());
  for (std::size_t i = 0; i < m.size(); ++i) {
    EXPECT_NEAR(s.individualMeans[i], m[i], 1e-8) << i;
    EXPECT_NEAR(s.individualDeviations[i], sd[i], 1e-8) << i;
  }
  // The gradient, chained through exp for the lognormal parameter, against differences of F.
  const Vec num =
      DifferenceGradient([&s](const Vec& at) { return Evaluate(s, at).F; }, b, 1, FixedStep(1e-6));
  ASSERT_GE(num.size(), 5U);
  for (int k = 1; k <= 5; ++k) {
    const double numeric = num[Z(k - 1)];
    EXPECT_NEAR(e.g[Z(k)], numeric, 1e-4 * (1.0 + std::fabs(numeric))) << k;
  }
}

TEST(UserRandomParameters, TheRegressionFormEqualsTheTranscription) {
  RegressHarness h;
  Load(h);
  h.Run("RPNLSQ;Lhs=y;Labels=b0(0.3|N),b1[0.5];Fcn=exp(b0+b1*x1);Pds=4;Pts=50;Halton$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const Vec b = RegressHarness::Matrix("B");
  const Vec& ref = Ref("rpnlsq.b");
  ASSERT_EQ(b.size(), ref.size());
  for (std::size_t k = 0; k < b.size(); ++k) EXPECT_NEAR(b[k], ref[k], 1e-5) << k;
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), Ref("rpnlsq.logl")[0], 1e-6);
  const UserRandomParameterSettings& s = UserRandomParameterState();
  EXPECT_NEAR(s.residualStandardError, Ref("rpnlsq.se")[0], 1e-6);
  EXPECT_NEAR(s.rSquared, Ref("rpnlsq.r2")[0], 1e-6);
  EXPECT_TRUE(h.Has("Random Parameters Nonlinear Regression"));
}

TEST(UserRandomParameters, EdgeCasesOfTheCriterion) {
  RegressHarness h;
  Load(h);
  // A constant parameter (type C) takes no correlation term: changing the held term leaves F.
  h.Run(std::string("RPMAX;Labels=b0(0.3|N),b1(0.5|C);Correlated;Fcn=") + kPoisson +
        ";Pds=4;Pts=20;Halton;Maxit=1$");
  UserRandomParameterSettings& s = UserRandomParameterState();
  ASSERT_EQ(s.randomParameterCount, 2);
  const int P = s.parameterCount;  // b0, b1, s0, s1, c21
  ASSERT_EQ(P, 5);
  ASSERT_EQ(s.free_of[Z(P)], 0);
  Vec b(Z(s.freeCount + 1), 0.2);
  const double F0 = Evaluate(s, b).F;
  s.held[Z(P)] = 0.7;
  EXPECT_EQ(Evaluate(s, b).F, F0);
  // Pseudo-random draws: individuals 1 and 2 seeded with 123 + base and 246 - 1 + base.
  s.drawType = 0;
  s.seedBase = 17.0;
  Vec v;
  for (int i : {1, 2}) {
    MakeUserRandomParameterDraws(s, i, v);
    SetRandomSeed(123.0 * i + 17.0 - (i % 2 == 0 ? 1.0 : 0.0));
    double z = 0.0;
    DrawRandom(z, 2);
    EXPECT_EQ(v[0], z) << i;
  }
  // Halton draws: individual 2's draw r is the Halton value at R + r + 10.
  s.drawType = 1;
  MakeUserRandomParameterDraws(s, 2, v);
  double u = 0.0;
  int status = 0;
  HaltonValue(20 + 1 + 10, 2, u, status);
  EXPECT_NEAR(v[0], InverseNormalCdfRaw(u), 1e-12);
  // A function that returns 0 stops the evaluation with warning 1151 and its text.
  RegressHarness h2;
  Load(h2);
  h2.Run("RPMAX;Labels=b0(0.3|N),b1[0.5];Fcn=0*(b0+b1*x1);Pds=4;Pts=20;Halton$");
  EXPECT_TRUE(h2.HasError(1151, "User fn. in RPMIN/MAX is nonpositive. Using Log(.)?"))
      << h2.Dump();
  // Without a panel each observation is its own individual.
  h2.Run(std::string("RPMAX;Labels=b0(0.3|N),b1[0.5];Fcn=") + kPoisson + ";Pts=20;Halton$");
  EXPECT_EQ(UserRandomParameterState().first.size(), 241u);
  EXPECT_EQ(RegressHarness::Matrix("BETA_I").size(), 240u);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
