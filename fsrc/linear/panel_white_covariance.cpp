// White and Newey-West covariance of a panel least-squares model (see panel_run.h): a
// sandwich V M V built group by group from the model's own residuals and regressor rows.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "fsrc/core/output.h"
#include "fsrc/linear/panel_run.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kMostRows = 10000;    // observations of one group
constexpr int kMostValues = 40000;  // regressor values of one group
constexpr int kMostColumns = 63;    // regressors
constexpr int kMostLags = 10;

// The factor of a row's squared residual: 1, the degrees of freedom correction (HC1), or
// 1 / (1 - h) or its square (HC2, HC3) with h the row's leverage x'Vx / s2.
double SmallSampleFactor(const PanelRun& run, const double* x, int C, double s2,
                         const std::vector<double>& V) {
  double f = 1.0;
  if (run.hc_type == 1) {
    f = run.nreg / (run.nreg - run.N - C);
  } else if (run.hc_type == 2 || run.hc_type == 3) {
    double h = 0.0;
    for (int i = 0; i < C; ++i)
      for (int j = 0; j < C; ++j) h += x[i] * V[Z(i) * Z(C) + Z(j) + 1] * x[j];
    h /= s2;
    f = run.hc_type == 2 ? 1.0 / (1.0 - h) : 1.0 / ((1.0 - h) * (1.0 - h));
  }
  return f;
}

// Adds ee (a c' + c a') to the C x C matrix M (by rows, from M[1]).
void AddSymmetrisedCrossProduct(std::vector<double>& M, const double* a, const double* c, int C,
                                double ee) {
  for (int p = 0; p < C; ++p)
    for (int q = 0; q < C; ++q) M[Z(p) * Z(C) + Z(q) + 1] += ee * (a[p] * c[q] + c[p] * a[q]);
}

}  // namespace

PanelWhiteOutcome ReplaceByWhiteCovariance(const PanelRun& run, bool within, double s2,
                                           std::vector<double>& V) {
  const int K = run.K;
  const int C = within ? K : K + 1;  // columns: the constant last in the pooled model
  if (run.white == 0 || K > kMostColumns) return PanelWhiteOutcome::kNotRequested;
  const int lags = run.lags >= 1 && run.lags <= kMostLags ? run.lags : 0;
  const std::vector<double>& b = within ? run.fe_b : run.pooled_b;
  // The rows of each group in sample order.
  std::vector<std::vector<std::size_t>> rows(Z(run.N));
  for (std::size_t r = 0; r < run.yv.size(); ++r) rows[Z(run.group[r])].push_back(r);
  std::vector<double> M(Z(C) * Z(C) + 1, 0.0);
  std::vector<double> xt, e, e2;
  for (int g = 0; g < run.N; ++g) {
    if (!run.Counts(g)) continue;
    const std::vector<std::size_t>& in = rows[Z(g)];
    const int T = static_cast<int>(in.size());
    if (T > kMostRows || static_cast<long long>(K) * T > kMostValues) {
      WriteOutputFormat("('Individual',I7,' has',I7,' observations!')", {g + 1, T});
      WriteOutputLine("Insufficient work space to compute White estimator");
      WriteOutputLine("Must use OLS covariance matrix instead.");
      return PanelWhiteOutcome::kTooLarge;
    }
    // The transformed rows x~ and residuals e (each times its weight).
    xt.assign(Z(T) * Z(C), 0.0);
    e.assign(Z(T), 0.0);
    e2.assign(Z(T), 0.0);
    double mean_e2 = 0.0;
    for (int t = 0; t < T; ++t) {
      const std::size_t r = in[Z(t)];
      double* x = xt.data() + Z(t) * Z(C);
      double v = within ? run.yv[r] - run.gy[Z(g)] : run.yv[r];
      for (int k = 0; k < K; ++k) {
        x[k] = run.x[r * Z(K) + Z(k)] - (within ? run.gx[Z(g) * Z(K) + Z(k)] : 0.0);
        v -= b[Z(k) + 1] * x[k];
      }
      if (!within) {
        x[K] = 1.0;
        v -= b[Z(K) + 1];
      }
      e[Z(t)] = run.w[r] * v;
      e2[Z(t)] = e[Z(t)] * e[Z(t)];
      mean_e2 += e2[Z(t)] / T;
    }
    if (run.white == -2) std::fill(e2.begin(), e2.end(), mean_e2);
    for (int t = 0; t < T; ++t) {
      const double* x = xt.data() + Z(t) * Z(C);
      const double f = SmallSampleFactor(run, x, C, s2, V);
      const double weight = e2[Z(t)] * f;
      for (int i = 0; i < C; ++i)
        for (int j = 0; j < C; ++j) M[Z(i) * Z(C) + Z(j) + 1] += weight * x[i] * x[j];
    }
    const int L = std::min(lags, T - 1);
    for (int j = 1; j <= L; ++j) {
      const double wj = 1.0 - static_cast<double>(j) / (L + 1);
      for (int t = j; t < T; ++t) {
        const double* a = xt.data() + Z(t) * Z(C);
        const double* c = xt.data() + Z(t - j) * Z(C);
        const double ee = wj * e[Z(t)] * e[Z(t - j)];
        AddSymmetrisedCrossProduct(M, a, c, C, ee);
      }
    }
  }
  // V M V / s2^2.
  std::vector<double> VM(Z(C) * Z(C) + 1, 0.0), Vr(Z(C) * Z(C) + 1, 0.0);
  for (int i = 0; i < C; ++i)
    for (int j = 0; j < C; ++j) {
      double v = 0.0;
      for (int l = 0; l < C; ++l) v += V[Z(i) * Z(C) + Z(l) + 1] * M[Z(l) * Z(C) + Z(j) + 1];
      VM[Z(i) * Z(C) + Z(j) + 1] = v;
    }
  for (int i = 0; i < C; ++i)
    for (int j = 0; j < C; ++j) {
      double v = 0.0;
      for (int l = 0; l < C; ++l) v += VM[Z(i) * Z(C) + Z(l) + 1] * V[Z(l) * Z(C) + Z(j) + 1];
      Vr[Z(i) * Z(C) + Z(j) + 1] = v / (s2 * s2);
    }
  // Positive definite? (A regressor held at zero keeps its row and column empty.)
  std::vector<int> kept;
  for (int i = 0; i < C; ++i)
    if (V[Z(i) * Z(C) + Z(i) + 1] > 0.0) kept.push_back(i);
  const int n = static_cast<int>(kept.size());
  std::vector<double> test(Z(n) * Z(n) + 1, 0.0), work(Z(n) + 1, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      test[Z(i) * Z(n) + Z(j) + 1] = Vr[Z(kept[Z(i)]) * Z(C) + Z(kept[Z(j)]) + 1];
  double logdet = 0.0;
  int status = 0;
  if (n > 0) InvertPackedSymmetricMatrix(logdet, n, test.data(), work.data(), 2, 0, status);
  if (status != 0) return PanelWhiteOutcome::kNotPositiveDefinite;
  for (int i = 0; i < C; ++i)
    for (int j = 0; j < C; ++j)
      if (V[Z(i) * Z(C) + Z(i) + 1] > 0.0 && V[Z(j) * Z(C) + Z(j) + 1] > 0.0)
        V[Z(i) * Z(C) + Z(j) + 1] = Vr[Z(i) * Z(C) + Z(j) + 1];
  return PanelWhiteOutcome::kReplaced;
}

}  // namespace tbk
