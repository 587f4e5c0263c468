// The Poisson-inverse Gaussian criterion (see poisson_inverse_gaussian.h).
#include "fsrc/count/poisson_inverse_gaussian.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/special_functions.h"

namespace tbk {

namespace {

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

}  // namespace

PoissonInvGaussTerm PoissonInvGaussLogProbability(int y, double lambda, double tau) {
  PoissonInvGaussTerm o;
  const double S = 1.0 + 2.0 * tau;
  const double s = std::sqrt(S);
  // The base term -lambda (s - 1) / tau: u = (s - 1) / tau, du/dtau = 1/(s tau) - (s-1)/tau^2.
  const double u = (s - 1.0) / tau;
  const double du = 1.0 / (s * tau) - (s - 1.0) / (tau * tau);
  const double ddu = -(tau / s + s) / (S * tau * tau) - 1.0 / (s * tau * tau) +
                     2.0 * (s - 1.0) / (tau * tau * tau);
  o.logp = -lambda * u;
  o.dl = -u;
  o.dt = -lambda * du;
  o.dlt = -du;
  o.dtt = -lambda * ddu;
  if (y <= 0) return o;
  const double lnS = std::log(S);
  const double a = std::log(tau) - std::log(2.0) - std::log(lambda);
  std::vector<double> e(Z(y));
  double top = -1e300;
  for (int j = 0; j < y; ++j) {
    e[Z(j)] = j * a - LogGamma(j + 1.0) - LogGamma(static_cast<double>(y - j)) +
              LogGamma(static_cast<double>(y + j)) - (y + j) * lnS / 2.0;
    top = std::max(top, e[Z(j)]);
  }
  double T = 0.0, T1 = 0.0, T2 = 0.0, T11 = 0.0, T12 = 0.0, T22 = 0.0;
  for (int j = 0; j < y; ++j) {
    const double t = std::exp(e[Z(j)] - top);
    const double l1 = -j / lambda;            // d ln t_j / d lambda
    const double l2 = j / tau - (y + j) / S;  // d ln t_j / d tau
    T += t;
    T1 += l1 * t;
    T2 += l2 * t;
    T11 += j * (j + 1.0) / (lambda * lambda) * t;
    T12 += l1 * l2 * t;
    T22 += (l2 * l2 - j / (tau * tau) + 2.0 * (y + j) / (S * S)) * t;
  }
  const double r1 = T1 / T, r2 = T2 / T;
  o.logp += y * std::log(lambda) + std::log(T) + top - LogGamma(y + 1.0);
  o.dl += y / lambda + r1;
  o.dt += r2;
  o.dll = T11 / T - y / (lambda * lambda) - r1 * r1;
  o.dlt += T12 / T - r1 * r2;
  o.dtt += T22 / T - r2 * r2;
  return o;
}

void EvaluatePoissonInvGaussLikelihood(const CriterionRequest& request, Vec1<const double> b,
                                       CriterionOutput& out, CountCriterionData& data) {
  const int n = b.size();
  double& F = out.F;
  int& err = out.err;
  double* g = out.g.base();
  double* H = out.H.base();
  const CountSampleRecord& s = data.sample;
  std::vector<double>& outer = data.outer_products;
  const int K = s.K;
  F = 0.0;
  err = 0;
  for (int k = 1; k <= n; ++k) g[k] = 0.0;
  const bool hessian = request.curvature;
  if (hessian) {
    for (int p = 1; p <= PackedIndex(n, n); ++p) H[p] = 0.0;
    outer.assign(Z(PackedIndex(n, n) + 1), 0.0);
  }
  if (!s.active || n != K + 1) {
    err = 137;
    return;
  }
  const double tau = b[K + 1];
  if (tau <= 0.0) {
    err = 141;
    return;
  }
  CountObservationTermsRecord* sink = data.terms;
  if (sink != nullptr) {
    sink->logl.assign(Z(s.N), 0.0);
    sink->score.assign(Z(s.N) * Z(n), 0.0);
  }
  // extra: the outer products, packed as H.
  CriterionBlockSums total(n, hessian, hessian ? PackedIndex(n, n) : 0);
  err = SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& ts) {
    std::vector<double> gi(Z(n + 1), 0.0);
    for (int i = first; i < last; ++i) {
      const double* x = s.X(i);
      const double y = s.y[Z(i)], w = s.w[Z(i)];
      double xb = 0.0;
      for (int k = 1; k <= K; ++k) xb += b[k] * x[k - 1];
      const double lambda = std::exp(std::clamp(xb + s.logExposure[Z(i)], -50.0, 50.0));
      const PoissonInvGaussTerm t =
          PoissonInvGaussLogProbability(static_cast<int>(std::lround(y)), lambda, tau);
      // Gradient of ln L: d/db = lambda dl x; d/dtau = dt.
      for (int k = 1; k <= K; ++k) gi[Z(k)] = lambda * t.dl * x[k - 1];
      gi[Z(K + 1)] = t.dt;
      ts.F -= w * t.logp;
      for (int k = 1; k <= n; ++k) ts.g[Z(k)] -= w * gi[Z(k)];
      if (sink != nullptr) {
        sink->logl[Z(i)] = t.logp;
        for (int k = 1; k <= n; ++k) sink->score[Z(i) * Z(n) + Z(k - 1)] = gi[Z(k)];
      }
      if (!hessian) continue;
      const double hbb = lambda * lambda * t.dll + lambda * t.dl;
      for (int a = 1; a <= K; ++a)
        for (int m = 1; m <= a; ++m) ts.H[Z(PackedIndex(a, m))] -= w * hbb * x[a - 1] * x[m - 1];
      for (int m = 1; m <= K; ++m) ts.H[Z(PackedIndex(K + 1, m))] -= w * lambda * t.dlt * x[m - 1];
      ts.H[Z(PackedIndex(K + 1, K + 1))] -= w * t.dtt;
      for (int a = 1; a <= n; ++a)
        for (int m = 1; m <= a; ++m) ts.extra[Z(PackedIndex(a, m))] += w * gi[Z(a)] * gi[Z(m)];
    }
    return 0;
  });
  CopyCountCriterionSums(total, out);
  if (hessian) outer = total.extra;
}

}  // namespace tbk
