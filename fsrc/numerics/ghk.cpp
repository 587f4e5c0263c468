// GHK simulator, orthant wrapper and panel frontier efficiencies (see ghk.h).
#include "fsrc/numerics/ghk.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fsrc/numerics/gauss_jordan.h"
#include "fsrc/numerics/halton.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/random.h"
#include "fsrc/numerics/views.h"

namespace tbk {
namespace {

// Both sides of a derivative's central difference draw from this seed.
constexpr double kCommonRandomSeed = 1234567.0;
// Up to this dimension the uniforms are Halton points (one base per dimension).
constexpr int kHaltonDimensionLimit = 25;
constexpr double kUnusable = 1000000.0;

// One simulation of P(a < X < b) with the packed Cholesky factor C; z holds n doubles. Up to
// kHaltonDimensionLimit dimensions replication r takes Halton point first + r.
double SimulateOnce(int R, int n, const double* C, const double* a, const double* b, double* z,
                    std::int64_t first = 10) {
  double p = 0.0;
  for (int r = 1; r <= R; ++r) {
    double s = 0.0;
    for (int j = 1; j <= n; ++j) {
      double m = 0.0;
      for (int k = 1; k < j; ++k) m += C[PackedIndex(j, k)] * z[k];
      const double cjj = C[PackedIndex(j, j)];
      const double philo = NormalCdf((a[j] - m) / cjj), phihi = NormalCdf((b[j] - m) / cjj);
      const double d = std::max(phihi - philo, 1e-10);
      s += std::log(d);
      double u = 0.5;
      if (n <= kHaltonDimensionLimit) {
        int status;
        HaltonValue(static_cast<std::int64_t>(r) + first, HaltonPrimeTable[j], u, status);
      } else {
        DrawRandom(u, 1);
      }
      double pdf;
      int status;
      InverseNormalCdf(philo + u * d, z[j], pdf, status);
    }
    p += std::exp(std::max(s, -35.0)) / R;
  }
  return p;
}

}  // namespace

void MultivariateNormalProbabilityWithGradient(double& prob, int R, int n, double* V,
                                               const double* a, double* b, int grad) {
  const double recordedSeed = RandomGeneratorState.seed;
  // With grad 0 only b(1..n) is touched: callers without a gradient pass n limits.
  if (grad != 0)
    for (int i = 1; i <= n; ++i) b[n + i] = 0.0;
  prob = 0.0;
  if (n <= 0 || R <= 0) return;
  for (int i = 1; i <= n; ++i)
    if (b[i] <= a[i]) return;
  const int packed = n * (n + 1) / 2;
  double* C = V + packed;          // the factor: n^2 positions, packed after factorisation
  double* z = V + packed + n * n;  // the pivots, then the simulated draws
  int status = 0;
  LdlDecomposePacked(V, z, C, n, status);
  if (status != 0) return;
  PackSymmetricMatrix(C, n);
  const double p = SimulateOnce(R, n, C, a, b, z);
  if (grad != 0) {
    for (double side : {-1.0, 1.0}) {
      for (int i = 1; i <= n; ++i) {
        const double keep = b[i], step = std::max(std::fabs(keep) * 1e-4, 1e-6);
        b[i] = keep + side * step;
        SetRandomSeed(kCommonRandomSeed);
        b[n + i] += side * SimulateOnce(R, n, C, a, b, z) / (2.0 * step);
        b[i] = keep;
      }
    }
  }
  prob = p;
  RandomGeneratorState.seed = recordedSeed;
}

void FillGhkHaltonUniforms(int R, int n, std::int64_t first, double* u) {
  for (int r = 1; r <= R; ++r)
    for (int j = 1; j <= n; ++j) {
      double h = 0.5;
      int status = 0;
      HaltonValue(static_cast<std::int64_t>(r) + first, HaltonPrimeTable[j], h, status);
      u[(r - 1) * n + j - 1] = h;
    }
}

double GhkRectangleProbability(int R, int n, double* V, const double* a, const double* b,
                               const double* u) {
  if (n <= 0 || R <= 0) return 0.0;
  for (int i = 1; i <= n; ++i)
    if (b[i] <= a[i]) return 0.0;
  const int packed = n * (n + 1) / 2;
  double* C = V + packed;
  double* z = V + packed + n * n;
  int status = 0;
  LdlDecomposePacked(V, z, C, n, status);
  if (status != 0) return 0.0;
  PackSymmetricMatrix(C, n);
  // The first dimension's interval is the same in every replication.
  const double c11 = C[PackedIndex(1, 1)];
  const double lo1 = NormalCdf(a[1] / c11);
  const double d1 = std::max(NormalCdf(b[1] / c11) - lo1, 1e-10);
  const double smallest = std::exp(-35.0);
  double p = 0.0;
  for (int r = 1; r <= R; ++r) {
    const double* ur = u + static_cast<std::ptrdiff_t>(r - 1) * n;
    double product = d1;
    for (int j = 1; j <= n; ++j) {
      double lo = lo1, d = d1;
      if (j > 1) {
        double m = 0.0;
        for (int k = 1; k < j; ++k) m += C[PackedIndex(j, k)] * z[k];
        const double cjj = C[PackedIndex(j, j)];
        lo = NormalCdf((a[j] - m) / cjj);
        d = std::max(NormalCdf((b[j] - m) / cjj) - lo, 1e-10);
        product *= d;
      }
      // The last dimension's draw is never used.
      if (j < n) z[j] = InverseNormalCdfRaw(std::clamp(lo + ur[j - 1] * d, 1e-300, 1.0 - 1e-16));
    }
    p += std::max(product, smallest);
  }
  return p / R;
}

void RectangleProbabilityFromCovariance(const double* x, const double* V, int n, int R,
                                        double& prob, int& status, int mode) {
  status = 0;
  prob = 0.0;
  if (n <= 0) return;
  const int packed = n * (n + 1) / 2;
  std::vector<double> work(packed + n * n + n + 1), lower(n + 1), upper(n + 1);
  const Mat1<const double> full(V, n, n);
  const PackedSym<double> packed_v(work, n);
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= i; ++j) packed_v(i, j) = full(i, j);
    const double v = full(i, i);
    if (v <= 0.0 || 6.0 * std::sqrt(v) <= -x[i]) {
      status = 1;
      return;
    }
    lower[i] = -x[i];
    upper[i] = 6.0 * std::sqrt(v);
  }
  if (mode == 0) {
    MultivariateNormalProbabilityWithGradient(prob, R, n, work.data(), lower.data(), upper.data(),
                                              0);
    return;
  }
  for (int i = 1; i <= n; ++i) upper[i] = -upper[i];
  MultivariateNormalProbabilityWithGradient(prob, R, n, work.data(), upper.data(), lower.data(), 0);
}

void ComputeMultivariateNormalTerm(int t, const double* eps,
                                   const FrontierVarianceComponentsRecord& components, double* out,
                                   int& status) {
  status = 1;
  const int T = std::abs(t);
  if (T == 0) return;
  const auto& sd = components.sd;
  if (t < 0 && T > kMaxFrontierPeriods) return;
  const int K = T + 1;
  // Omega: the variances of (eta, u_1..u_T); persistent first.
  std::vector<double> omega(K + 1);
  for (int c = 1; c <= 4; ++c)
    if (!(sd[c] > 0.0)) return;
  omega[1] = sd[1] * sd[1];
  for (int s = 1; s <= T; ++s) {
    const double v = t < 0 ? sd[4 + s] : sd[3];
    if (!(v > 0.0)) return;
    omega[s + 1] = v * v;
  }
  const double effect = sd[2] * sd[2], noise = sd[4] * sd[4];
  // eps(s) = alpha + v(s) - eta - u(s): A = [-1, -I], Sigma = A Omega A' + Lambda.
  auto A = [](int s, int c) { return (c == 1 || c == s + 1) ? -1.0 : 0.0; };
  std::vector<double> sigma(T * T + 1), work(T + 1);
  const Mat1<double> sig(sigma, T, T);
  for (int s = 1; s <= T; ++s)
    for (int q = 1; q <= T; ++q)
      sig(s, q) = omega[1] + (s == q ? omega[s + 1] + noise : 0.0) + effect;
  double det;
  int singular;
  InvertMatrixGaussJordan(T, sigma.data(), work.data(), det, singular);
  if (singular != 0) return;
  // Gamma = Omega A' Sigma^-1 ((T+1) x T); LambdaStar = Omega - Gamma A Omega; mu = Gamma eps.
  std::vector<double> gamma(K * T + 1), lambda(K * K + 1), mu(K + 1);
  const Mat1<double> gam(gamma, K, T), lam(lambda, K, K);
  for (int c = 1; c <= K; ++c)
    for (int q = 1; q <= T; ++q) {
      double g = 0.0;
      for (int s = 1; s <= T; ++s) g += omega[c] * A(s, c) * sig(s, q);
      gam(c, q) = g;
    }
  for (int c = 1; c <= K; ++c) {
    for (int d = 1; d <= K; ++d) {
      double ga = 0.0;
      for (int s = 1; s <= T; ++s) ga += gam(c, s) * A(s, d);
      lam(c, d) = (c == d ? omega[c] : 0.0) - ga * omega[d];
    }
    double m = 0.0;
    for (int s = 1; s <= T; ++s) m += gam(c, s) * eps[s];
    mu[c] = m;
  }
  std::vector<double> shifted(K + 1);
  for (int i = 1; i <= K; ++i) {
    for (int c = 1; c <= K; ++c) shifted[c] = mu[c] - lam(c, i);
    double p1, p0;
    int s1, s0;
    RectangleProbabilityFromCovariance(shifted.data(), lambda.data(), K,
                                       kFrontierEfficiencyReplications, p1, s1, 0);
    RectangleProbabilityFromCovariance(mu.data(), lambda.data(), K, kFrontierEfficiencyReplications,
                                       p0, s0, 0);
    const double g = lam(i, i) / 2.0 - mu[i];
    if (s1 != 0 || s0 != 0 || p0 <= 1e-10 || std::fabs(g) > 30.0)
      out[i] = kUnusable;
    else
      out[i] = std::exp(g) * p1 / p0;
  }
  status = 0;
}

}  // namespace tbk
