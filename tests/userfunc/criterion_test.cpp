// The code-9 criterion without a dependent variable: the weighted sum of the function, its
// gradient and Hessian forms, the sign of maximising commands and the failures.
#include "fsrc/userfunc/gmm_criterion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "tests/userfunc/user_function_fixture.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::UserFunctionFixture;

// f = a exp(b x) + a^2 over x = 3, 2, 6 (the first three rows), a = 1.5, b = -0.4.
class CriterionTest : public UserFunctionFixture {
 protected:
  void SetUp() override {
    UserFunctionFixture::SetUp();
    DataAreaShape.SampleCount = 3;
    ModelVariableList = ModelVariableListRecord{};
    ASSERT_EQ(Compile("A*EXP(B*X)+A^2"), 0);
    settings_.parameter_count = 2;
  }
  // The criterion at (a, b), with curvature when hessian_ is set.
  double F(double& g1, double& g2, int& err, std::vector<double>& H) {
    const double b[] = {0.0, a_, b_};
    double g[3] = {};
    H.assign(17, 0.0);
    CriterionOutput out{.g = Vec1<double>(g, 2), .H = Vec1<double>(H)};
    UserCriterionRun run{settings_, results_};
    EvaluateGmmCriterion({.curvature = hessian_}, Vec1<const double>(b, 2), out, run);
    err = out.err;
    g1 = g[1];
    g2 = g[2];
    return out.F;
  }
  UserCriterionSettingsRecord settings_;
  UserCriterionResultsRecord results_;
  bool hessian_ = false;
  double a_ = 1.5;
  double b_ = -0.4;
  const double xs_[3] = {3, 2, 6};
};

TEST_F(CriterionTest, SumOfTheFunctionWithItsDerivatives) {
  double f = 0.0, ga = 0.0, gb = 0.0, haa = 0.0, hab = 0.0, hbb = 0.0, oaa = 0.0, oab = 0.0,
         obb = 0.0;
  for (double x : xs_) {
    const double e = std::exp(b_ * x);
    f += a_ * e + a_ * a_;
    const double da = e + 2 * a_;
    const double db = a_ * x * e;
    ga += da;
    gb += db;
    haa += 2;
    hab += x * e;
    hbb += a_ * x * x * e;
    oaa += da * da;
    oab += da * db;
    obb += db * db;
  }
  double g1 = 0.0, g2 = 0.0;
  int err = 0;
  std::vector<double> H;
  EXPECT_NEAR(F(g1, g2, err, H), f, 1e-12);
  EXPECT_EQ(err, 0);
  EXPECT_NEAR(g1, ga, 1e-7);
  EXPECT_NEAR(g2, gb, 1e-7);
  // With curvature: the outer products, or the Hessian itself under Newton.
  hessian_ = true;
  const RestoreOnExit method(OptimizerSettings.method, kMethodBfgs);
  F(g1, g2, err, H);
  EXPECT_NEAR(H[1], oaa, 1e-6);
  EXPECT_NEAR(H[2], oab, 1e-6);
  EXPECT_NEAR(H[3], obb, 1e-6);
  OptimizerSettings.method = kMethodNewton;
  F(g1, g2, err, H);
  EXPECT_NEAR(H[1], haa, 1e-4);
  EXPECT_NEAR(H[2], hab, 1e-4);
  EXPECT_NEAR(H[3], hbb, 1e-4);
  // A maximising command minimises the negative.
  settings_.sign = -1.0;
  double n1 = 0.0, n2 = 0.0;
  EXPECT_NEAR(F(n1, n2, err, H), -f, 1e-12);
  EXPECT_NEAR(n1, -ga, 1e-7);
  EXPECT_NEAR(H[1], -haa, 1e-4);
}

TEST_F(CriterionTest, FailsWhereTheFunctionCannotBeComputedOrIsHuge) {
  double g1 = 0.0, g2 = 0.0;
  int err = 0;
  std::vector<double> H;
  a_ = 1e21;  // a^2 = 1e42
  F(g1, g2, err, H);
  EXPECT_EQ(err, 137);
  ASSERT_EQ(Compile("LOG(X-2.5)"), 0);  // not at x = 2
  a_ = 1.0;
  F(g1, g2, err, H);
  EXPECT_EQ(err, 137);
}

// f = a exp(b x) fitted to y (slot 3): half the sum of squares, its gradient, the
// Gauss-Newton matrix and White's middle matrix.
TEST_F(CriterionTest, HalfSumOfSquaresWithGaussNewtonAndWhiteMatrices) {
  ASSERT_EQ(Compile("A*EXP(B*X)"), 0);
  settings_.lhs_variable = 3;
  settings_.white = 1;
  const double ys[3] = {0.5, -0.3, 1};
  double f = 0.0, ga = 0.0, gb = 0.0, h[3] = {}, w[3] = {};
  for (int i = 0; i < 3; ++i) {
    const double x = xs_[i], ex = std::exp(b_ * x), e = ys[i] - a_ * ex;
    const double da = ex, db = a_ * x * ex;
    f += 0.5 * e * e;
    ga -= e * da;
    gb -= e * db;
    const double dd[3] = {da * da, da * db, db * db};
    for (int k = 0; k < 3; ++k) {
      h[k] += dd[k];
      w[k] += e * e * dd[k];
    }
  }
  hessian_ = true;
  double g1 = 0.0, g2 = 0.0;
  int err = 0;
  std::vector<double> H;
  EXPECT_NEAR(F(g1, g2, err, H), f, 1e-12);
  EXPECT_EQ(err, 0);
  EXPECT_NEAR(g1, ga, 1e-7);
  EXPECT_NEAR(g2, gb, 1e-7);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(H[static_cast<std::size_t>(k + 1)], h[k], 1e-6 * (1 + std::fabs(h[k])));
    EXPECT_NEAR(results_.white[static_cast<std::size_t>(k + 1)], w[k],
                1e-6 * (1 + std::fabs(w[k])));
  }
  EXPECT_NEAR(results_.sum_squares, 2 * f, 1e-12);
  EXPECT_EQ(results_.observations, 3);
}

// Instruments ONE and X for y - a exp(b x): F = 0.5 h'(Z'Z)^-1 h with h = Z'e, and the
// gradient D'(Z'Z)^-1 h with D = dh/db.
TEST_F(CriterionTest, InstrumentalVariablesCriterion) {
  ASSERT_EQ(Compile("A*EXP(B*X)"), 0);
  settings_.lhs_variable = 3;
  settings_.instrument_count = 2;
  settings_.instruments = {0, 1, 2};
  results_ = UserCriterionResultsRecord{};
  const double ys[3] = {0.5, -0.3, 1};
  double zz[3] = {}, hv[2] = {}, D[2][2] = {};
  for (int i = 0; i < 3; ++i) {
    const double x = xs_[i], ex = std::exp(b_ * x), e = ys[i] - a_ * ex;
    const double z[2] = {1.0, x}, d[2] = {-ex, -a_ * x * ex};
    zz[0] += 1;
    zz[1] += x;
    zz[2] += x * x;
    for (int l = 0; l < 2; ++l) {
      hv[l] += z[l] * e;
      for (int k = 0; k < 2; ++k) D[l][k] += z[l] * d[k];
    }
  }
  const double det = zz[0] * zz[2] - zz[1] * zz[1];
  const double A[2][2] = {{zz[2] / det, -zz[1] / det}, {-zz[1] / det, zz[0] / det}};
  double Ah[2] = {}, q = 0.0;
  for (int l = 0; l < 2; ++l)
    for (int m = 0; m < 2; ++m) Ah[l] += A[l][m] * hv[m];
  for (int l = 0; l < 2; ++l) q += hv[l] * Ah[l];
  double g1 = 0.0, g2 = 0.0;
  int err = 0;
  std::vector<double> H;
  EXPECT_NEAR(F(g1, g2, err, H), 0.5 * q, 1e-10);
  EXPECT_EQ(err, 0);
  EXPECT_NEAR(g1, D[0][0] * Ah[0] + D[1][0] * Ah[1], 1e-6);
  EXPECT_NEAR(g2, D[0][1] * Ah[0] + D[1][1] * Ah[1], 1e-6);
  // Estimated (GMM) weighting of collinear moments falls back to fixed weighting once.
  settings_.instruments = {0, 1, 1};
  settings_.estimated_weighting = 1;
  results_ = UserCriterionResultsRecord{};
  F(g1, g2, err, H);
  EXPECT_EQ(err, 137);  // Z'Z of ONE, ONE is singular too
  EXPECT_EQ(results_.weighting_singular, 1);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
