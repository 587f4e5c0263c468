// The Poisson-inverse Gaussian count model: its probabilities against R's integrate() of the
// Poisson over the inverse Gaussian mixing density, its analytic Hessian against central
// differences of its gradient, and the fit on bioChemists against an R optim of the likelihood
// (tests/oracle/count/make_pig_oracle.R).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/count/count_sample.h"
#include "fsrc/count/poisson_inverse_gaussian.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/central_difference_checks.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

std::map<std::string, std::vector<double>> Reference() {
  return testing::ReadReference("tests/oracle/count/pig_reference.txt");
}

TEST(PoissonInverseGaussian, ProbabilitiesMatchTheMixtureIntegral) {
  const auto ref = Reference();
  const std::vector<double>& c = ref.at("prob.cases");
  const std::vector<double>& want = ref.at("prob.values");
  for (std::size_t k = 0; k < want.size(); ++k) {
    const int y = static_cast<int>(c[3 * k]);
    const double lambda = c[3 * k + 1], tau = c[3 * k + 2];
    SCOPED_TRACE(y);
    const double p = std::exp(PoissonInvGaussLogProbability(y, lambda, tau).logp);
    EXPECT_NEAR(p / want[k], 1.0, 1e-8);
  }
  // The probabilities sum to one with mean lambda and variance lambda (1 + tau), also where
  // the terms of the sum are far beyond the range of exp.
  for (const double lambda : {0.3, 4.0, 150.0}) {
    const double tau = 0.8;
    double s0 = 0.0, s1 = 0.0, s2 = 0.0;
    for (int y = 0; y < 3000; ++y) {
      const double p = std::exp(PoissonInvGaussLogProbability(y, lambda, tau).logp);
      s0 += p;
      s1 += y * p;
      s2 += y * y * p;
    }
    EXPECT_NEAR(s0, 1.0, 1e-10) << lambda;
    EXPECT_NEAR(s1 / lambda, 1.0, 1e-9) << lambda;
    EXPECT_NEAR((s2 - s1 * s1) / (lambda * (1.0 + tau)), 1.0, 1e-8) << lambda;
  }
}

// On a small weighted sample with an exposure: the gradient against differences of F, the
// analytic Hessian against differences of the gradient; tau <= 0 is refused.
TEST(PoissonInverseGaussian, GradientAndHessianMatchDifferences) {
  CountSampleRecord s;
  s.K = 2;
  const double xs[] = {-1.2, -0.4, 0.1, 0.5, 0.9, 1.4, 2.0, -2.1};
  const double ys[] = {0, 2, 1, 3, 14, 0, 6, 1};
  for (int i = 0; i < 8; ++i) {
    s.y.push_back(ys[i]);
    s.w.push_back(1.0 + 0.1 * i);
    s.x.push_back(1.0);
    s.x.push_back(xs[i]);
    s.logExposure.push_back(0.1 * i);
    s.row.push_back(i + 1);
  }
  s.N = 8;
  s.active = true;
  const int n = 3;
  const CountCriterionSettingsRecord settings;
  CountCriterionData data{.sample = s, .settings = settings};
  // One evaluation at b(1..n): F, g and, with curvature, H; returns the error word.
  auto evaluate = [&data](const std::vector<double>& at, bool curvature, double& F,
                          std::vector<double>& g, std::vector<double>& H) {
    CriterionOutput out{.g = Vec1<double>(g), .H = Vec1<double>(H)};
    EvaluatePoissonInvGaussLikelihood({.curvature = curvature}, Vec1<const double>(at), out, data);
    F = out.F;
    return out.err;
  };
  const std::vector<double> b = {0.0, 0.3, 0.4, 0.7};
  std::vector<double> g(4), H(PackedIndex(n, n) + 1), H2(H.size());
  double F = 0.0;
  ASSERT_EQ(evaluate(b, true, F, g, H), 0);
  // Row 0 differences F, row m the gradient's element m.
  const auto rows = DifferenceJacobian(
      [&](const std::vector<double>& at, double* out) {
        std::vector<double> ga(4);
        if (evaluate(at, false, out[0], ga, H2) != 0) return false;
        for (int m = 1; m <= n; ++m) out[m] = ga[static_cast<std::size_t>(m)];
        return true;
      },
      b, 1, n + 1, FixedStep(1e-6));
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(n + 1));
  for (int j = 1; j <= n; ++j) {
    const std::size_t column = static_cast<std::size_t>(j - 1);
    EXPECT_NEAR(g[static_cast<std::size_t>(j)], rows[0][column], 1e-6) << j;
    for (int m = 1; m <= n; ++m) {
      const double d = rows[static_cast<std::size_t>(m)][column];
      EXPECT_NEAR(H[static_cast<std::size_t>(PackedIndex(std::max(j, m), std::min(j, m)))], d, 1e-5)
          << j << "," << m;
    }
  }
  // The outer products of the observations' gradients are kept beside the Hessian.
  ASSERT_EQ(data.outer_products.size(), H.size());
  EXPECT_GT(data.outer_products[static_cast<std::size_t>(PackedIndex(3, 3))], 0.0);
  std::vector<double> bad = b;
  bad[3] = 0.0;
  EXPECT_EQ(evaluate(bad, false, F, g, H), 141);
  // An index held at its bound (below -50 in every row here) leaves F flat in the slopes: so
  // are its gradient and Hessian there, or the search would follow a slope F does not have.
  const std::vector<double> held = {0.0, -60.0, 0.1, 0.7};
  ASSERT_EQ(evaluate(held, true, F, g, H), 0);
  EXPECT_EQ(g[1], 0.0);
  EXPECT_EQ(g[2], 0.0);
  EXPECT_EQ(H[static_cast<std::size_t>(PackedIndex(2, 1))], 0.0);
  EXPECT_NE(g[3], 0.0);
}

TEST(PoissonInverseGaussian, FitMatchesOptim) {
  const auto ref = Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("count/biochem.csv");
  h.Run("POISSON;Lhs=art;Rhs=one,fem,mar,kid5,phd,ment;Model=IG;Keep=fit;Prob=pr$");
  for (const std::string& e : h.Errors()) ASSERT_EQ(e.find("Error"), std::string::npos) << h.Dump();
  EXPECT_TRUE(h.Has("Poisson-InverseGaussian model")) << h.Dump();
  EXPECT_FALSE(h.Has("NegBin form")) << h.Dump();
  ExpectClose(RegressHarness::Matrix("B"), ref.at("fit.b"), RelativeOrAbsolute(1e-5), "B");
  const std::vector<double> V = RegressHarness::Matrix("VARB");
  std::vector<double> se;
  for (std::size_t i = 0; i < 7; ++i) se.push_back(std::sqrt(V[i * 7 + i]));
  ExpectClose(se, ref.at("fit.se"), RelativeOrAbsolute(1e-4), "se");
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ref.at("fit.logl")[0], 1e-6);
  EXPECT_NEAR(RegressHarness::Scalar("ALPHA"), ref.at("fit.b")[6], 1e-5);
  const int fit = FindVariable(EngineName("FIT")), pr = FindVariable(EngineName("PR"));
  ASSERT_GT(fit, 1);
  ASSERT_GT(pr, 1);
  const int rows[] = {1, 2, 100, 500, 915};
  for (int k = 0; k < 5; ++k) {
    EXPECT_NEAR(FetchDataCell(rows[k], fit - 1), ref.at("fit.fit")[static_cast<std::size_t>(k)],
                1e-5);
    EXPECT_NEAR(FetchDataCell(rows[k], pr - 1), ref.at("fit.prob")[static_cast<std::size_t>(k)],
                1e-5);
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
