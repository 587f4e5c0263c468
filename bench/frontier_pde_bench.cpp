// One evaluation of the pairwise-difference frontier's simulated criterion (FRONTIER;PDE, its
// negative log-likelihood and analytic gradient, on the worker pool) on 10,000 generated groups
// of 5 with 500 Halton draws a row (kept for the command, as the estimator keeps them), at the
// parameters (b1, b2, sigma_v, sigma_u) = (0.5, -0.3, 0.2, 0.3). The peer is a vectorised R
// evaluation of the same simulated likelihood and its gradient on data of the same shape
// (bench/frontier_pde_bench.R), timed on the development machine: kPeerMilliseconds. The
// counter ratio_to_r is one evaluation's mean time over the peer's (target at most 0.5).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/bench_engine.h"
#include "fsrc/limited/frontier_pairwise.h"

namespace {

constexpr int kGroups = 10000;
constexpr int kPeriods = 5;
constexpr int kDraws = 500;
constexpr int kParameters = 4;
// R's vectorised evaluation (bench/frontier_pde_bench.R) on the development machine (8 cores
// shared with other jobs and an R oracle running): 26180 ms, the median of five.
constexpr double kPeerMilliseconds = 26180.0;

// y = a(i) + 0.5 x1 - 0.3 x2 + v - u, v ~ N(0, 0.2^2), u ~ |N(0, 0.3^2)|.
tbk::FrontierPairwiseSample& Sample() {
  static tbk::FrontierPairwiseSample s = [] {
    tbk::FrontierPairwiseSample d;
    d.S = 1.0;
    d.K = 2;
    d.R = kDraws;
    std::mt19937_64 rng(121);
    std::normal_distribution<double> z;
    for (int g = 0; g < kGroups; ++g) {
      const double a = z(rng);
      d.start.push_back(g * kPeriods);
      d.size.push_back(kPeriods);
      for (int t = 1; t <= kPeriods; ++t) {
        const double x1 = z(rng), x2 = z(rng);
        d.y.push_back(a + 0.5 * x1 - 0.3 * x2 + 0.2 * z(rng) - std::fabs(0.3 * z(rng)));
        d.x.insert(d.x.end(), {x1, x2});
        d.position.push_back(t);
        d.usable.push_back(1);
        d.rows.push_back(g * kPeriods + t);
      }
    }
    d.start.push_back(kGroups * kPeriods);
    tbk::FillPairwiseDrawCache(d, tbk::kPairwiseDrawCapacity);
    return d;
  }();
  return s;
}

double Criterion(std::vector<double>& g) {
  const std::vector<double> p = {0.0, 0.5, -0.3, 0.2, 0.3};
  std::vector<double> H(kParameters + 1);
  tbk::CriterionOutput out{.g = tbk::Vec1<double>(g.data(), kParameters),
                           .H = tbk::Vec1<double>(H.data(), kParameters)};
  tbk::EvaluateFrontierPdeCriterion({}, tbk::Vec1<const double>(p.data(), kParameters), out,
                                    Sample());
  return out.F;
}

void BM_FrontierPairwiseDifferenceCriterion(benchmark::State& state) {
  tbk::InstallCommandRoutines();
  Sample();
  double total = 0.0;
  for (auto _ : state) total += tbk::bench::CriterionMilliseconds(&Criterion, kParameters);
  std::vector<double> g(kParameters + 1);
  state.SetItemsProcessed(state.iterations() * kGroups * (kPeriods - 1) * kDraws);
  state.counters["ratio_to_r"] =
      total / static_cast<double>(state.iterations()) / kPeerMilliseconds;
  state.counters["F"] = Criterion(g);
}
BENCHMARK(BM_FrontierPairwiseDifferenceCriterion)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
