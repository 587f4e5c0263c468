// Counts of any size: the Poisson-inverse Gaussian and Polya-Aeppli probabilities of counts
// from 150 to 1e9 against R (the mixture integral, the sum over the number of clusters), NB2 on
// counts reaching 2e9 against MASS::glm.nb, the inverse Gaussian criterion at R's optimum on
// counts reaching 1e9, and the cost of an evaluation, which does not grow with the counts
// (tests/oracle/count/make_count_large_counts_oracle.R).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fsrc/count/count_likelihood.h"
#include "fsrc/count/count_model_form.h"
#include "fsrc/count/poisson_inverse_gaussian.h"
#include "fsrc/count/polya_aeppli.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "tests/engine/regress_harness.h"
#include "tests/support/expect_close.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

std::map<std::string, std::vector<double>> Reference() {
  return ReadReference("tests/oracle/count/count_large_counts_reference.txt");
}

// A sample of y on (1, x), unweighted, without limits.
CountSampleRecord Sample(const std::vector<double>& y, const std::vector<double>& x) {
  CountSampleRecord s;
  s.K = 2;
  for (std::size_t i = 0; i < y.size(); ++i) {
    s.y.push_back(y[i]);
    s.w.push_back(1.0);
    s.x.push_back(1.0);
    s.x.push_back(x[i]);
    s.logExposure.push_back(0.0);
    s.limit.push_back(0.0);
    s.integerLimit.push_back(0);
    s.direction.push_back(0);
    s.row.push_back(static_cast<int>(i) + 1);
  }
  s.N = static_cast<int>(y.size());
  s.active = true;
  return s;
}

TEST(LargeCounts, InverseGaussianProbabilitiesMatchTheMixtureIntegral) {
  const auto ref = Reference();
  const std::vector<double>& c = ref.at("pigbig.cases");
  const std::vector<double>& want = ref.at("pigbig.logp");
  for (std::size_t k = 0; k < want.size(); ++k) {
    const double y = c[3 * k], lambda = c[3 * k + 1], tau = c[3 * k + 2];
    SCOPED_TRACE(::testing::Message() << y << " " << lambda << " " << tau);
    const PoissonInvGaussTerm t = PoissonInvGaussLogProbability(y, lambda, tau);
    ExpectClose(t.logp, want[k], RelativeOrAbsolute(1e-10), "log probability");
    // The gradient against differences of ln P.
    const double hl = 1e-7 * lambda, ht = 1e-5 * tau;
    const double dl = (PoissonInvGaussLogProbability(y, lambda + hl, tau).logp -
                       PoissonInvGaussLogProbability(y, lambda - hl, tau).logp) /
                      (2 * hl);
    const double dt = (PoissonInvGaussLogProbability(y, lambda, tau + ht).logp -
                       PoissonInvGaussLogProbability(y, lambda, tau - ht).logp) /
                      (2 * ht);
    EXPECT_NEAR(t.dl * lambda, dl * lambda, 1e-5 * std::max(1.0, std::fabs(t.dl * lambda)));
    EXPECT_NEAR(t.dt * tau, dt * tau, 1e-5 * std::max(1.0, std::fabs(t.dt * tau)));
  }
}

TEST(LargeCounts, PolyaAeppliMatchesTheSumOverClusters) {
  const auto ref = Reference();
  const std::vector<double>& c = ref.at("pabig.cases");
  for (std::size_t k = 0; k < ref.at("pabig.logp").size(); ++k) {
    const double y = c[3 * k], lambda = c[3 * k + 1], rho = c[3 * k + 2];
    SCOPED_TRACE(::testing::Message() << y << " " << lambda << " " << rho);
    const PolyaAeppliTerm t = PolyaAeppliLogProbability(y, lambda, rho);
    ExpectClose(t.logp, ref.at("pabig.logp")[k], RelativeOrAbsolute(1e-10), "log probability");
    // The derivatives are E[k] less lambda or (1 - rho) y: their digits are those of E[k].
    const double scale = 1e-10 * std::max(lambda, y);
    EXPECT_NEAR(t.didx, ref.at("pabig.didx")[k], scale);
    EXPECT_NEAR(t.da, ref.at("pabig.da")[k], scale);
  }
}

TEST(LargeCounts, NegbinOnCountsReachingTwoBillionMatchesGlmNb) {
  const auto ref = Reference();
  RegressHarness h;
  RegressHarness::LoadCsv("count/negbin_huge.csv");
  h.Run("NEGBIN;Lhs=y;Rhs=one,x$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
  const std::vector<double> b = RegressHarness::Matrix("B");
  const std::vector<double> v = RegressHarness::Matrix("VARB");
  ASSERT_EQ(b.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    const std::string at = std::to_string(k);
    ExpectClose(b[k], ref.at("nbhuge.b")[k], RelativeOrAbsolute(1e-6), "b " + at);
    ExpectClose(std::sqrt(v[4 * k]), ref.at("nbhuge.se")[k], RelativeOrAbsolute(1e-4), "se " + at);
  }
  ExpectClose(RegressHarness::Scalar("LOGL"), ref.at("nbhuge.logl")[0], RelativeOrAbsolute(1e-10),
              "LOGL");
  // The Polya-Aeppli form fits the same counts.
  RegressHarness p;
  RegressHarness::LoadCsv("count/negbin_huge.csv");
  p.Run("POISSON;Lhs=y;Rhs=one,x;Model=P$");
  EXPECT_TRUE(p.Errors().empty()) << p.Dump();
  EXPECT_EQ(RegressHarness::Scalar("EXITCODE"), 0.0);
}

// R's optimum of the inverse Gaussian likelihood on counts reaching 1e9 (by integrate()):
// the criterion has R's log likelihood there and a gradient that vanishes against its size a
// step of 1e-5 away.
TEST(LargeCounts, InverseGaussianCriterionAtRsOptimum) {
  const auto ref = Reference();
  std::vector<std::string> names;
  std::vector<std::vector<double>> cols;
  ReadCsvColumns(RegressHarness::Fixture("count/pig_huge.csv"), names, cols);
  const CountSampleRecord s = Sample(cols[1], cols[0]);
  ASSERT_EQ(*std::max_element(s.y.begin(), s.y.end()), ref.at("pighuge.max")[0]);
  const CountCriterionSettingsRecord settings;
  CountCriterionData data{.sample = s, .settings = settings};
  auto evaluate = [&data](const std::vector<double>& b, std::vector<double>& g) {
    std::vector<double> H(PackedIndex(3, 3) + 1);
    CriterionOutput out{.g = Vec1<double>(g.data(), 3), .H = Vec1<double>(H)};
    EvaluatePoissonInvGaussLikelihood({}, Vec1<const double>(b), out, data);
    EXPECT_EQ(out.err, 0);
    return out.F;
  };
  const std::vector<double>& p = ref.at("pighuge.b");
  const std::vector<double> at = {0.0, p[0], p[1], p[2]};
  std::vector<double> g(4), away_g(4);
  ExpectClose(-evaluate(at, g), ref.at("pighuge.logl")[0], RelativeOrAbsolute(1e-10), "ln L");
  std::vector<double> away = at;
  away[1] += 1e-5;
  evaluate(away, away_g);
  for (int k = 1; k <= 3; ++k)
    EXPECT_LT(std::fabs(g[static_cast<std::size_t>(k)]), 1e-4 * std::fabs(away_g[1])) << k;
}

// The criteria of NB2, the inverse Gaussian and Polya-Aeppli models over 2,000 counts up to 1e9
// cost what they cost over counts below 100: within a factor of 6, which leaves room for a
// loaded machine (each time the best of five); a cost that grew with the count would be
// thousands of times higher.
TEST(LargeCounts, CostDoesNotGrowWithTheCounts) {
  constexpr int kRows = 2000;
  std::vector<double> x(kRows), small(kRows), large(kRows);
  for (int i = 0; i < kRows; ++i) {
    const auto at = static_cast<std::size_t>(i);
    x[at] = (i % 97) / 48.5;
    small[at] = (i * 37) % 100;
    large[at] = std::floor(1e9 * (0.05 + 0.95 * ((i * 7919) % kRows) / kRows));
  }
  struct Model {
    const char* name;
    int form;
    std::vector<double> small_b, large_b;
  };
  const Model models[] = {
      {"NB2", kCountNegativeBinomial, {0.0, 3.0, 0.5, 2.0}, {0.0, 20.0, 0.3, 2.0}},
      {"inverse Gaussian", kCountInverseGaussian, {0.0, 3.0, 0.5, 2.0}, {0.0, 20.0, 0.3, 40.0}},
      {"Polya-Aeppli", kCountPolyaAeppli, {0.0, 2.5, 0.5, 0.0}, {0.0, 15.0, 0.3, 2.0}},
  };
  const CountCriterionSettingsRecord settings;
  for (const Model& m : models) {
    SCOPED_TRACE(m.name);
    auto seconds = [&](const std::vector<double>& y, const std::vector<double>& b) {
      const CountSampleRecord s = Sample(y, x);
      CountCriterionData data{.sample = s, .settings = settings, .form = m.form};
      std::vector<double> g(4), H(PackedIndex(3, 3) + 1);
      double best = 1e300;
      for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        CriterionOutput out{.g = Vec1<double>(g.data(), 3), .H = Vec1<double>(H)};
        const CriterionRequest request{.curvature = true};
        if (m.form == kCountInverseGaussian)
          EvaluatePoissonInvGaussLikelihood(request, Vec1<const double>(b), out, data);
        else if (m.form == kCountPolyaAeppli)
          EvaluateCountPFormLikelihood(request, Vec1<const double>(b), out, data);
        else
          EvaluateCountModelLikelihood(request, Vec1<const double>(b), out, data);
        EXPECT_EQ(out.err, 0);
        EXPECT_TRUE(std::isfinite(out.F));
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      }
      return best;
    };
    const double t_small = seconds(small, m.small_b), t_large = seconds(large, m.large_b);
    EXPECT_LT(t_large, 6.0 * t_small + 1e-3) << t_small << " s below 100, " << t_large << " s";
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
