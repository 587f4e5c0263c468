// The Box-Cox log-likelihood's analytic score and Hessian against central differences, in
// every form, with and without heteroscedasticity weights (the covariance of BOXCOX is the inverse
// of this Hessian).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fsrc/linear/boxcox_regression.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "tests/support/central_difference_checks.h"

namespace tbk {
namespace TBK_TEST_FILE {

BoxCoxSample Sample(int form, bool weighted = false) {
  BoxCoxSample d;
  d.form = form;
  d.KT = form == 1 ? 0 : 2;
  d.KU = form == 1 ? 2 : 1;  // form 1: one untransformed regressor and ONE
  for (int i = 0; i < 25; ++i) {
    const double x1 = 1.0 + 0.37 * i, x2 = 2.0 + std::fmod(1.7 * i, 5.0);
    d.y.push_back(3.0 + 0.8 * x1 + 0.3 * x2 + 0.5 * std::sin(1.3 * i));
    if (form == 1) {
      d.xu.push_back(x1);
      d.xu.push_back(1.0);
    } else {
      d.xt.push_back(x1);
      d.xt.push_back(x2);
      d.xu.push_back(1.0);
    }
    if (weighted) d.w2.push_back(std::pow(1.2 + 0.1 * (i % 7), 2));
    ++d.N;
  }
  return d;
}

std::vector<double> Parameters(const BoxCoxSample& d) {
  std::vector<double> p = {0.0};
  if (d.form == 1) {
    p.insert(p.end(), {0.4, 0.9, 0.3});  // slope, constant, lambda
  } else {
    p.insert(p.end(), {0.6, 0.2, 0.7, 0.45});  // two slopes, constant, lambda
    if (d.form == 4) p.push_back(0.8);         // theta
  }
  p.push_back(0.6);  // s2
  return p;
}

TEST(BoxCoxLikelihood, ScoreAndHessianEqualCentralDifferences) {
  for (int run = 0; run < 8; ++run) {
    const int form = run % 4 + 1;
    const BoxCoxSample d = Sample(form, run >= 4);
    std::vector<double> p = Parameters(d);
    const int P = d.P();
    ASSERT_EQ(static_cast<int>(p.size()), P + 1);
    double ll = 0.0;
    std::vector<double> score, hess;
    ASSERT_TRUE(BoxCoxLogLikelihood(d, p.data(), ll, score, &hess)) << form;
    // Row 0 differences the log-likelihood, row j the score's element j.
    const auto rows = testing::DifferenceJacobian(
        [&d, P](const std::vector<double>& at, double* out) {
          std::vector<double> s;
          if (!BoxCoxLogLikelihood(d, at.data(), out[0], s, nullptr)) return false;
          for (int j = 1; j <= P; ++j) out[j] = s[static_cast<std::size_t>(j)];
          return true;
        },
        p, 1, P + 1, testing::ScaledStep(1e-5));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(P + 1)) << "run " << run;
    for (int k = 1; k <= P; ++k) {
      const std::size_t column = static_cast<std::size_t>(k - 1);
      const double numeric = rows[0][column];
      EXPECT_NEAR(score[static_cast<std::size_t>(k)], numeric, 1e-6 * (1.0 + std::fabs(numeric)))
          << "run " << run << " score " << k;
      for (int j = 1; j <= P; ++j) {
        const double dh = rows[static_cast<std::size_t>(j)][column];
        const double an = hess[static_cast<std::size_t>((j - 1) * P + k)];
        EXPECT_NEAR(an, dh, 1e-5 * (1.0 + std::fabs(dh)))
            << "run " << run << " H(" << j << "," << k << ")";
      }
    }
  }
}

TEST(BoxCoxLikelihood, NonpositiveVarianceFails) {
  const BoxCoxSample d = Sample(3);
  std::vector<double> p = Parameters(d);
  p.back() = 0.0;
  double ll = 0.0;
  std::vector<double> score;
  EXPECT_FALSE(BoxCoxLogLikelihood(d, p.data(), ll, score, nullptr));
}

// The criterion of a sample handed to it: minus the log-likelihood, its score and its Hessian
// packed by rows, in the forms with and without theta; a parameter vector of another size
// than the sample's (137) and a variance that is not positive (141) are refused.
TEST(BoxCoxLikelihood, CriterionIsMinusTheLikelihoodOfTheSampleItIsGiven) {
  for (const int form : {1, 4}) {
    SCOPED_TRACE(form);
    const BoxCoxSample d = Sample(form, form == 4);
    const std::vector<double> p = Parameters(d);
    const int P = d.P();
    double ll = 0.0;
    std::vector<double> score, hess;
    ASSERT_TRUE(BoxCoxLogLikelihood(d, p.data(), ll, score, &hess));
    std::vector<double> g(p.size(), 0.0), H(static_cast<std::size_t>((P + 2) * (P + 2)) + 1, 0.0);
    CriterionOutput out{.g = Vec1<double>(g), .H = Vec1<double>(H)};
    ComputeBoxCoxCriterion({.curvature = true}, Vec1<const double>(p), out, d);
    ASSERT_EQ(out.err, 0);
    EXPECT_EQ(out.F, -ll);
    for (int r = 1; r <= P; ++r) {
      EXPECT_EQ(g[static_cast<std::size_t>(r)], -score[static_cast<std::size_t>(r)]) << r;
      for (int c = 1; c <= r; ++c)
        EXPECT_EQ(H[static_cast<std::size_t>(PackedIndex(r, c))],
                  -hess[static_cast<std::size_t>((r - 1) * P + c)])
            << r << "," << c;
    }
    // Without curvature H is left alone.
    std::vector<double> H0(p.size(), 7.0);
    CriterionOutput plain{.g = Vec1<double>(g), .H = Vec1<double>(H0)};
    ComputeBoxCoxCriterion({}, Vec1<const double>(p), plain, d);
    EXPECT_EQ(plain.err, 0);
    EXPECT_EQ(plain.F, -ll);
    for (std::size_t i = 1; i < H0.size(); ++i) EXPECT_EQ(H0[i], 7.0) << i;
  }
  const BoxCoxSample d = Sample(4);
  std::vector<double> p = Parameters(d), g(p.size() + 1, 0.0), H(p.size() + 1, 0.0);
  CriterionOutput out{.g = Vec1<double>(g.data(), d.P() - 1), .H = Vec1<double>(H)};
  ComputeBoxCoxCriterion({}, Vec1<const double>(p.data(), d.P() - 1), out, d);
  EXPECT_EQ(out.err, 137);
  p.back() = 0.0;
  out = CriterionOutput{.g = Vec1<double>(g.data(), d.P()), .H = Vec1<double>(H)};
  ComputeBoxCoxCriterion({}, Vec1<const double>(p), out, d);
  EXPECT_EQ(out.err, 141);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
