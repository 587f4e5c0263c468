// The GARCH log-likelihood of criterion code 28 (see garch_model.h). Over the full parameters
// (b(1..K), gamma when in mean, alpha0, delta(1..P), alpha(1..Q)): the pre-sample residuals
// e0(t) = y(t) - b'x(t) - gamma sigma0 at the equilibrium variance sigma0 give S0, the value
// of every h and e^2 before the sample; then one pass of the recursion with the derivatives of
// h(t) and e(t)^2 by every parameter carried along lag by lag. In the in-mean form e(t) moves
// with h(t), and S0 with the variance parameters through sigma0: both enter the derivatives,
// so that the gradient is that of the likelihood the criterion returns.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "fsrc/descriptive/garch_model.h"
#include "fsrc/estimation/optimizer/free_parameter_criterion.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"

namespace tbk {

namespace {

constexpr double kHalfLogTwoPi = 0.9189385332046727;
constexpr double kLeastStationarity = 0.01;
constexpr int kNonpositiveVariance = 141;

// h and e^2 one lag back, h(t) and e(t)^2 in column 1.
void ShiftLags(std::vector<double>& hl, std::vector<double>& e2, double h, double e) {
  std::copy_backward(hl.begin() + 1, hl.end() - 1, hl.end());
  std::copy_backward(e2.begin() + 1, e2.end() - 1, e2.end());
  hl[1] = h;
  e2[1] = e * e;
}

// The observation's outer product of the scores into H, and its expected information:
// x x'/h over the mean parameters and dh dh' / (2 h^2) over all.
void AccumulateCurvature(const std::vector<double>& score, const std::vector<double>& Dh,
                         const std::vector<double>& xr, double h, int m, int np, double* H,
                         std::vector<double>& information) {
  for (int i = 1; i <= np; ++i)
    for (int j = 1; j <= i; ++j) {
      H[PackedIndex(i, j)] += score[Z(i)] * score[Z(j)];
      double v = 0.5 * Dh[Z(i)] * Dh[Z(j)] / (h * h);
      if (i <= m) v += xr[Z(i)] * xr[Z(j)] / h;
      information[Z(PackedIndex(i, j))] += v;
    }
}

int FullCriterion(GarchSample& s, const double* p, double& F, double* g, double* H) {
  const int n = s.n, K = s.K, P = s.P, Q = s.Q, M = s.M;
  const int m = K + M;  // mean parameters
  const int np = s.P_count();
  const int a0 = m + 1;  // alpha0; delta(i) at a0 + i; alpha(j) at a0 + P + j
  const double gamma = M == 1 ? p[K + 1] : 0.0;
  double sum_delta = 0.0, sum_alpha = 0.0;
  for (int i = 1; i <= P; ++i) sum_delta += p[a0 + i];
  for (int j = 1; j <= Q; ++j) sum_alpha += p[a0 + P + j];
  const double s_delta = 1.0 - sum_delta;
  if (s_delta < kLeastStationarity) return kNonpositiveVariance;
  double sv = 1.0 - sum_delta - sum_alpha;
  if (sv <= 0.0) sv = s_delta;
  const double sigma0 = p[a0] / sv;
  auto xv = [&](int t, int i) { return s.x[Z(t) * Z(K) + Z(i - 1)]; };

  // The pre-sample value S0 and its derivatives d(i) by the mean parameters.
  std::vector<double> d(Z(m) + 1, 0.0);
  double S0 = 0.0, c = 0.0;
  for (int t = 0; t < n; ++t) {
    double e0 = s.y[Z(t)] - gamma * sigma0;
    for (int i = 1; i <= K; ++i) e0 -= p[i] * xv(t, i);
    S0 += e0 * e0 / n;
    const double w = -2.0 * e0 / n;
    for (int i = 1; i <= K; ++i) d[Z(i)] += w * xv(t, i);
    if (M == 1) {
      d[Z(K + 1)] += w * sigma0;
      c += w * gamma;
    }
  }
  s.sum_of_squares = n * S0;

  // S0 moves with the variance parameters through sigma0 in the in-mean form.
  std::vector<double> dS0(Z(np) + 1, 0.0);
  for (int i = 1; i <= m; ++i) dS0[Z(i)] = d[Z(i)];
  if (M == 1) {
    const bool full = 1.0 - sum_delta - sum_alpha > 0.0;
    dS0[Z(a0)] = c / sv;
    for (int i = 1; i <= P; ++i) dS0[Z(a0 + i)] = c * p[a0] / (sv * sv);
    for (int j = 1; j <= Q; ++j) dS0[Z(a0 + P + j)] = full ? c * p[a0] / (sv * sv) : 0.0;
  }

  // Lag histories, column j = j observations back: h, e^2 and their derivatives by every
  // parameter (before the sample those of S0).
  const int L = kGarchLagLimit;
  std::vector<double> hl(Z(L) + 1, S0), e2(Z(L) + 1, S0);
  std::vector<double> dh(Z(np + 1) * Z(L + 1), 0.0), de2(Z(np + 1) * Z(L + 1), 0.0);
  auto DH = [&](int i, int j) -> double& { return dh[Z(j) * Z(np + 1) + Z(i)]; };
  auto DE2 = [&](int i, int j) -> double& { return de2[Z(j) * Z(np + 1) + Z(i)]; };
  for (int j = 1; j <= L; ++j)
    for (int i = 1; i <= np; ++i) DH(i, j) = DE2(i, j) = dS0[Z(i)];
  const bool curvature = H != nullptr;
  if (curvature) s.information.assign(Z(np) * Z(np + 1) / 2 + 1, 0.0);
  if (s.keep) {
    s.h.assign(Z(n), 0.0);
    s.logl.assign(Z(n), 0.0);
  }
  std::vector<double> Dh(Z(np) + 1, 0.0), de(Z(np) + 1, 0.0), score(Z(np) + 1, 0.0),
      xr(Z(m) + 1, 0.0);
  double sumF = 0.0;
  for (int t = 0; t < n; ++t) {
    double h = p[a0];
    for (int i = 1; i <= P; ++i) h += p[a0 + i] * hl[Z(i)];
    for (int j = 1; j <= Q; ++j) h += p[a0 + P + j] * e2[Z(j)];
    if (!(h > 0.0)) return kNonpositiveVariance;
    double e = s.y[Z(t)] - gamma * h;
    for (int i = 1; i <= K; ++i) {
      xr[Z(i)] = xv(t, i);
      e -= p[i] * xr[Z(i)];
    }
    if (M == 1) xr[Z(K + 1)] = h;
    if (s.keep) {
      s.h[Z(t)] = h;
      s.logl[Z(t)] = -0.5 * (std::log(h) + e * e / h) - kHalfLogTwoPi;
      ShiftLags(hl, e2, h, e);
      continue;
    }
    sumF += std::log(h) + e * e / h;
    const double u = e * e / h - 1.0;
    for (int i = 1; i <= np; ++i) {
      const int k = i - a0;  // 0 the constant, 1..P the lagged h, P+1..P+Q the lagged e^2
      double v = k < 0 ? 0.0 : k == 0 ? 1.0 : k <= P ? hl[Z(k)] : e2[Z(k - P)];
      for (int j = 1; j <= Q; ++j) v += p[a0 + P + j] * DE2(i, j);
      for (int j = 1; j <= P; ++j) v += p[a0 + j] * DH(i, j);
      Dh[Z(i)] = v;
      // de(t) = -x_i (h itself for gamma) - gamma dh(t).
      de[Z(i)] = -(i <= m ? xr[Z(i)] : 0.0) - gamma * v;
      score[Z(i)] = 0.5 * u * v / h - e * de[Z(i)] / h;
    }
    for (int i = 1; i <= np; ++i) g[i] -= score[Z(i)];
    if (curvature) AccumulateCurvature(score, Dh, xr, h, m, np, H, s.information);
    // The derivative histories move one lag back.
    std::copy_backward(dh.begin() + Z(np + 1), dh.end() - Z(np + 1), dh.end());
    std::copy_backward(de2.begin() + Z(np + 1), de2.end() - Z(np + 1), de2.end());
    for (int i = 1; i <= np; ++i) {
      DH(i, 1) = Dh[Z(i)];
      DE2(i, 1) = 2.0 * e * de[Z(i)];
    }
    ShiftLags(hl, e2, h, e);
  }
  if (s.keep) {
    F = 0.0;
    return 0;
  }
  F = 0.5 * sumF + kHalfLogTwoPi * n;
  if (curvature)
    for (int i = m + 1; i <= np; ++i)
      for (int j = 1; j <= m; ++j) s.information[Z(PackedIndex(i, j))] = 0.0;
  return 0;
}

}  // namespace

void ComputeGarchCriterion(const CriterionRequest& request, Vec1<const double> b,
                           CriterionOutput& out, GarchSample& sample) {
  EvaluateOverFreeParameters(request, sample.Restrictions(), b, out, sample.P_count(),
                             [&](const double* p, double& F, double* g, double* H) {
                               return FullCriterion(sample, p, F, g, H);
                             });
}

}  // namespace tbk
