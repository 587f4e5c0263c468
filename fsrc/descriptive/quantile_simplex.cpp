// The regression-quantile simplex (see quantile_simplex.h).
#include "fsrc/descriptive/quantile_simplex.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <queue>
#include <utility>

namespace tbk {

namespace {

double Sign(double x) {
  return x >= 0.0 ? 1.0 : -1.0;
}

// The candidate rows of one ratio test, smallest ratio first (ties: the lower row).
class RatioQueue {
 public:
  void Clear() { heap_.clear(); }
  void Add(double ratio, int row) { heap_.emplace_back(ratio, row); }
  void Build() { std::make_heap(heap_.begin(), heap_.end(), Greater); }
  bool Empty() const { return heap_.empty(); }
  int PopRow() {
    std::pop_heap(heap_.begin(), heap_.end(), Greater);
    const int row = heap_.back().second;
    heap_.pop_back();
    return row;
  }

 private:
  static bool Greater(const std::pair<double, int>& a, const std::pair<double, int>& b) {
    return a.first > b.first || (a.first == b.first && a.second > b.second);
  }
  std::vector<std::pair<double, int>> heap_;
};

// The entering column of the second stage among kr..K: the largest reduced cost of row n1 (a
// cost below -2 counted from the other bound), with that cost in max; 0 when none.
int SecondStageColumn(QuantileTableau& W, int n1, int kr, int K, double& max) {
  int in = 0;
  for (int j = kr; j <= K; ++j) {
    double d = W(n1, j);
    if (d < 0.0) {
      if (d > -2.0) continue;
      d = -d - 2.0;
    }
    if (d > max) {
      max = d;
      in = j;
    }
  }
  return in;
}

}  // namespace

bool QuantileTableau::Allocate(int n_obs, int k_reg) {
  n = n_obs;
  K = k_reg;
  try {
    w.assign(static_cast<std::size_t>(n + 4) * static_cast<std::size_t>(K + 2), 0.0);
    ratio.assign(static_cast<std::size_t>(n) + 1, 0.0);
    ratio_row.assign(static_cast<std::size_t>(n) + 1, 0);
  } catch (const std::bad_alloc&) {
    w.clear();
    ratio.clear();
    ratio_row.clear();
    return false;
  }
  return true;
}

void LoadQuantileTableau(QuantileTableau& tab, const double* x, const double* y) {
  const int K = tab.K;
  for (int i = 1; i <= tab.n; ++i) {
    const double* xi = x + static_cast<std::ptrdiff_t>(i - 1) * K;
    for (int j = 1; j <= K; ++j) tab(i, j) = xi[j - 1];
    tab(i, K + 1) = y[i - 1];
  }
}

void SolveQuantileProgram(QuantileTableau& tab, double t, QuantileFit& fit) {
  const int n = tab.n, K = tab.K;
  const int n1 = n + 1, n2 = n + 2, n3 = n + 3, n4 = n + 4;
  const int K1 = K + 1, K2 = K + 2;
  const double toler = kQuantileTolerance;
  auto& W = tab;

  // Labels, signs and the cost rows.
  for (int i = 1; i <= n; ++i) {
    W(i, K2) = K + i;
    if (W(i, K1) < 0.0)
      for (int j = 1; j <= K2; ++j) W(i, j) = -W(i, j);
  }
  for (int j = 1; j <= K2; ++j) W(n4, j) = j <= K ? j : 0.0;
  for (int j = 1; j <= K1; ++j) {
    double c0 = 0.0, c1 = 0.0;
    const double sj = j <= K ? Sign(W(n4, j)) : 1.0;
    for (int i = 1; i <= n; ++i) {
      const double a = sj * W(i, j);
      const double si = Sign(W(i, K2));
      c0 += a * (1.0 - si);
      c1 += a * si;
    }
    W(n2, j) = c0;
    W(n3, j) = 2.0 * c1;
    W(n1, j) = W(n2, j) + t * W(n3, j);
  }

  int kr = 1, kl = 1;
  bool stage1 = true;
  int stage1_steps = 0;
  int exit_flag = -1;
  int iterations = 0;
  RatioQueue queue;

  auto negate_column = [&](int in) {
    for (int i = 1; i <= n4; ++i) W(i, in) = -W(i, in);
  };

  for (;;) {
    int in = 0;
    if (stage1) {
      if (stage1_steps >= K) {
        stage1 = false;
        continue;
      }
      double max = -1.0;
      for (int j = kr; j <= K; ++j) {
        if (std::fabs(W(n4, j)) > K) continue;
        const double d = std::fabs(W(n1, j));
        if (d > max) {
          max = d;
          in = j;
        }
      }
      if (in == 0) {
        stage1 = false;
        continue;
      }
      if (W(n1, in) < 0.0) negate_column(in);
    } else {
      double max = -1.0;
      in = SecondStageColumn(W, n1, kr, K, max);
      if (in == 0 || max <= toler) break;  // optimal
      if (W(n1, in) <= 0.0) {
        negate_column(in);
        W(n1, in) -= 2.0;
        W(n2, in) -= 2.0;
      }
    }

    // The leaving row, with Barrodale-Roberts passes.
    queue.Clear();
    for (int i = kl; i <= n; ++i) {
      const double d = W(i, in);
      if (d > toler) queue.Add(W(i, K1) / d, i);
    }
    queue.Build();
    int out = 0;
    while (!queue.Empty()) {
      const int row = queue.PopRow();
      const double d = W(row, in);
      if (W(n1, in) - 2.0 * d > toler) {
        // Pass the row's residual through to its other bound.
        for (int j = kr; j <= K1; ++j) {
          const double v = W(row, j);
          W(n1, j) -= 2.0 * v;
          W(n2, j) -= 2.0 * v;
          W(row, j) = -v;
        }
        W(row, K2) = -W(row, K2);
        continue;
      }
      out = row;
      break;
    }
    if (out == 0) {
      if (stage1) {
        // A dependent column: set aside.
        for (int i = 1; i <= n4; ++i) std::swap(W(i, kr), W(i, in));
        ++kr;
        ++stage1_steps;
        continue;
      }
      exit_flag = kQuantileExitPremature;
      break;
    }

    // Pivot on (out, in).
    const double pivot = W(out, in);
    for (int j = kr; j <= K1; ++j)
      if (j != in) W(out, j) /= pivot;
    for (int i = 1; i <= n3; ++i) {
      if (i == out) continue;
      const double d = W(i, in);
      if (d == 0.0) continue;
      for (int j = kr; j <= K1; ++j)
        if (j != in) W(i, j) -= d * W(out, j);
    }
    for (int i = 1; i <= n3; ++i)
      if (i != out) W(i, in) = -W(i, in) / pivot;
    W(out, in) = 1.0 / pivot;
    std::swap(W(out, K2), W(n4, in));
    ++iterations;
    if (stage1) {
      for (int j = 1; j <= K2; ++j) std::swap(W(out, j), W(kl, j));
      ++kl;
      ++stage1_steps;
    }
  }

  if (exit_flag < 0) {
    exit_flag = kQuantileExitNotUnique;
    if (kr == 1) {
      bool unique = true;
      for (int j = 1; j <= K && unique; ++j) {
        const double d = std::fabs(W(n1, j));
        if (d <= toler || 2.0 - d <= toler) unique = false;
      }
      if (unique) exit_flag = kQuantileExitUnique;
    }
  }

  // The solution.
  fit.b.assign(static_cast<std::size_t>(K), 0.0);
  fit.e.assign(static_cast<std::size_t>(n), 0.0);
  for (int i = 1; i <= n; ++i) {
    const double label = W(i, K2);
    const int k = static_cast<int>(std::fabs(label));
    const double d = W(i, K1) * Sign(label);
    if (k >= 1 && k <= K)
      fit.b[static_cast<std::size_t>(k - 1)] = d;
    else if (k > K && k <= K + n)
      fit.e[static_cast<std::size_t>(k - K - 1)] = d;
  }
  double objective = 0.0;
  for (double e : fit.e) objective += e >= 0.0 ? t * e : (t - 1.0) * e;
  fit.objective = objective;
  fit.exit_flag = exit_flag;
  fit.iterations = iterations;
}

void AccumulateTransposeProduct(double* C, const double* A, const double* B, int m, int k, int n) {
  for (int r = 0; r < m; ++r) {
    const double* a = A + static_cast<std::ptrdiff_t>(r) * k;
    const double* b = B + static_cast<std::ptrdiff_t>(r) * n;
    for (int i = 0; i < k; ++i) {
      const double ai = a[i];
      if (ai == 0.0) continue;
      double* c = C + static_cast<std::ptrdiff_t>(i) * n;
      for (int j = 0; j < n; ++j) c[j] += ai * b[j];
    }
  }
}

}  // namespace tbk
