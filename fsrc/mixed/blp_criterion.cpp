// The GMM criterion of BLPL (model code 51; see blp_logit.h).
//
// One evaluation walks the markets on the criterion's worker pool: each market's simulated
// shares and share Jacobian, one Newton step of ln s_hat(xi) = ln s from the expansion point,
// and the market's part of the moments, written by market index and added in market order on
// the calling thread, so the result does not depend on the number of lanes.
#include <algorithm>
#include <cmath>
#include <vector>

#include "fsrc/core/worker_pool.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/mixed/blp_logit.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/packed_symmetric.h"

namespace tbk {
namespace {

// The work arrays of one lane, sized for the largest market and kept between calls.
struct MarketScratch {
  std::vector<double> base, scale_term, e, p, shat, cross, jac, psi;
  void Size(int J, int NRP) {
    const std::size_t j = Z(J);
    if (base.size() >= j && scale_term.size() >= j * Z(std::max(NRP, 1))) return;
    base.assign(j, 0.0);
    scale_term.assign(j * Z(std::max(NRP, 1)), 0.0);
    e.assign(j, 0.0);
    p.assign(j, 0.0);
    shat.assign(j, 0.0);
    cross.assign(j * j, 0.0);
    jac.assign(j * j, 0.0);
    psi.assign(j, 0.0);
  }
};

std::vector<MarketScratch>& LaneScratch(int lanes) {
  static std::vector<MarketScratch> scratch;
  if (static_cast<int>(scratch.size()) < lanes) scratch.resize(Z(lanes));
  return scratch;
}

// Solves A x = b (n x n by rows, overwritten) by elimination with partial pivoting; b becomes
// x. false when a pivot is zero or not finite.
bool SolveInPlace(int n, double* A, double* b) {
  for (int c = 0; c < n; ++c) {
    int pivot = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(A[r * n + c]) > std::fabs(A[pivot * n + c])) pivot = r;
    const double a = A[pivot * n + c];
    if (a == 0.0 || !std::isfinite(a)) return false;
    if (pivot != c) {
      for (int k = 0; k < n; ++k) std::swap(A[c * n + k], A[pivot * n + k]);
      std::swap(b[c], b[pivot]);
    }
    for (int r = c + 1; r < n; ++r) {
      const double f = A[r * n + c] / a;
      if (f == 0.0) continue;
      for (int k = c + 1; k < n; ++k) A[r * n + k] -= f * A[c * n + k];
      b[r] -= f * b[c];
    }
  }
  for (int c = n - 1; c >= 0; --c) {
    double v = b[c];
    for (int k = c + 1; k < n; ++k) v -= A[c * n + k] * b[k];
    b[c] = v / A[c * n + c];
  }
  return true;
}

// The simulated shares s_hat (averaged over the draws) and the draws' average of p p' (lower
// triangle of cross) of market rows [first, first + J).
void SimulateMarketShares(const BlpEstimationState& s, const double* theta, int first, int J,
                          MarketScratch& w) {
  const int K = s.K, NRP = s.NRP, KX = s.KX();
  for (int j = 0; j < J; ++j) {
    const double* x = &s.x[Z(first + j) * Z(KX)];
    double u = s.xi[Z(first + j)];
    for (int k = 0; k < KX; ++k) u += theta[k] * x[k];
    w.base[Z(j)] = u;
    for (int r = 0; r < NRP; ++r) w.scale_term[Z(j * NRP + r)] = theta[KX + r] * x[K + r];
    w.shat[Z(j)] = 0.0;
  }
  std::fill(w.cross.begin(), w.cross.begin() + static_cast<std::ptrdiff_t>(J * J), 0.0);
  // Without random coefficients every draw gives the same shares: one is enough.
  const int draws = NRP == 0 ? 1 : s.R;
  const double inv = 1.0 / draws;
  for (int d = 0; d < draws; ++d) {
    const double* nu = NRP > 0 ? &s.taste[Z(d * NRP)] : nullptr;
    double top = 0.0;  // the outside good's utility
    for (int j = 0; j < J; ++j) {
      double u = w.base[Z(j)];
      for (int r = 0; r < NRP; ++r) u += w.scale_term[Z(j * NRP + r)] * nu[r];
      w.e[Z(j)] = u;
      top = std::max(top, u);
    }
    double den = std::exp(-top);
    for (int j = 0; j < J; ++j) {
      w.e[Z(j)] = std::exp(w.e[Z(j)] - top);
      den += w.e[Z(j)];
    }
    for (int j = 0; j < J; ++j) w.p[Z(j)] = w.e[Z(j)] / den;
    for (int j = 0; j < J; ++j) {
      const double pj = w.p[Z(j)] * inv;
      w.shat[Z(j)] += pj;
      double* row = &w.cross[Z(j * J)];
      for (int k = 0; k <= j; ++k) row[k] += pj * w.p[Z(k)];
    }
  }
}

// One market: the Newton step from xi and the market's moments part (NZ values, already
// divided by T). false when the step cannot be computed.
bool MarketStep(BlpEstimationState& s, const double* theta, int m, bool store, MarketScratch& w,
                double* part) {
  const int first = s.market_first[Z(m)];
  const int J = s.market_first[Z(m + 1)] - first;
  SimulateMarketShares(s, theta, first, J, w);
  // The Jacobian of ln s_hat with respect to xi: (diag(s_hat) - avg pp') with row j / s_hat_j.
  for (int j = 0; j < J; ++j) {
    const double sj = w.shat[Z(j)];
    if (!(sj > 0.0) || !std::isfinite(sj)) return false;
    for (int k = 0; k < J; ++k) {
      const double c = k <= j ? w.cross[Z(j * J + k)] : w.cross[Z(k * J + j)];
      w.jac[Z(j * J + k)] = ((j == k ? sj : 0.0) - c) / sj;
    }
    w.psi[Z(j)] = s.log_share[Z(first + j)] - std::log(sj);
  }
  if (!SolveInPlace(J, w.jac.data(), w.psi.data())) return false;
  const double invT = 1.0 / s.T();
  std::fill(part, part + s.NZ, 0.0);
  for (int j = 0; j < J; ++j) {
    const double xn = s.xi[Z(first + j)] + w.psi[Z(j)];
    if (!std::isfinite(xn)) return false;
    if (store) s.xi_new[Z(first + j)] = xn;
    const double* zr = &s.z[Z(first + j) * Z(s.NZ)];
    for (int i = 0; i < s.NZ; ++i) part[i] += invT * zr[i] * xn;
  }
  return true;
}

}  // namespace

double ComputeVectorDistance(const double* a, const double* b, int n, int mode, double& maxAbs) {
  maxAbs = 0.0;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double d = mode == 0 ? std::fabs(a[i]) : std::fabs(a[i] - b[i]);
    maxAbs = std::max(maxAbs, d);
    sum += d * d;
  }
  return std::sqrt(sum);
}

int EvaluateBlpMoments(BlpEstimationState& s, const double* theta, double& Q, double* gbar,
                       bool store) {
  const int T = s.T(), NZ = s.NZ;
  static std::vector<double> parts;
  static std::vector<char> ok;
  parts.assign(Z(T) * Z(NZ), 0.0);
  ok.assign(Z(T), 1);
  int largest = 0;
  for (int m = 0; m < T; ++m)
    largest = std::max(largest, s.market_first[Z(m + 1)] - s.market_first[Z(m)]);
  const int lanes = std::min(CriterionLaneCount(), T);
  std::vector<MarketScratch>& scratch = LaneScratch(lanes);
  for (int l = 0; l < lanes; ++l) scratch[Z(l)].Size(largest, s.NRP);
  CriterionWorkerPool(lanes).Run([&](int lane) {
    for (int m = lane; m < T; m += lanes)
      ok[Z(m)] = MarketStep(s, theta, m, store, scratch[Z(lane)], &parts[Z(m) * Z(NZ)]) ? 1 : 0;
  });
  std::fill(gbar, gbar + NZ, 0.0);
  for (int m = 0; m < T; ++m) {
    if (ok[Z(m)] == 0) return kCriterionNotComputable;
    for (int i = 0; i < NZ; ++i) gbar[i] += parts[Z(m) * Z(NZ) + Z(i)];
  }
  Q = 0.0;
  for (int i = 0; i < NZ; ++i) {
    double row = 0.0;
    for (int k = 0; k < NZ; ++k) row += s.weight[Z(i * NZ + k)] * gbar[k];
    Q += gbar[i] * row;
  }
  return std::isfinite(Q) ? 0 : kCriterionNotComputable;
}

namespace {

// V = (D'WD)^-1 D'WSWD (D'WD)^-1 / T into H (NP x NP by rows, base pointer); S from xi_new.
bool BlpCovariance(const BlpEstimationState& s, const std::vector<double>& D, double* H) {
  const int NZ = s.NZ, NP = s.NP(), T = s.T();
  std::vector<double> S(Z(NZ * NZ), 0.0);
  for (int i = 0; i < s.N; ++i) {
    const double* zr = &s.z[Z(i) * Z(NZ)];
    const double w = s.xi_new[Z(i)] * s.xi_new[Z(i)] / T;
    for (int a = 0; a < NZ; ++a)
      for (int b = 0; b <= a; ++b) S[Z(a * NZ + b)] += w * zr[a] * zr[b];
  }
  for (int a = 0; a < NZ; ++a)
    for (int b = 0; b < a; ++b) S[Z(b * NZ + a)] = S[Z(a * NZ + b)];
  // WD (NZ x NP), A = D'WD, then C = (WD)' S (WD).
  std::vector<double> WD(Z(NZ * NP), 0.0), A(Z(NP * NP), 0.0), C(Z(NP * NP), 0.0);
  for (int a = 0; a < NZ; ++a)
    for (int k = 0; k < NP; ++k) {
      double v = 0.0;
      for (int b = 0; b < NZ; ++b) v += s.weight[Z(a * NZ + b)] * D[Z(b * NP + k)];
      WD[Z(a * NP + k)] = v;
    }
  std::vector<double> SWD(Z(NZ * NP), 0.0);
  for (int a = 0; a < NZ; ++a)
    for (int k = 0; k < NP; ++k) {
      double v = 0.0;
      for (int b = 0; b < NZ; ++b) v += S[Z(a * NZ + b)] * WD[Z(b * NP + k)];
      SWD[Z(a * NP + k)] = v;
    }
  for (int k = 0; k < NP; ++k)
    for (int l = 0; l < NP; ++l) {
      double a = 0.0, c = 0.0;
      for (int i = 0; i < NZ; ++i) {
        a += D[Z(i * NP + k)] * WD[Z(i * NP + l)];
        c += WD[Z(i * NP + k)] * SWD[Z(i * NP + l)];
      }
      A[Z(k * NP + l)] = a;
      C[Z(k * NP + l)] = c;
    }
  // Fixed parameters keep zero rows and columns: invert over the free ones.
  std::vector<int> free;
  for (int k = 0; k < NP; ++k)
    if (s.fixed[Z(k)] == 0) free.push_back(k);
  const int nf = static_cast<int>(free.size());
  std::fill(H + 1, H + 1 + NP * NP, 0.0);
  if (nf == 0) return true;
  std::vector<double> Af(Z(nf * nf + 1), 0.0), work(Z(nf + 1), 0.0);
  for (int i = 0; i < nf; ++i)
    for (int j = 0; j < nf; ++j) Af[Z(1 + i * nf + j)] = A[Z(free[Z(i)] * NP + free[Z(j)])];
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, nf, Af.data(), work.data(), 2, 0, status);
  if (status != 0) return false;
  for (int i = 0; i < nf; ++i)
    for (int j = 0; j < nf; ++j) {
      double v = 0.0;
      for (int k = 0; k < nf; ++k)
        for (int l = 0; l < nf; ++l)
          v += Af[Z(1 + i * nf + k)] * C[Z(free[Z(k)] * NP + free[Z(l)])] * Af[Z(1 + l * nf + j)];
      H[1 + free[Z(i)] * NP + free[Z(j)]] = v / T;
    }
  return true;
}

}  // namespace

void EvaluateBlpCriterion(const CriterionRequest& request, Vec1<const double> theta,
                          CriterionOutput& out, BlpEstimationState& s) {
  const int NP = s.NP(), NZ = s.NZ;
  std::vector<double> t(theta.base() + 1, theta.base() + 1 + NP);
  std::vector<double> gbar(Z(NZ), 0.0);
  std::vector<double> D(request.curvature ? Z(NZ * NP) : 0, 0.0);
  double Q = 0.0;
  out.err = EvaluateBlpMoments(s, t.data(), Q, gbar.data(), true);
  if (out.err != 0) return;
  out.F = Q;
  for (int k = 1; k <= NP; ++k) out.g[k] = 0.0;
  for (const double sign : {-1.0, 1.0})
    for (int k = 0; k < NP; ++k) {
      if (s.fixed[Z(k)] != 0) continue;
      const double h = std::max(0.0001 * std::fabs(t[Z(k)]), 0.000001);
      const double keep = t[Z(k)];
      t[Z(k)] = keep + sign * h;
      out.err = EvaluateBlpMoments(s, t.data(), Q, gbar.data(), false);
      t[Z(k)] = keep;
      if (out.err != 0) return;
      out.g[k + 1] += sign * Q / (2.0 * h);
      if (request.curvature)
        for (int i = 0; i < NZ; ++i) D[Z(i * NP + k)] += sign * gbar[Z(i)] / (2.0 * h);
    }
  if (!request.curvature) return;
  if (s.covariance_request) {
    if (!BlpCovariance(s, D, out.H.base())) out.err = kCriterionNotComputable;
    return;
  }
  // The search's curvature: the Gauss-Newton matrix 2 D'WD of the quadratic form.
  std::vector<double> WD(Z(NZ * NP), 0.0);
  for (int a = 0; a < NZ; ++a)
    for (int k = 0; k < NP; ++k)
      for (int b = 0; b < NZ; ++b) WD[Z(a * NP + k)] += s.weight[Z(a * NZ + b)] * D[Z(b * NP + k)];
  for (int k = 1; k <= NP; ++k)
    for (int l = 1; l <= k; ++l) {
      double v = 0.0;
      for (int a = 0; a < NZ; ++a) v += D[Z(a * NP + k - 1)] * WD[Z(a * NP + l - 1)];
      if (s.fixed[Z(k - 1)] != 0 || s.fixed[Z(l - 1)] != 0) v = k == l ? 1.0 : 0.0;
      out.H.base()[PackedIndex(k, l)] = 2.0 * v;
    }
}

}  // namespace tbk
