// GHK simulator against exact one-dimensional probabilities and mvtnorm::pmvnorm, its
// repeatability and gradient, the orthant wrapper, the panel frontier efficiencies against a
// direct numerical integration, and the Gauss-Jordan inverse they rest on.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fsrc/numerics/gauss_jordan.h"
#include "fsrc/numerics/ghk.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/random.h"
#include "tests/numerics/distribution_oracle.h"

namespace tbk {
namespace TBK_TEST_FILE {

// The default replication count of the simulation estimators.
constexpr int kDefaultReplications = 100;

// A packed covariance with the simulator's work room behind it.
std::vector<double> WithWorkRoom(const std::vector<double>& packedFromOne, int n) {
  std::vector<double> v(n * (n + 1) / 2 + n * n + n + 1, 0.0);
  for (int i = 1; i <= n * (n + 1) / 2; ++i) v[i] = packedFromOne[i];
  return v;
}

double Ghk(int R, int n, std::vector<double> V, std::vector<double> a, std::vector<double> b,
           int grad = 0, std::vector<double>* derivatives = nullptr) {
  std::vector<double> work = WithWorkRoom(V, n);
  b.resize(2 * n + 1, 0.0);
  double prob = -1;
  MultivariateNormalProbabilityWithGradient(prob, R, n, work.data(), a.data(), b.data(), grad);
  if (derivatives) derivatives->assign(b.begin() + n + 1, b.end());
  return prob;
}

TEST(Ghk, ExactInOneDimensionForAnyReplicationCount) {
  const double exact = NormalCdf(0) - NormalCdf(-5);
  for (int R : {1, 7, 100}) EXPECT_NEAR(Ghk(R, 1, {0, 1}, {0, -5}, {0, 0}), exact, 1e-15) << R;
  // Variance 4: P(-2 < X < 1) = Phi(0.5) - Phi(-1).
  EXPECT_NEAR(Ghk(3, 1, {0, 4}, {0, -2}, {0, 1}), NormalCdf(0.5) - NormalCdf(-1), 1e-15);
}

TEST(Ghk, TrivariateWithinOnePercentOfPmvnorm) {
  const auto& cases = testing::Cases("mvn3");
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    // Correlation matrix packed: (1), (r21, 1), (r31, r32, 1); infinite limits as +-30.
    const std::vector<double> V = {0, 1, c[6], 1, c[7], c[8], 1};
    std::vector<double> a = {0}, b = {0};
    for (int i = 0; i < 3; ++i) {
      a.push_back(std::isinf(c[i]) ? -30.0 : c[i]);
      b.push_back(std::isinf(c[3 + i]) ? 30.0 : c[3 + i]);
    }
    EXPECT_NEAR(Ghk(kDefaultReplications, 3, V, a, b), c[9], 1e-2);
  }
}

TEST(Ghk, RepeatableAndSeededWhereTheEngineGeneratorIsUsed) {
  const std::vector<double> V3 = {0, 1, 0.3, 1, 0.2, 0.1, 1};
  const double p1 = Ghk(50, 3, V3, {0, -1, -2, -3}, {0, 1, 0, 2});
  SetRandomSeed(99);  // Halton points up to 25 dimensions: the engine's seed does not matter
  EXPECT_EQ(Ghk(50, 3, V3, {0, -1, -2, -3}, {0, 1, 0, 2}), p1);

  // 26 dimensions draw from the engine's generator: a fixed seed repeats the value.
  const int n = 26;
  std::vector<double> V(n * (n + 1) / 2 + 1, 0.0), a(n + 1, -1.0), b(n + 1, 2.0);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) V[i * (i - 1) / 2 + j] = i == j ? 1.0 : 0.1;
  SetRandomSeed(4321);
  const double q1 = Ghk(20, n, V, a, b);
  SetRandomSeed(4321);
  EXPECT_EQ(Ghk(20, n, V, a, b), q1);
  SetRandomSeed(1111);
  EXPECT_NE(Ghk(20, n, V, a, b), q1);
  EXPECT_GT(q1, 0.0);
}

TEST(Ghk, EmptyIntervalsAndBadCovariancesGiveZero) {
  std::vector<double> d;
  EXPECT_EQ(Ghk(10, 2, {0, 1, 0, 1}, {0, -1, 0.5}, {0, 1, 0.5}, 1, &d), 0.0);
  for (double x : d) EXPECT_EQ(x, 0.0);
  EXPECT_EQ(Ghk(10, 2, {0, 1, 2, 1}, {0, -1, -1}, {0, 1, 1}), 0.0);  // not positive definite
  EXPECT_EQ(Ghk(0, 2, {0, 1, 0, 1}, {0, -1, -1}, {0, 1, 1}), 0.0);
  EXPECT_EQ(Ghk(10, 0, {0}, {0}, {0}), 0.0);
}

TEST(Ghk, GradientByCommonRandomNumbersKeepsTheSeedWord) {
  SetRandomSeed(555);
  const double seedWord = RandomGeneratorState.seed;
  std::vector<double> d;
  const double p = Ghk(kDefaultReplications, 2, {0, 1, 0, 1}, {0, -8, -8}, {0, 0, 0}, 1, &d);
  EXPECT_NEAR(p, 0.25, 1e-2);
  const double expected = 0.3989422804014327 * 0.5;  // phi(0) Phi(0)
  EXPECT_NEAR(d[0], expected, 1e-2);
  EXPECT_NEAR(d[1], expected, 1e-2);
  EXPECT_EQ(RandomGeneratorState.seed, seedWord);
}

TEST(RectangleProbabilityFromCovariance, OrthantsInBothModes) {
  const double x[3] = {0, 0, 0}, I[5] = {0, 1, 0, 0, 1};
  double prob = -1;
  int status = -1;
  RectangleProbabilityFromCovariance(x, I, 2, kDefaultReplications, prob, status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(prob, 0.25, 1e-2);
  RectangleProbabilityFromCovariance(x, I, 2, kDefaultReplications, prob, status, 1);
  EXPECT_NEAR(prob, 0.25, 1e-2);
  // P(X < x) for x = (1, -0.5) with variances 4 and 1: Phi(0.5) Phi(-0.5).
  const double y[3] = {0, 1, -0.5}, V[5] = {0, 4, 0, 0, 1};
  RectangleProbabilityFromCovariance(y, V, 2, kDefaultReplications, prob, status, 0);
  EXPECT_NEAR(prob, NormalCdf(0.5) * NormalCdf(-0.5), 1e-2);
  const double tooLow[3] = {0, -7, 0}, zeroVar[5] = {0, 0, 0, 0, 1};
  RectangleProbabilityFromCovariance(tooLow, I, 2, 10, prob, status, 0);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(prob, 0.0);
  RectangleProbabilityFromCovariance(x, zeroVar, 2, 10, prob, status, 0);
  EXPECT_EQ(status, 1);
}

class FrontierTerm : public ::testing::Test {
 protected:
  void Set(double s1, double s2, double s3, double s4) {
    auto& sd = components_.sd;
    sd[1] = s1;
    sd[2] = s2;
    sd[3] = s3;
    sd[4] = s4;
  }
  FrontierVarianceComponentsRecord components_;
};

// E[exp(-eta) | eps] and E[exp(-u) | eps] for one period by direct integration over the
// half-normal eta and u: eps = alpha + v - eta - u, alpha + v ~ N(0, s2^2 + s4^2).
void DirectEfficiencies(double s1, double s2, double s3, double s4, double eps, double& eEta,
                        double& eU) {
  const double s = std::sqrt(s2 * s2 + s4 * s4);
  const int steps = 1200;
  const double he = 10 * s1 / steps, hu = 10 * s3 / steps;
  double total = 0, withEta = 0, withU = 0;
  for (int i = 0; i <= steps; ++i) {
    const double eta = i * he, wi = (i == 0 || i == steps) ? 0.5 : 1.0;
    for (int j = 0; j <= steps; ++j) {
      const double u = j * hu, wj = (j == 0 || j == steps) ? 0.5 : 1.0;
      const double z = (eps + eta + u) / s;
      const double w =
          wi * wj * std::exp(-0.5 * (eta * eta / (s1 * s1) + u * u / (s3 * s3) + z * z));
      total += w;
      withEta += w * std::exp(-eta);
      withU += w * std::exp(-u);
    }
  }
  eEta = withEta / total;
  eU = withU / total;
}

TEST_F(FrontierTerm, EfficienciesMatchDirectIntegration) {
  Set(0.4, 0.3, 0.5, 0.2);
  for (double eps : {-0.6, 0.1}) {
    const double e[2] = {0, eps};
    double out[3] = {0, -1, -1};
    int status = -1;
    ComputeMultivariateNormalTerm(1, e, components_, out, status);
    EXPECT_EQ(status, 0);
    double eEta, eU;
    DirectEfficiencies(0.4, 0.3, 0.5, 0.2, eps, eEta, eU);
    EXPECT_NEAR(out[1], eEta, 2e-2 * eEta) << eps;
    EXPECT_NEAR(out[2], eU, 2e-2 * eU) << eps;
  }
}

TEST_F(FrontierTerm, PerPeriodVariancesAndFailures) {
  Set(0.4, 0.3, 0.5, 0.2);
  components_.sd[5] = 0.5;
  components_.sd[6] = 0.5;
  const double e[3] = {0, -0.3, 0.2};
  double common[4], perPeriod[4];
  int status = -1;
  ComputeMultivariateNormalTerm(2, e, components_, common, status);
  EXPECT_EQ(status, 0);
  ComputeMultivariateNormalTerm(-2, e, components_, perPeriod,
                                status);  // the same deviations per period
  EXPECT_EQ(status, 0);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_NEAR(perPeriod[i], common[i], 1e-12);
    EXPECT_GT(common[i], 0.0);
    EXPECT_LT(common[i], 1.0);
  }
  components_.sd[6] = 0.9;
  ComputeMultivariateNormalTerm(-2, e, components_, perPeriod, status);
  EXPECT_NE(perPeriod[3], common[3]);

  double out[3] = {0, 7, 7};
  ComputeMultivariateNormalTerm(0, e, components_, out, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out[1], 7.0);  // nothing written
  Set(0.4, 0.0, 0.5, 0.2);
  ComputeMultivariateNormalTerm(1, e, components_, out, status);
  EXPECT_EQ(status, 1);
  Set(0.4, 0.3, 0.5, 0.2);
  components_.sd[6] = -1;
  ComputeMultivariateNormalTerm(-2, e, components_, out, status);
  EXPECT_EQ(status, 1);
}

TEST(InvertMatrixGaussJordan, InverseAndDeterminant) {
  // A matrix whose pivots force row and column interchanges.
  const int n = 4;
  const double A0[17] = {0,   0.0,  2.0, 1.0, -1.0, 3.0, 0.5, 0.0, 2.0,
                         1.0, -4.0, 2.0, 0.5, 0.2,  1.0, 7.0, 1.5};
  double A[17], W[5];
  std::copy(A0, A0 + 17, A);
  double det = 0;
  int status = -1;
  InvertMatrixGaussJordan(n, A, W, det, status);
  ASSERT_EQ(status, 0);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double s = 0;
      for (int k = 1; k <= n; ++k) s += A0[(i - 1) * n + k] * A[(k - 1) * n + j];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-13) << i << " " << j;
    }
  // Determinant by cofactor-free elimination in long double.
  long double M[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) M[i][j] = A0[i * 4 + j + 1];
  long double d = 1;
  for (int c = 0; c < 4; ++c) {
    int p = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs((double)M[r][c]) > std::fabs((double)M[p][c])) p = r;
    if (p != c) {
      std::swap(M[p], M[c]);
      d = -d;
    }
    d *= M[c][c];
    for (int r = c + 1; r < 4; ++r) {
      const long double f = M[r][c] / M[c][c];
      for (int k = c; k < 4; ++k) M[r][k] -= f * M[c][k];
    }
  }
  EXPECT_NEAR(det, static_cast<double>(d), 1e-12 * std::fabs(static_cast<double>(d)));

  // A zero row: status 1 and det 0.
  double S[10] = {0, 1, 2, 3, 0, 0, 0, 4, 5, 6};
  InvertMatrixGaussJordan(3, S, W, det, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(det, 0.0);

  // A huge determinant keeps its sign and a rescaled magnitude.
  double H[10] = {0, -1e12, 0, 0, 0, 1e12, 0, 0, 0, 1e12};
  InvertMatrixGaussJordan(3, H, W, det, status);
  EXPECT_EQ(status, 0);
  EXPECT_LT(det, 0.0);
  EXPECT_NEAR(H[1], -1e-12, 1e-27);
  EXPECT_NEAR(H[9], 1e-12, 1e-27);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
