// TSCS's two estimators on generated balanced panels, against a plain loop of the pair sums
// that walks every pair of groups over every period: the two-step S2 estimates (N = 100,
// T = 2,000, K = 20; three stages, each one sweep over the pairs whose sums serve both its GLS
// and its residual pass) and the panel-corrected covariance (N = 5,000, T = 20, K = 10). Each
// prints its time, the loop's, the ratio (target at most 0.5) and the largest difference of
// the results.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "fsrc/linear/groupwise_panel_regression.h"

namespace {

using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;

struct Panel {
  int N, T, K;
  std::vector<double> y, x;  // by group: y[i*T+t], x[(i*T+t)*K + k]
};

Panel Generate(int N, int T, int K) {
  Panel p{N, T, K, {}, {}};
  std::mt19937_64 rng(138);
  std::normal_distribution<double> z;
  p.y.resize(static_cast<std::size_t>(N) * T);
  p.x.resize(static_cast<std::size_t>(N) * T * K);
  std::vector<double> common(static_cast<std::size_t>(T));
  for (double& c : common) c = z(rng);
  for (int i = 0; i < N; ++i) {
    const double scale = 0.5 + (i % 5) * 0.3;
    for (int t = 0; t < T; ++t) {
      const std::size_t o = static_cast<std::size_t>(i) * T + t;
      double v = 1.0;
      for (int k = 0; k < K; ++k) {
        const double xv = k == 0 ? 1.0 : z(rng);
        p.x[o * K + k] = xv;
        v += 0.1 * (k + 1) * xv;
      }
      p.y[o] = v + scale * (z(rng) + 0.5 * common[static_cast<std::size_t>(t)]);
    }
  }
  return p;
}

double Ms(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

// The pair sums of groups i >= j: C_ij = sum_t x_it x_jt', a_ij = sum x_it y_jt,
// d_ij = sum x_jt y_it, h_ij = sum y_it y_jt.
struct PairSums {
  Matrix C;
  Vector a, d;
  double h = 0.0;
};

void SumPair(const Panel& p, int i, int j, PairSums& s) {
  const int K = p.K, T = p.T;
  s.C.setZero(K, K);
  s.a.setZero(K);
  s.d.setZero(K);
  s.h = 0.0;
  for (int t = 0; t < T; ++t) {
    const double* xi = &p.x[(static_cast<std::size_t>(i) * T + t) * K];
    const double* xj = &p.x[(static_cast<std::size_t>(j) * T + t) * K];
    const double yi = p.y[static_cast<std::size_t>(i) * T + t];
    const double yj = p.y[static_cast<std::size_t>(j) * T + t];
    for (int k = 0; k < K; ++k) {
      for (int l = 0; l < K; ++l) s.C(k, l) += xi[k] * xj[l];
      s.a(k) += xi[k] * yj;
      s.d(k) += xj[k] * yi;
    }
    s.h += yi * yj;
  }
}

// One stage: a sweep over the pairs forming X'WX and X'Wy with W = Sigma^-1, then b and the
// residual covariance from the same sums (kept per pair).
Vector LoopStage(const Panel& p, const Matrix& W, Matrix& S) {
  const int N = p.N, K = p.K;
  Matrix XWX = Matrix::Zero(K, K);
  Vector XWy = Vector::Zero(K);
  std::vector<PairSums> sums(static_cast<std::size_t>(N) * (N + 1) / 2);
  std::size_t m = 0;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j <= i; ++j, ++m) {
      PairSums& s = sums[m];
      SumPair(p, i, j, s);
      if (i == j) {
        XWX += W(i, i) * s.C;
        XWy += W(i, i) * s.a;
      } else {
        XWX += W(i, j) * (s.C + s.C.transpose());
        XWy += W(i, j) * (s.a + s.d);
      }
    }
  const Vector b = XWX.ldlt().solve(XWy);
  S.setZero(N, N);
  m = 0;
  for (int i = 0; i < N; ++i)
    for (int j = 0; j <= i; ++j, ++m) {
      const PairSums& s = sums[m];
      S(i, j) = S(j, i) = (s.h - b.dot(s.a) - b.dot(s.d) + b.dot(s.C * b)) / p.T;
    }
  return b;
}

void BM_TscsTwoStepCorrelated(benchmark::State& state) {
  const Panel p = Generate(100, 2000, 20);
  double ours = 1e300, loop = 1e300, diff = 0.0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    const std::vector<double> b = tbk::FitTwoStepCorrelatedGls(p.y, p.x, p.N, p.T, p.K);
    ours = std::min(ours, Ms(start));
    start = std::chrono::steady_clock::now();
    Matrix S;
    LoopStage(p, Matrix::Identity(p.N, p.N), S);
    Matrix W = Matrix::Zero(p.N, p.N);
    for (int i = 0; i < p.N; ++i) W(i, i) = 1.0 / S(i, i);
    LoopStage(p, W, S);
    const Vector bl = LoopStage(p, S.inverse(), S);
    loop = std::min(loop, Ms(start));
    for (int k = 0; k < p.K; ++k)
      diff = std::max(diff, std::fabs(b[static_cast<std::size_t>(k)] - bl(k)) /
                                std::max(1.0, std::fabs(bl(k))));
  }
  std::printf(
      "TSCS two-step S2 (N=100, T=2000, K=20): %.1f ms, pair loop %.1f ms: ratio %.3f "
      "(target at most 0.5); largest relative difference of b %.2e\n",
      ours, loop, ours / loop, diff);
}
BENCHMARK(BM_TscsTwoStepCorrelated)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TscsPanelCorrected(benchmark::State& state) {
  const Panel p = Generate(5000, 20, 10);
  const int N = p.N, T = p.T, K = p.K;
  double ours = 1e300, loop = 1e300, diff = 0.0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::vector<double> b, V;
    tbk::FitPanelCorrectedLeastSquares(p.y, p.x, N, T, K, b, V);
    ours = std::min(ours, Ms(start));
    start = std::chrono::steady_clock::now();
    // OLS, then for every pair s_ij = (1/T) sum_t e_it e_jt and C_ij = sum_t x_it x_jt'.
    Matrix XX = Matrix::Zero(K, K);
    Vector Xy = Vector::Zero(K);
    for (std::size_t o = 0; o < p.y.size(); ++o) {
      const Eigen::Map<const Vector> xo(&p.x[o * K], K);
      XX += xo * xo.transpose();
      Xy += p.y[o] * xo;
    }
    const Matrix XXi = XX.inverse();
    const Vector bl = XXi * Xy;
    std::vector<double> e(p.y.size());
    for (std::size_t o = 0; o < p.y.size(); ++o)
      e[o] = p.y[o] - Eigen::Map<const Vector>(&p.x[o * K], K).dot(bl);
    Matrix M = Matrix::Zero(K, K), C(K, K);
    for (int i = 0; i < N; ++i)
      for (int j = 0; j <= i; ++j) {
        double sij = 0.0;
        C.setZero();
        for (int t = 0; t < T; ++t) {
          const std::size_t oi = static_cast<std::size_t>(i) * T + t;
          const std::size_t oj = static_cast<std::size_t>(j) * T + t;
          sij += e[oi] * e[oj];
          for (int k = 0; k < K; ++k)
            for (int l = 0; l < K; ++l) C(k, l) += p.x[oi * K + k] * p.x[oj * K + l];
        }
        sij /= T;
        M += i == j ? Matrix(sij * C) : Matrix(sij * (C + C.transpose()));
      }
    const Matrix Vl = XXi * M * XXi;
    loop = std::min(loop, Ms(start));
    for (int k = 0; k < K * K; ++k)
      diff = std::max(diff, std::fabs(V[static_cast<std::size_t>(k)] - Vl(k / K, k % K)) /
                                std::max(1e-12, std::fabs(Vl(k / K, k % K))));
  }
  std::printf(
      "TSCS panel-corrected (N=5000, T=20, K=10): %.1f ms, pair loop %.1f ms: ratio "
      "%.3f (target at most 0.5); largest relative difference of V %.2e\n",
      ours, loop, ours / loop, diff);
}
BENCHMARK(BM_TscsPanelCorrected)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
