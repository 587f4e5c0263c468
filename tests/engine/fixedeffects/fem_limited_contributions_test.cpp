// The tobit, truncated-regression, half-normal frontier, selection and selected bivariate
// probit terms of the fixed-effects estimator against central differences of their own ln L,
// at points on both sides of the limits, for production and cost frontiers and for both signs
// of the outcomes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "fsrc/fixedeffects/fem_limited_contributions.h"
#include "tests/support/central_difference_checks.h"

namespace tbk {
namespace TBK_TEST_FILE {

// ln L at (z, p[0..]) and the terms there.
using Contribution =
    std::function<void(double z, const std::vector<double>& p, FemObservationTerms& t)>;

double LogL(const Contribution& f, double z, const std::vector<double>& p) {
  FemObservationTerms t;
  f(z, p, t);
  return std::log(t.L);
}

void ExpectDerivatives(const std::string& tag, const Contribution& f, double z,
                       const std::vector<double>& p) {
  constexpr double h = 1e-5, tol = 2e-6;
  FemObservationTerms t;
  f(z, p, t);
  ASSERT_TRUE(t.usable) << tag;
  // ln L over (z, p): its differences, and the differences of those differences.
  const std::size_t n = p.size();
  std::vector<double> point = {z};
  point.insert(point.end(), p.begin(), p.end());
  const auto differences = [&](const std::vector<double>& at) {
    return testing::DifferenceGradient(
        [&](const std::vector<double>& q) {
          return LogL(f, q[0], std::vector<double>(q.begin() + 1, q.end()));
        },
        at, 0, testing::FixedStep(h));
  };
  const std::vector<double> first = differences(point);
  const auto second = testing::DifferenceJacobian(
      [&](const std::vector<double>& at, double* out) {
        const std::vector<double> d = differences(at);
        std::copy(d.begin(), d.end(), out);
        return d.size() == n + 1;
      },
      point, 0, static_cast<int>(n + 1), testing::FixedStep(h));
  ASSERT_EQ(first.size(), n + 1) << tag;
  ASSERT_EQ(second.size(), n + 1) << tag;
  EXPECT_NEAR(t.d1, first[0], tol) << tag;
  EXPECT_NEAR(t.d2, second[0][0], 1e-4) << tag;
  for (std::size_t m = 0; m < n; ++m) {
    EXPECT_NEAR(t.score[m], first[m + 1], tol) << tag << " s" << m;
    EXPECT_NEAR(t.cross[m], second[0][m + 1], 1e-4) << tag << " c" << m;
    for (std::size_t k = 0; k < n; ++k)
      EXPECT_NEAR(t.hessian[m * n + k], second[k + 1][m + 1], 1e-4) << tag << " h" << m << k;
  }
}

TEST(FemLimitedContributions, MatchCentralDifferences) {
  struct Case {
    double y, c, z, theta;
  };
  // Censored (y at or below its limit) and uncensored tobit rows, truncated rows near and far
  // from the limit.
  for (const Case& k : {Case{0.0, 0.0, 0.4, 1.3}, Case{-2.0, -1.5, -0.7, 0.8},
                        Case{2.5, 0.0, 1.1, 0.9}, Case{0.3, 0.0, -0.6, 2.0}}) {
    const std::string tag = "tobit y=" + std::to_string(k.y) + " c=" + std::to_string(k.c);
    ExpectDerivatives(tag,
                      [&](double z, const std::vector<double>& p, FemObservationTerms& t) {
                        TobitContribution(p[0], k.y, k.c, z, t);
                      },
                      k.z, {k.theta});
    if (k.y > k.c + 0.1)
      ExpectDerivatives("truncated " + tag,
                        [&](double z, const std::vector<double>& p, FemObservationTerms& t) {
                          TruncatedContribution(p[0], k.y, k.c, z, t);
                        },
                        k.z, {k.theta});
  }
  for (double s : {1.0, -1.0})
    for (const Case& k : {Case{1.2, 0.0, 0.5, 1.4}, Case{-0.4, 0.0, 0.3, 0.7}}) {
      const double lambda = 1.6;
      ExpectDerivatives("frontier s=" + std::to_string(s) + " y=" + std::to_string(k.y),
                        [&](double z, const std::vector<double>& p, FemObservationTerms& t) {
                          HalfNormalFrontierContribution(p[0], p[1], s, k.y, z, t);
                        },
                        k.z, {k.theta, lambda});
      ExpectDerivatives("exponential frontier s=" + std::to_string(s) + " y=" + std::to_string(k.y),
                        [&](double z, const std::vector<double>& p, FemObservationTerms& t) {
                          ExponentialFrontierContribution(p[0], p[1], s, k.y, z, t);
                        },
                        k.z, {k.theta, 0.8});
    }
}

// The truncated-normal frontier: production and cost, means of u either side of zero, two
// mean variables (the ancillary parameters theta, lambda, delta_1, delta_2).
TEST(FemLimitedContributions, TruncatedNormalFrontierMatchesCentralDifferences) {
  const double w[] = {1.0, 0.7};
  for (double s : {1.0, -1.0})
    for (double y : {1.2, -0.4})
      for (const std::vector<double>& p :
           {std::vector<double>{1.4, 1.6, 0.3, -0.5}, std::vector<double>{0.7, 0.6, -0.2, 0.9}})
        ExpectDerivatives(
            "truncated-normal frontier s=" + std::to_string(s) + " y=" + std::to_string(y) +
                " lambda=" + std::to_string(p[1]),
            [&](double z, const std::vector<double>& q, FemObservationTerms& t) {
              const double mu = q[2] * w[0] + q[3] * w[1];
              TruncatedNormalFrontierContribution(q[0], q[1], s, mu, w, 2, y, z, t);
            },
            0.5, p);
  // The effects in the mean of u: the effect's terms by differences in a shift of mu.
  for (double s : {1.0, -1.0}) {
    const std::vector<double> p{1.4, 1.6, 0.3, -0.5};
    const auto terms = [&](double shift, FemObservationTerms& t) {
      TruncatedNormalFrontierContribution(p[0], p[1], s, p[2] + p[3] * w[1] + shift, w, 2, 0.8, 0.5,
                                          t, true);
    };
    FemObservationTerms t;
    terms(0.0, t);
    ASSERT_TRUE(t.effect_apart);
    // In the shift: ln L, e1, d1 and the scores.
    const auto rows = testing::DifferenceJacobian(
        [&](const std::vector<double>& shift, double* out) {
          FemObservationTerms at;
          terms(shift[0], at);
          out[0] = std::log(at.L);
          out[1] = at.e1;
          out[2] = at.d1;
          for (std::size_t q = 0; q < p.size(); ++q) out[3 + q] = at.score[q];
          return true;
        },
        {0.0}, 0, static_cast<int>(3 + p.size()), testing::FixedStep(1e-5));
    ASSERT_EQ(rows.size(), 3 + p.size());
    EXPECT_NEAR(t.e1, rows[0][0], 2e-6) << s;
    EXPECT_NEAR(t.e2, rows[1][0], 1e-5) << s;
    EXPECT_NEAR(t.ez, rows[2][0], 1e-5) << s;
    for (std::size_t q = 0; q < p.size(); ++q)
      EXPECT_NEAR(t.cross_a[q], rows[3 + q][0], 1e-5) << s << q;
  }
}

// The variance-list frontier: z, the coefficients of ln sigma_u^2 and ln sigma_v^2 as the usual
// terms, and the effect's own terms (it enters ln sigma_u^2) against central differences in eta.
TEST(FemLimitedContributions, VarianceListFrontierMatchesCentralDifferences) {
  const double h[] = {0.6, -1.2};
  for (double s : {1.0, -1.0})
    for (double y : {1.1, -0.5})
      for (double a : {-1.0, 0.4}) {
        const std::string tag = "variance-list frontier s=" + std::to_string(s) +
                                " y=" + std::to_string(y) + " a=" + std::to_string(a);
        const auto f = [&](double eff, double z, const std::vector<double>& q,
                           FemObservationTerms& t) {
          VarianceListFrontierContribution(q[2], s, eff + q[0] * h[0] + q[1] * h[1], h, 2, y, z, t);
        };
        const std::vector<double> p{0.3, -0.2, -1.5};
        ExpectDerivatives(
            tag,
            [&](double z, const std::vector<double>& q, FemObservationTerms& t) { f(a, z, q, t); },
            0.2, p);
        // The effect: e1, e2, ez and cross_a by differences in a.
        FemObservationTerms t;
        f(a, 0.2, p, t);
        ASSERT_TRUE(t.effect_apart) << tag;
        // In a: ln L, e1, d1 and the scores.
        const auto rows = testing::DifferenceJacobian(
            [&](const std::vector<double>& eff, double* out) {
              FemObservationTerms u;
              f(eff[0], 0.2, p, u);
              out[0] = std::log(u.L);
              out[1] = u.e1;
              out[2] = u.d1;
              for (std::size_t q = 0; q < p.size(); ++q) out[3 + q] = u.score[q];
              return true;
            },
            {a}, 0, static_cast<int>(3 + p.size()), testing::FixedStep(1e-5));
        ASSERT_EQ(rows.size(), 3 + p.size()) << tag;
        EXPECT_NEAR(t.e1, rows[0][0], 2e-6) << tag;
        EXPECT_NEAR(t.e2, rows[1][0], 1e-5) << tag;
        EXPECT_NEAR(t.ez, rows[2][0], 1e-5) << tag;
        for (std::size_t q = 0; q < p.size(); ++q)
          EXPECT_NEAR(t.cross_a[q], rows[3 + q][0], 1e-5) << tag << q;
      }
}

// The truncated-normal frontier's density integrates to one over y for both signs and means of
// u on either side of zero (a normalising Phi(-S mu) in place of Phi(S mu) would not).
TEST(FemLimitedContributions, TruncatedNormalFrontierIsADensity) {
  for (double s : {1.0, -1.0})
    for (double mu : {-1.0, 0.5, 2.0}) {
      const double theta = 1.3, lambda = 0.8, z = 0.2, h = 1e-3;
      double total = 0.0;
      for (double y = -30.0; y <= 30.0; y += h) {
        FemObservationTerms t;
        TruncatedNormalFrontierContribution(theta, lambda, s, mu, &mu, 1, y, z, t);
        total += t.L * h;
      }
      EXPECT_NEAR(total, 1.0, 1e-6) << "s=" << s << " mu=" << mu;
    }
}

// The selection outcome (selected and unselected signs) and the selected bivariate probit (the
// four outcome pairs, positive and negative correlations).
TEST(FemLimitedContributions, TwoStepTermsMatchCentralDifferences) {
  struct Case {
    double y, h, q, z;
  };
  for (const Case& k :
       {Case{1.3, 0.4, 1.0, 0.2}, Case{-0.6, -1.1, 1.0, 0.5}, Case{0.8, 0.7, -1.0, -0.3}})
    for (double r : {0.0, 0.9, -1.4})
      ExpectDerivatives("selection y=" + std::to_string(k.y) + " r=" + std::to_string(r),
                        [&](double z, const std::vector<double>& p, FemObservationTerms& t) {
                          SelectionContribution(p[0], p[1], k.y, k.h, k.q, z, t);
                        },
                        k.z, {1.2, r});
  for (double y : {0.0, 1.0})
    for (double q2 : {1.0, -1.0})
      for (double c : {0.0, 1.1, -0.7})
        ExpectDerivatives("bivariate y=" + std::to_string(y) + " q2=" + std::to_string(q2) +
                              " c=" + std::to_string(c),
                          [&](double z, const std::vector<double>& p, FemObservationTerms& t) {
                            BivariateProbitContribution(p[0], y, 0.35, q2, z, t);
                          },
                          0.6 * (y - 0.3), {c});
}

// The limits: a tobit row exactly at its limit is censored, one 2e-5 away is not; a truncated
// row at its limit is unusable; the frontier with lambda = 0 is the normal regression.
TEST(FemLimitedContributions, LimitsAndSpecialCases) {
  FemObservationTerms t;
  TobitContribution(1.0, 0.0, 0.0, 0.3, t);
  EXPECT_NEAR(t.L, 0.5 * std::erfc(0.3 / std::sqrt(2.0)), 1e-12);
  TobitContribution(1.0, 2e-5, 0.0, 0.3, t);
  EXPECT_DOUBLE_EQ(t.d2, -1.0);
  TruncatedContribution(1.0, 1e-6, 0.0, 0.3, t);
  EXPECT_FALSE(t.usable);
  HalfNormalFrontierContribution(1.5, 0.0, 1.0, 0.8, 0.2, t);
  const double e = 1.5 * 0.8 - 0.2;
  EXPECT_NEAR(t.L, 1.5 * std::exp(-0.5 * e * e) / std::sqrt(2 * M_PI), 1e-12);
  EXPECT_NEAR(t.d1, e, 1e-12);
  // Without correlation the selection term separates: theta phi(e) Phi(q h), d1 = e; the
  // bivariate probit is the product of two probits, d1 the probit's.
  SelectionContribution(1.5, 0.0, 0.8, 0.4, -1.0, 0.2, t);
  EXPECT_NEAR(
      t.L,
      1.5 * std::exp(-0.5 * e * e) / std::sqrt(2 * M_PI) * 0.5 * std::erfc(0.4 / std::sqrt(2.0)),
      1e-12);
  EXPECT_NEAR(t.d1, e, 1e-12);
  BivariateProbitContribution(0.0, 1.0, -0.5, -1.0, 0.3, t);
  const double P1 = 0.5 * std::erfc(-0.3 / std::sqrt(2.0)),
               P2 = 0.5 * std::erfc(-0.5 / std::sqrt(2.0));
  EXPECT_NEAR(t.L, P1 * P2, 1e-7);  // the bivariate normal routine carries seven digits
  EXPECT_NEAR(t.d1, std::exp(-0.045) / std::sqrt(2 * M_PI) / P1, 1e-7);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
