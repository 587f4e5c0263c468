// One evaluation of MPROBIT's simulated likelihood (code 22) with its gradient over 20,000
// generated rows: M = 4 equations of three regressors each and six correlations (18
// parameters), R = 100 GHK replications, so 1 + 2 (4 + 6) = 21 simulated probabilities a row.
// Against a plain C++ loop on one thread that makes the same simulator calls row by row and
// the same sums. The counter ratio_to_plain_loop is the criterion's time over the loop's,
// measured in the same run (aim: at most 0.5).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench/bench_engine.h"
#include "fsrc/choice/mprobit_criterion.h"

namespace {

constexpr int kRows = 20000;
constexpr int M = 4, kPerEquation = 3;
constexpr int K1 = M * kPerEquation, n = K1 + M * (M - 1) / 2;

tbk::MultivariateProbitSample& Sample() {
  static tbk::MultivariateProbitSample s = [] {
    tbk::MultivariateProbitSample t;
    t.M = M;
    t.count.assign(M, kPerEquation);
    t.K1 = K1;
    t.replications = 100;
    t.N = kRows;
    std::mt19937_64 rng(91);
    std::normal_distribution<double> z;
    for (int o = 0; o < kRows; ++o) {
      const double x1 = z(rng), x2 = z(rng), common = z(rng);
      for (int i = 0; i < M; ++i) {
        const double e = 0.6 * common + 0.8 * z(rng);
        t.y.push_back(0.2 + 0.5 * x1 - 0.3 * x2 + e > 0.0 ? 1.0 : 0.0);
        t.x.insert(t.x.end(), {1.0, x1, x2});
      }
      t.w.push_back(1.0);
      t.Mo.push_back(M);
    }
    t.active = true;
    return t;
  }();
  return s;
}

std::vector<double> Parameters() {
  std::vector<double> b{0.0};
  for (int i = 0; i < M; ++i) b.insert(b.end(), {0.2, 0.5, -0.3});
  for (int k = 0; k < M * (M - 1) / 2; ++k) b.push_back(0.35);
  return b;
}

double Criterion(std::vector<double>& g) {
  std::vector<double> b = Parameters(), H(n + 1);
  tbk::CriterionOutput out{.g = tbk::Vec1<double>(g.data(), n),
                           .H = tbk::Vec1<double>(H.data(), n)};
  tbk::EvaluateMultivariateProbitLikelihood({}, tbk::Vec1<const double>(b.data(), n), out,
                                            Sample());
  return out.F;
}

// The same simulator calls and sums as one plain loop on one thread.
double PlainLoop(std::vector<double>& g) {
  const tbk::MultivariateProbitSample& s = Sample();
  const std::vector<double> b = Parameters();
  std::vector<double> G(n + 1);
  std::fill(g.begin(), g.end(), 0.0);
  double F = 0.0;
  for (int o = 0; o < kRows; ++o) {
    bool used = false;
    const double w = s.w[static_cast<std::size_t>(o)];
    F -= w * tbk::MultivariateProbitRowTerms(s, b.data(), o, G.data(), used);
    for (int j = 1; j <= n; ++j)
      g[static_cast<std::size_t>(j)] -= w * G[static_cast<std::size_t>(j)];
  }
  return F;
}

void BM_MprobitCriterion(benchmark::State& state) {
  double total = 0.0;
  for (auto _ : state) total += tbk::bench::CriterionMilliseconds(&Criterion, n);
  const double plain = tbk::bench::CriterionMilliseconds(&PlainLoop, n);
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["ratio_to_plain_loop"] = total / static_cast<double>(state.iterations()) / plain;
}
BENCHMARK(BM_MprobitCriterion)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
