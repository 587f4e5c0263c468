// One evaluation of the criterion of the ordered probit with an endogenous regressor (code 56)
// with its gradient over 50,000 generated rows (K = 6 regressors, kI = 5 instruments, four
// outcomes: 15 parameters, so 31 likelihood evaluations a row for the central differences),
// against a plain C++ loop on one thread that makes the same 2n + 1 evaluations a row and the
// same sums. The counter ratio_to_plain_loop is the criterion's time over the loop's, measured
// in the same run (aim: at most 0.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "bench/bench_engine.h"
#include "fsrc/choice/ivop_criterion.h"

namespace {

constexpr int kRows = 50000;
constexpr int K = 6, kI = 5, T = 2;
constexpr int n = K + T + 1 + kI + 1;

tbk::IvopSetup& Sample() {
  static tbk::IvopSetup s = [] {
    tbk::IvopSetup t;
    t.active = true;
    t.K = K;
    t.kI = kI;
    t.T = T;
    t.N = kRows;
    std::mt19937_64 rng(17);
    std::normal_distribution<double> z;
    for (int o = 0; o < kRows; ++o) {
      const double z1 = z(rng), z2 = z(rng), z3 = z(rng), v = z(rng);
      const double x1 = z(rng), x2 = z(rng), x3 = z(rng), x4 = z(rng);
      const double y2 = 0.5 + 0.8 * z1 - 0.4 * z2 + 0.3 * z3 + 0.2 * x1 + v;
      const double ystar =
          0.3 + 0.5 * x1 - 0.4 * x2 + 0.2 * x3 + 0.1 * x4 + 0.6 * y2 + 0.5 * v + 0.8 * z(rng);
      t.outcome.push_back(ystar < 0.0 ? 0 : (ystar < 0.8 ? 1 : (ystar < 1.6 ? 2 : 3)));
      t.y2.push_back(y2);
      t.w.push_back(1.0);
      t.x.insert(t.x.end(), {1.0, x1, x2, x3, x4, y2});
      t.z.insert(t.z.end(), {1.0, z1, z2, z3, x1});
    }
    return t;
  }();
  return s;
}

const double kB[n + 1] = {0.0, 0.3, 0.5, -0.4, 0.2,  0.1, 0.6, 0.8,
                          1.6, 0.4, 0.5, 0.8,  -0.4, 0.3, 0.2, 1.0};

double Criterion(std::vector<double>& g) {
  std::vector<double> b(kB, kB + n + 1), H(n + 1);
  tbk::CriterionOutput out{.g = tbk::Vec1<double>(g.data(), n),
                           .H = tbk::Vec1<double>(H.data(), n)};
  tbk::ComputeIvopCriterion({}, tbk::Vec1<const double>(b.data(), n), out, Sample());
  return out.F;
}

// The same sums as one plain loop on one thread.
double PlainLoop(std::vector<double>& g) {
  const tbk::IvopSetup& s = Sample();
  std::fill(g.begin(), g.end(), 0.0);
  std::vector<double> p(kB + 1, kB + n + 1);
  double F = 0.0, e = 0.0;
  for (int o = 0; o < kRows; ++o) {
    const double w = s.w[static_cast<std::size_t>(o)];
    F -= w * tbk::IvopObservationLogLikelihood(s, p.data(), o, e);
    for (int j = 0; j < n; ++j) {
      const double v = p[static_cast<std::size_t>(j)];
      const double h = tbk::IvopStep(v);
      p[static_cast<std::size_t>(j)] = v + h;
      const double up = tbk::IvopObservationLogLikelihood(s, p.data(), o, e);
      p[static_cast<std::size_t>(j)] = v - h;
      const double down = tbk::IvopObservationLogLikelihood(s, p.data(), o, e);
      p[static_cast<std::size_t>(j)] = v;
      g[static_cast<std::size_t>(j + 1)] -= w * (up - down) / (2.0 * h);
    }
  }
  return F;
}

void BM_IvopCriterion(benchmark::State& state) {
  double total = 0.0;
  for (auto _ : state) total += tbk::bench::CriterionMilliseconds(&Criterion, n);
  const double plain = tbk::bench::CriterionMilliseconds(&PlainLoop, n);
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["ratio_to_plain_loop"] = total / static_cast<double>(state.iterations()) / plain;
}
BENCHMARK(BM_IvopCriterion)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
