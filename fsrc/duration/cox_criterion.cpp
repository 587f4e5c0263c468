// The Cox partial likelihood criterion (see cox_criterion.h).
#include "fsrc/duration/cox_criterion.h"
#include "fsrc/duration/survival_common.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/numerics/matrix_kernels.h"

namespace tbk {

namespace {

constexpr double kIndexBound = 600.0;

// The sums over one risk set: S0 = sum w exp(eta), S1 = sum w exp(eta) x, S2 its second
// moment (packed).
struct RiskSums {
  double S0 = 0.0;
  std::vector<double> S1, S2;
  void Clear(int K) {
    S0 = 0.0;
    S1.assign(static_cast<std::size_t>(K), 0.0);
    S2.assign(static_cast<std::size_t>(K) * static_cast<std::size_t>(K + 1) / 2, 0.0);
  }
  void Add(const double* x, double wr, int K, bool hessian) {
    S0 += wr;
    for (int i = 0; i < K; ++i) S1[static_cast<std::size_t>(i)] += wr * x[i];
    if (!hessian) return;
    std::size_t p = 0;
    for (int i = 0; i < K; ++i)
      for (int j = 0; j <= i; ++j) S2[p++] += wr * x[i] * x[j];
  }
};

// Brings the risk sums of stratum s to the risk set of the block of observations a..e-1 (the
// longest durations' blocks come first): with delayed entry the set is rebuilt from every
// observation from a on that entered before the block's time; without, the block's own
// observations join the set.
void AddToRiskSet(RiskSums& R, const CoxModelSetup& c, const std::vector<double>& wr, int s, int a,
                  int e, bool hessian) {
  const int K = c.K;
  const double td = c.t[static_cast<std::size_t>(a)];
  if (c.has_entry) {
    R.Clear(K);
    for (int k = a; k < c.N; ++k) {
      const auto u = static_cast<std::size_t>(k);
      if (c.stratum[u] != s || !(c.entry[u] < td)) continue;
      R.Add(c.x.data() + static_cast<std::ptrdiff_t>(k) * K, wr[u], K, hessian);
    }
  } else {
    for (int k = a; k < e; ++k) {
      const auto u = static_cast<std::size_t>(k);
      if (c.stratum[u] != s) continue;
      R.Add(c.x.data() + static_cast<std::ptrdiff_t>(k) * K, wr[u], K, hessian);
    }
  }
}

// Adds W times the covariance of x over the risk set, S2 / S0 - m m', to the packed H.
void AddRiskSetCurvature(double* H, const RiskSums& R, const std::vector<double>& m, int K,
                         double W) {
  std::size_t p = 0;
  for (int i = 0; i < K; ++i)
    for (int j = 0; j <= i; ++j, ++p)
      H[PackedIndex(i + 1, j + 1)] +=
          W * (R.S2[p] / R.S0 - m[static_cast<std::size_t>(i)] * m[static_cast<std::size_t>(j)]);
}

}  // namespace

void ComputeCoxCriterion(const CriterionRequest& request, Vec1<const double> b_free,
                         CriterionOutput& out, CoxModelSetup& c) {
  double& F = out.F;
  int& err = out.err;
  const int K = c.K;
  const bool hessian = request.curvature;
  // The free parameters (;Rst=, ;Cml:, the fixed last group effect) expand to all K; the
  // gradient and Hessian are formed over all of them and carried back at the end.
  FullParameters full(RestrictionsOrNone(c.restrictions), b_free, K);
  std::vector<double> Hf(full.room, 0.0);
  const double* b = full.b.data();
  double* g = full.g.data();
  double* H = Hf.data();
  F = 0.0;
  err = 0;
  if (hessian) {
    c.time_scores.clear();
    c.time_block.clear();
    c.time_stratum.clear();
    c.time_hazard.clear();
    c.time_means.clear();
  }
  // Each observation's weighted relative risk w exp(x'b), the index bounded at +-600.
  std::vector<double> wr(static_cast<std::size_t>(c.N));
  for (int k = 0; k < c.N; ++k) {
    const double* x = c.x.data() + static_cast<std::ptrdiff_t>(k) * K;
    double eta = 0.0;
    for (int i = 0; i < K; ++i) eta += b[i + 1] * x[i];
    eta = std::clamp(eta, -kIndexBound, kIndexBound);
    wr[static_cast<std::size_t>(k)] = c.weight[static_cast<std::size_t>(k)] * std::exp(eta);
  }
  const int D = static_cast<int>(c.block_start.size()) - 1;
  RiskSums R;
  std::vector<double> X(static_cast<std::size_t>(K)), m(static_cast<std::size_t>(K));
  for (int s = 1; s <= c.S; ++s) {
    R.Clear(K);
    // The blocks from the longest duration down: the risk set of block d is every member
    // of the stratum with a duration at least t_d (and, with delayed entry, an entry time
    // below t_d, the risk set then rebuilt for each block).
    for (int d = D - 1; d >= 0; --d) {
      const int a = c.block_start[static_cast<std::size_t>(d)];
      const int e = c.block_start[static_cast<std::size_t>(d) + 1];
      const double td = c.t[static_cast<std::size_t>(a)];
      AddToRiskSet(R, c, wr, s, a, e, hessian);
      double W = 0.0;
      std::fill(X.begin(), X.end(), 0.0);
      for (int k = a; k < e; ++k) {
        const auto u = static_cast<std::size_t>(k);
        if (c.stratum[u] != s || !c.failed[u]) continue;
        if (c.has_entry && !(c.entry[u] < td)) continue;
        const double w = c.weight[u];
        W += w;
        const double* x = c.x.data() + static_cast<std::ptrdiff_t>(k) * K;
        for (int i = 0; i < K; ++i) X[static_cast<std::size_t>(i)] += w * x[i];
      }
      if (W <= 0.0 || R.S0 < 1e-100) continue;
      double bx = 0.0;
      for (int i = 0; i < K; ++i) {
        m[static_cast<std::size_t>(i)] = R.S1[static_cast<std::size_t>(i)] / R.S0;
        bx += b[i + 1] * X[static_cast<std::size_t>(i)];
      }
      F += W * std::log(R.S0) - bx;
      for (int i = 0; i < K; ++i)
        g[i + 1] += W * m[static_cast<std::size_t>(i)] - X[static_cast<std::size_t>(i)];
      if (hessian) {
        AddRiskSetCurvature(H, R, m, K, W);
        for (int i = 0; i < K; ++i)
          c.time_scores.push_back(X[static_cast<std::size_t>(i)] -
                                  W * m[static_cast<std::size_t>(i)]);
        c.time_block.push_back(d);
        c.time_stratum.push_back(s);
        c.time_hazard.push_back(W / R.S0);
        c.time_means.insert(c.time_means.end(), m.begin(), m.end());
      }
    }
  }
  if (!std::isfinite(F)) err = 137;
  full.CarryBack(hessian ? H : nullptr, out);
}

void ComputeCoxScoreResiduals(const CoxModelSetup& c, const double* b, std::vector<double>& U) {
  const int K = c.K;
  const auto k_size = static_cast<std::size_t>(K);
  U.assign(static_cast<std::size_t>(c.N) * k_size, 0.0);
  // Per stratum, the recorded failure times in increasing duration with the running sums
  // A = sum W/S0 and B = sum (W/S0) m (entry j holds the sums over the first j times).
  struct Times {
    std::vector<double> t, A, B;
    std::vector<int> record;  // the time's position in the records
  };
  std::vector<Times> strata(static_cast<std::size_t>(c.S) + 1);
  const std::size_t count = c.time_block.size();
  for (std::size_t q = count; q-- > 0;) {  // recorded from the longest duration down
    Times& T = strata[static_cast<std::size_t>(c.time_stratum[q])];
    const int a = c.block_start[static_cast<std::size_t>(c.time_block[q])];
    T.t.push_back(c.t[static_cast<std::size_t>(a)]);
    T.record.push_back(static_cast<int>(q));
  }
  for (Times& T : strata) {
    // Each stratum's times were recorded in decreasing order; the reversed walk above put
    // them in increasing order.
    const std::size_t n = T.t.size();
    T.A.assign(n + 1, 0.0);
    T.B.assign((n + 1) * k_size, 0.0);
    for (std::size_t j = 0; j < n; ++j) {
      const auto q = static_cast<std::size_t>(T.record[j]);
      const double h = c.time_hazard[q];
      T.A[j + 1] = T.A[j] + h;
      for (std::size_t i = 0; i < k_size; ++i)
        T.B[(j + 1) * k_size + i] = T.B[j * k_size + i] + h * c.time_means[q * k_size + i];
    }
  }
  for (int k = 0; k < c.N; ++k) {
    const auto u = static_cast<std::size_t>(k);
    const Times& T = strata[static_cast<std::size_t>(c.stratum[u])];
    const double* x = c.x.data() + u * k_size;
    double* r = U.data() + u * k_size;
    double eta = 0.0;
    for (int i = 0; i < K; ++i) eta += b[i + 1] * x[i];
    const double risk = std::exp(std::clamp(eta, -kIndexBound, kIndexBound));
    // The times t_d <= t_k (and above the entry time) at which the observation is at risk.
    const auto hi =
        static_cast<std::size_t>(std::upper_bound(T.t.begin(), T.t.end(), c.t[u]) - T.t.begin());
    const auto lo = c.has_entry
                        ? static_cast<std::size_t>(
                              std::upper_bound(T.t.begin(), T.t.end(), c.entry[u]) - T.t.begin())
                        : 0;
    if (hi > lo)
      for (std::size_t i = 0; i < k_size; ++i)
        r[i] = -risk * (x[i] * (T.A[hi] - T.A[lo]) - (T.B[hi * k_size + i] - T.B[lo * k_size + i]));
    // The failure's own term, at its time (recorded when it counted as a failure there).
    if (c.failed[u] && hi > 0 && T.t[hi - 1] == c.t[u] && (!c.has_entry || c.entry[u] < c.t[u])) {
      const auto q = static_cast<std::size_t>(T.record[hi - 1]);
      for (std::size_t i = 0; i < k_size; ++i) r[i] += x[i] - c.time_means[q * k_size + i];
    }
    for (std::size_t i = 0; i < k_size; ++i) r[i] *= c.weight[u];
  }
}

}  // namespace tbk
