// REGRESS;Stratum=s;Cluster=c;MLE: the nested random-effects regression on nlme's Oats and
// lme4's Pastes against the maximum of the dense normal likelihood started at lme's and
// lmer's fits (tests/oracle/linear/make_nested_oracle.R); the box, the stored results, the
// one-stratum case and the refused combinations (604); the criterion's gradient and
// information against differences.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/linear/nested_random_effects.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

std::map<std::string, std::vector<double>> Reference() {
  return ReadReference("tests/oracle/linear/nested_reference.txt");
}

TEST(NestedRandomEffects, MatchesTheMaximumLikelihoodFit) {
  const auto ref = Reference();
  const struct {
    const char* key;
    const char* file;
    const char* command;
    int strata, K;
    double mean_clusters, mean_size;
  } cases[] = {
      {"oats", "linear/oats.csv", "REGRESS;Lhs=yield;Rhs=one,nitro;Stratum=block;Cluster=plot;MLE$",
       6, 2, 3.0, 4.0},
      {"pastes", "linear/pastes.csv",
       "REGRESS;Lhs=strength;Rhs=one;Stratum=batch;Cluster=cask;MLE$", 10, 1, 3.0, 2.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string key = c.key;
    RegressHarness h;
    RegressHarness::LoadCsv(c.file);
    h.Run(c.command);
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at(key + ".logl")[0], 1e-6);
    const std::vector<double>& comp = ref.at(key + ".comp");
    EXPECT_NEAR(RegressHarness::Scalar("S2U"), comp[0], 1e-4);
    EXPECT_NEAR(RegressHarness::Scalar("S2V"), comp[1], 1e-4);
    EXPECT_NEAR(RegressHarness::Scalar("SSQRD"), comp[2], 1e-4);
    const std::vector<double> B = RegressHarness::Matrix("B");
    const std::vector<double> V = RegressHarness::Matrix("VARB");
    ASSERT_EQ(static_cast<int>(B.size()), c.K);
    ASSERT_EQ(static_cast<int>(V.size()), c.K * c.K);
    for (int k = 0; k < c.K; ++k) EXPECT_NEAR(B[k], ref.at(key + ".b")[k], 1e-6) << k;
    for (int k = 0; k < c.K * c.K; ++k) {
      const double r = ref.at(key + ".V")[k];
      EXPECT_NEAR(V[k], r, 1e-5 * std::fabs(r)) << k;
    }
    EXPECT_EQ(RegressHarness::Scalar("_NSTRATA"), c.strata);
    EXPECT_EQ(RegressHarness::Scalar("_NGROUP"), c.mean_clusters);
    EXPECT_EQ(RegressHarness::Scalar("_NPERIOD"), c.mean_size);
    EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
    EXPECT_EQ(RegressHarness::Scalar("RHO"), 0.0);
    // Slots 12 and 13 carry the new names; LMDA and THETA are gone until renamed.
    EXPECT_EQ(ScalarTable.name[kScalarLmda], EngineName("S2U"));
    EXPECT_EQ(ScalarTable.name[kScalarTheta], EngineName("S2V"));
  }
}

// The box: its 21 lines, opened by the coefficient table into a heading block (the rules
// and sides go, the rows stay in their columns).
TEST(NestedRandomEffects, WritesTheResultsBox) {
  RegressHarness h;
  RegressHarness::LoadCsv("linear/oats.csv");
  h.Run("REGRESS;Lhs=yield;Rhs=one,nitro;Stratum=block;Cluster=plot;MLE$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  const std::vector<std::string> lines = h.Lines();
  std::size_t first = 0;
  while (first < lines.size() && lines[first] != "Nested Random Effects Linear Regression Model")
    ++first;
  ASSERT_LT(first, lines.size()) << h.Dump();
  EXPECT_EQ(lines[first - 1], std::string(77, '-'));
  const std::vector<std::string> expected = {
      "Nested Random Effects Linear Regression Model",
      "Total Sample of     72 Observations",
      "Number of Strata in Sample:       6",
      "Number of Clusters in Strata:",
      "Average   Std.Dev.  Minimum   Maximum",
      "    3.0       0.00        3         3",
      "Number of Observations in Clusters",
      "    4.0       0.00        4         4",
      "Variance Components Decomposition",
      "t = within cluster = period or observation,",
      "i = cluster within stratum, j = stratum",
      "Proportion is Var[.] / [Var(e)+Var(v)+Var(u)]",
      "Source      Variance      Std.Dev. Proportion",
      "e(t,i,j)     162.493      12.74726     0.3605",
      "v(  i,j)     121.870      11.03947     0.2704",
      "u(    j)     166.326      12.89673     0.3690",
      "Log likelihood for nested model =  -302.11450",
      "Log likelihood for no effects   =  -322.15149",
  };
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(lines[first + i], expected[i]) << i << "\n" << h.Dump();
  EXPECT_EQ(lines[first + expected.size()].substr(0, 20), "Chi-squared[2] =   4");
}

// One stratum: the least-squares results stand alone (no nested fit, no renamed slots).
TEST(NestedRandomEffects, OneStratumRunsNoNestedFit) {
  RegressHarness h;
  RegressHarness::LoadCsv("linear/pastes.csv");
  h.Run("CREATE;single=1$\r\nREGRESS;Lhs=strength;Rhs=one;Stratum=single;Cluster=cask;MLE$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_FALSE(h.Has("Nested Random Effects")) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  EXPECT_EQ(ScalarTable.name[kScalarLmda], EngineName("LMDA"));
}

// The combinations the nested model refuses: 604 with the last failing message.
TEST(NestedRandomEffects, RefusesUnsupportedCombinations) {
  const struct {
    const char* options;
    const char* message;
  } cases[] = {
      {";Wts=nitro", "Nested random effects model does not support weights."},
      // With weights and AR(1) both failing, the weights test is the later one.
      {";Wts=nitro;AR1", "Nested random effects model does not support weights."},
      {";AR1", "Nested random effects model does not support AR(1)."},
      {";Inst=one,nitro", "The nested random effects model is only for regression."},
      {";Cls:b(2)=70", "Nested random effects model must be unconstrained."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    RegressHarness h;
    RegressHarness::LoadCsv("linear/oats.csv");
    h.Run(std::string("REGRESS;Lhs=yield;Rhs=one,nitro;Stratum=block;Cluster=plot;MLE") +
          c.options + "$");
    const std::vector<std::string> errors = h.Errors();
    ASSERT_FALSE(errors.empty()) << h.Dump();
    EXPECT_NE(errors[0].find("604"), std::string::npos) << errors[0];
    EXPECT_TRUE(h.Has(c.message)) << h.Dump();
    EXPECT_FALSE(h.Has("Nested Random Effects")) << h.Dump();
  }
}

// A small unbalanced layout: strata of 2 and 1 clusters of 1..3 observations.
NestedRandomEffectsSetup SmallSetup() {
  NestedRandomEffectsSetup s;
  s.K = 2;
  s.cluster_sizes = {{2, 3}, {1}, {2, 1}};
  const double xs[] = {0.3, 1.2, -0.7, 2.1, 0.4, 1.5, -1.1, 0.9, 0.2};
  const double ys[] = {1.1, 2.6, 0.2, 3.9, 1.0, 3.3, -0.8, 2.4, 0.7};
  for (int i = 0; i < 9; ++i) {
    s.y.push_back(ys[i]);
    s.x.push_back(1.0);
    s.x.push_back(xs[i]);
  }
  s.N = 9;
  return s;
}

// One evaluation of the criterion at theta(1..n): err, with F, g (n values) and, with
// curvature, the packed slopes' block in H.
int EvaluateCriterion(NestedRandomEffectsSetup& s, const double* theta, int n, bool curvature,
                      double& F, double* g, double* H = nullptr) {
  CriterionOutput out{.g = Vec1<double>(g, n),
                      .H = curvature ? Vec1<double>(H, (n + 2) * (n + 2)) : Vec1<double>()};
  EvaluateNestedRandomEffectsCriterion({.curvature = curvature}, Vec1<const double>(theta, n), out,
                                       s);
  F = out.F;
  return out.err;
}

TEST(NestedRandomEffects, CriterionDerivativesMatchDifferences) {
  NestedRandomEffectsSetup s = SmallSetup();
  const int n = 5;
  const double theta[] = {0.0, 0.4, 1.3, -0.2, 0.5, -0.8};  // theta[1..5]
  double F = 0, g[6] = {};
  double H[64] = {};
  ASSERT_EQ(EvaluateCriterion(s, theta, n, false, F, g), 0);
  // Row 0 differences F, row i the gradient's element i.
  const auto rows = DifferenceValueAndGradient(
      [&s](const std::vector<double>& at, double& Fa, std::vector<double>& ga) {
        EvaluateCriterion(s, at.data(), n, false, Fa, ga.data());
        return true;
      },
      std::vector<double>(theta, theta + 6), FixedStep(1e-6));
  ASSERT_EQ(rows.size(), 6U);
  for (int k = 1; k <= n; ++k) EXPECT_NEAR(g[k], rows[0][k - 1], 1e-6) << k;
  // The information of the slopes is the Jacobian of their gradient.
  ASSERT_EQ(EvaluateCriterion(s, theta, n, true, F, g, H), 0);
  const double left = s.sum_of_squares;
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= i; ++j)
      EXPECT_NEAR(H[i * (i - 1) / 2 + j], rows[i][j - 1], 1e-6) << i << j;
  // The sum of squared residuals at the slopes.
  double ss = 0;
  for (int r = 0; r < 9; ++r) {
    const double e = s.y[r] - theta[1] - theta[2] * s.x[2 * r + 1];
    ss += e * e;
  }
  EXPECT_NEAR(left, ss, 1e-12);
  // Vanishing effects leave the least-squares likelihood with variance 1/E1.
  const double none[] = {0.0, 0.4, 1.3, -0.2, -60.0, -60.0};
  EvaluateCriterion(s, none, n, false, F, g);
  const double s2 = std::exp(0.2);
  EXPECT_NEAR(F, 0.5 * 9 * std::log(2 * M_PI * s2) + 0.5 * ss / s2, 1e-10);
  // A layout that does not cover the sample is not computable.
  s.cluster_sizes = {{2, 3}};
  EXPECT_EQ(EvaluateCriterion(s, theta, n, false, F, g), 137);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
