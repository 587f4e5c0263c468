// The two-class inverse hyperbolic sine random-effects tobit's simulated likelihood on a seeded
// panel against an R transcription with the same Halton draws
// (tests/oracle/mixed/make_random_parameters_ihs_tobit_oracle.R), and its edge cases: tau = 0,
// equal class probabilities, the single draw of R = 1, the skipped incomplete period, the draw
// limit.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fsrc/mixed/random_parameters_ihs_tobit.h"
#include "fsrc/numerics/halton.h"
#include "fsrc/numerics/normal_logistic.h"
#include "tests/engine/mixed/random_parameters_support.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

using Vec = std::vector<double>;
constexpr double kMissing = -999.0;

const Vec& Ref(const std::string& key) {
  return MixedOracle("random_parameters_ihs_tobit", key);
}

// The panel of the oracle (id, y, x1, x2; 4 periods), KX = 2 (one, x1), K2 = 2 (one, x2), a
// constant class probability.
IhsTobitSample Panel(int R) {
  IhsTobitSample s;
  s.KX = 2;
  s.K2 = 2;
  s.NCP = 1;
  s.R = R;
  std::ifstream in(std::string(TBK_SOURCE_DIR) + "/tests/oracle/mixed/ihs_tobit_panel.csv");
  std::string line;
  std::getline(in, line);
  std::vector<Vec> rows;
  while (std::getline(in, line)) {
    std::stringstream ss(line);
    Vec r;
    std::string cell;
    while (std::getline(ss, cell, ',')) r.push_back(std::stod(cell));
    rows.push_back(r);
  }
  const double one = 1.0;
  for (std::size_t i = 0; i + 3 < rows.size(); i += 4) {
    Vec y, x, x2;
    for (std::size_t t = i; t < i + 4; ++t) {
      y.push_back(rows[t][1]);
      x.insert(x.end(), {1.0, rows[t][2]});
      x2.insert(x2.end(), {1.0, rows[t][3]});
    }
    AddIhsTobitIndividual(s, static_cast<int>(rows[i][0]), 1.0, &one, 4, y.data(), x.data(),
                          x2.data(), kMissing);
  }
  return s;
}

TEST(IhsLatentClassTobit, CriterionEqualsTheTranscriptionAtAGivenVector) {
  IhsTobitSample s = Panel(5);
  ASSERT_EQ(s.Individuals(), 60);
  EXPECT_EQ(s.y.size(), 239u);  // the period with a missing x1 is skipped
  const Vec& b = Ref("given_b");
  ASSERT_EQ(static_cast<int>(b.size()), s.Parameters());
  double F = 0.0;
  Vec g, H;
  EvaluateIhsLatentClassRandomEffectsCriterion(s, b, F, g, &H);
  EXPECT_NEAR(F, Ref("given_F")[0], 1e-10 * std::fabs(F));
  const Vec& rg = Ref("given_g");
  for (std::size_t k = 0; k < g.size(); ++k) EXPECT_NEAR(g[k], rg[k], 1e-6) << k;
  const Vec& rl = Ref("given_logl");
  const Vec& rp = Ref("given_posterior");
  for (int i = 0; i < s.Individuals(); ++i) {
    EXPECT_NEAR(s.logl[static_cast<std::size_t>(i)], rl[static_cast<std::size_t>(i)], 1e-10);
    EXPECT_NEAR(s.posterior[static_cast<std::size_t>(i)], rp[static_cast<std::size_t>(i)], 1e-10);
  }
  // The curvature is the sum of the individuals' gradient outer products: its diagonal is
  // nonnegative and it is symmetric.
  const int n = s.Parameters();
  for (int j = 0; j < n; ++j) {
    EXPECT_GE(H[static_cast<std::size_t>(j * n + j)], 0.0);
    for (int k = 0; k < j; ++k)
      EXPECT_DOUBLE_EQ(H[static_cast<std::size_t>(j * n + k)],
                       H[static_cast<std::size_t>(k * n + j)]);
  }
}

// One individual with one period: tau = 0 gives the normal density of y itself; with both
// classes alike and theta = 0 each class has probability 0.5; with R = 1 the draws are the Halton
// points of index i + 10 in bases 11 and 13.
TEST(IhsLatentClassTobit, EdgeCases) {
  IhsTobitSample s;
  s.KX = 1;
  s.K2 = 1;
  s.NCP = 1;
  s.R = 1;
  const double one = 1.0, y = 1.7;
  AddIhsTobitIndividual(s, 3, 1.0, &one, 1, &y, &one, &one, kMissing);
  // beta, gamma (ln s), sigma, tau per class; theta_1, theta_2.
  const double mu = 0.4, lns = -0.3, sig = 0.7;
  const Vec b = {mu, lns, sig, 0.0, mu, lns, sig, 0.0, 0.0, 0.0};
  const Vec v = IhsTobitDraws(s, 0);
  double h11 = 0.0, h13 = 0.0;
  int status = 0;
  HaltonValue(3 + 10, 11, h11, status);
  HaltonValue(3 + 10, 13, h13, status);
  EXPECT_DOUBLE_EQ(v[0], InverseNormalCdfRaw(h11));
  EXPECT_DOUBLE_EQ(v[1], InverseNormalCdfRaw(h13));
  double post = 0.0;
  const double l = IhsTobitIndividualLogLikelihood(s, 0, b.data(), v, &post);
  const double sd = std::exp(lns);
  const auto normal = [&](double m) {
    const double e = (y - m) / sd;
    return std::exp(-0.5 * e * e) / (sd * std::sqrt(2.0 * M_PI));
  };
  EXPECT_NEAR(l, std::log(0.5 * normal(mu + sig * v[0]) + 0.5 * normal(mu + sig * v[1])), 1e-12);
  EXPECT_NEAR(post, normal(mu + sig * v[0]) / (normal(mu + sig * v[0]) + normal(mu + sig * v[1])),
              1e-12);
  // A zero outcome: Phi(-m/s).
  s.y[0] = 0.0;
  Vec b2 = b;
  b2[2] = b2[6] = 0.0;
  EXPECT_NEAR(IhsTobitIndividualLogLikelihood(s, 0, b2.data(), v), std::log(NormalCdf(-mu / sd)),
              1e-12);
  // The draw limit.
  EXPECT_TRUE(IhsTobitDrawRefusal(999).empty());
  EXPECT_FALSE(IhsTobitDrawRefusal(1000).empty());
}

// The command on the panel: the estimates (reported: Sigma(c) = exp(ln s_c), |sigma_c|, the prior
// probabilities) equal R's optimum of the same simulated likelihood; POST_PRB holds each
// individual's posterior of class 1; R above 999 is refused.
TEST(IhsLatentClassTobit, CommandEqualsTheTranscribedOptimum) {
  RegressHarness h;
  h.Run(std::string("READ;FILE=") + TBK_SOURCE_DIR + "/tests/oracle/mixed/ihs_tobit_panel.csv$");
  h.Run("TOBIT;Lhs=y;Rhs=one,x1;Model=IHS;LCM;Pts=20;Pds=4$");
  ASSERT_TRUE(h.Has("Inverse Hyp. Sine LC - R.E. Tobit model")) << h.Dump();
  const Vec& r = Ref("fit_b");
  ASSERT_EQ(r.size(), 12u);
  const double p = 1.0 / (1.0 + std::exp(-r[10]));
  const Vec expected = {r[0], r[1],   std::exp(r[2]), std::fabs(r[3]), r[4],
                        r[5], r[6],   std::exp(r[7]), std::fabs(r[8]), r[9],
                        p,    1.0 - p};
  ExpectVectorNear(RegressHarness::Matrix("B"), expected, 1e-5, "B");
  const double logl = Ref("fit_logl")[0];
  EXPECT_NEAR(RegressHarness::Scalar("LOGL"), logl, 1e-8 * std::fabs(logl));
  for (const char* label : {"Sigma(1)", "Tau1(RE)", "Theta(2)", "Class2Pr"})
    EXPECT_TRUE(h.Has(label)) << label;
  // The prior probabilities' standard errors are equal (Var(1 - p) = Var(p)).
  const Vec se = RegressHarness::StandardErrors();
  EXPECT_NEAR(se[10], se[11], 1e-12);
  const Vec post = RegressHarness::Matrix("POST_PRB");
  ASSERT_EQ(post.size(), 60u);
  for (double q : post) {
    EXPECT_GE(q, 0.0);
    EXPECT_LE(q, 1.0);
  }
  // ;Hfn=x2: the scale list one, x2 (its coefficient of x2 after Sigma(c)).
  h.Run("TOBIT;Lhs=y;Rhs=one,x1;Model=IHS;LCM;Pts=20;Pds=4;Hfn=x2$");
  {
    const Vec& q = Ref("hfn_b");
    ASSERT_EQ(q.size(), 14u);
    const double ph = 1.0 / (1.0 + std::exp(-q[12]));
    const Vec hfn = {q[0], q[1],    std::exp(q[2]), q[3], std::fabs(q[4]),  q[5],
                     q[6], q[7],    std::exp(q[8]), q[9], std::fabs(q[10]), q[11],
                     ph,   1.0 - ph};
    ExpectVectorNear(RegressHarness::Matrix("B"), hfn, 1e-5, "B with Hfn");
    const double ll = Ref("hfn_logl")[0];
    EXPECT_NEAR(RegressHarness::Scalar("LOGL"), ll, 1e-8 * std::fabs(ll));
  }
  // A 12 x 12 VTOTAL is the covariance at the start values (no optimisation): sigma 0, tau 0.25,
  // equal class probabilities with Var(p) = (p(1 - p))^2 Var(t).
  h.Run("MATRIX;VTOTAL=Iden(12)$");
  h.Run("TOBIT;Lhs=y;Rhs=one,x1;Model=IHS;LCM;Pts=20;Pds=4$");
  const Vec b0 = RegressHarness::Matrix("B");
  const Vec se0 = RegressHarness::StandardErrors();
  ASSERT_EQ(b0.size(), 12u);
  EXPECT_EQ(b0[3], 0.0);
  EXPECT_EQ(b0[4], 0.25);
  EXPECT_NEAR(b0[5], 0.98 * b0[0], 1e-12);
  EXPECT_NEAR(b0[10], 0.5, 1e-12);
  EXPECT_NEAR(se0[0], 1.0, 1e-12);
  EXPECT_NEAR(se0[2], b0[2], 1e-12);  // Sigma(1) = exp(ln s) by the delta method
  EXPECT_NEAR(se0[10], 0.25, 1e-12);
  h.Run("TOBIT;Lhs=y;Rhs=one,x1;Model=IHS;LCM;Pts=1000;Pds=4$");
  EXPECT_TRUE(h.HasError(451, "IHS latent class tobit: ;Pts (draws) must be 1 to 999."))
      << h.Dump();
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
