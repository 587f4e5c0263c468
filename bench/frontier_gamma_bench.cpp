// One evaluation of the normal-gamma frontier's simulated criterion (FRONTIER;Model=Gamma, its
// negative log-likelihood and analytic gradient, on the worker pool) on 10,000 generated rows
// with 500 pseudo-random draws an observation (prepared as the command prepares them, seed base
// 0), at the parameters (b0, b1, theta, P, sigma_v) = (1, 0.5, 5, 2, 0.2). The peer is a
// vectorised R evaluation of the same simulated likelihood on data of the same shape
// (bench/frontier_gamma_bench.R; F only, without the gradient), timed on the development
// machine: kPeerMilliseconds. The counter ratio_to_r is one evaluation's mean time over the
// peer's (target at most 0.5).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/bench_engine.h"
#include "fsrc/limited/frontier_criterion.h"
#include "fsrc/limited/frontier_draws.h"

namespace {

constexpr int kRows = 10000;
constexpr int kDraws = 500;
constexpr int kParameters = 5;
// R's vectorised evaluation (bench/frontier_gamma_bench.R) on the development machine (8 cores
// shared with other jobs, load about 11): 1082.0 ms, the median of five. One evaluation here
// took 462 ms beside it (ratio 0.43).
constexpr double kPeerMilliseconds = 1082.0;

// y = 1 + 0.5 x + v - u, v ~ N(0, 0.2^2), u ~ Gamma(shape 2, rate 5).
tbk::FrontierSample& Sample() {
  static tbk::FrontierSample s = [] {
    tbk::FrontierSample d;
    d.form = tbk::FrontierForm::kGamma;
    d.S = 1.0;
    d.K = 2;
    d.N = kRows;
    std::mt19937_64 rng(61);
    std::normal_distribution<double> z;
    std::gamma_distribution<double> u(2.0, 0.2);
    for (int i = 0; i < kRows; ++i) {
      const double x = z(rng);
      d.y.push_back(1.0 + 0.5 * x + 0.2 * z(rng) - u(rng));
      d.w.push_back(1.0);
      d.x.insert(d.x.end(), {1.0, x});
    }
    d.draws.replications = kDraws;
    d.draws.draw_type = 0;
    d.draws.seed_base = 0.0;
    d.draws.sign = 1.0;
    d.generator = tbk::RandomGeneratorStateRecord{};
    tbk::PrepareFrontierDraws(d.draws, d.N, tbk::kFrontierDrawCapacity, d.generator);
    return d;
  }();
  return s;
}

double Criterion(std::vector<double>& g) {
  const std::vector<double> p = {0.0, 1.0, 0.5, 5.0, 2.0, 0.2};
  std::vector<double> H(kParameters + 1);
  tbk::CriterionOutput out{.g = tbk::Vec1<double>(g.data(), kParameters),
                           .H = tbk::Vec1<double>(H.data(), kParameters)};
  tbk::EvaluateStochasticFrontierCriterion({}, tbk::Vec1<const double>(p.data(), kParameters), out,
                                           Sample());
  return out.F;
}

void BM_FrontierGammaCriterion(benchmark::State& state) {
  tbk::InstallCommandRoutines();
  Sample();
  double total = 0.0;
  for (auto _ : state) total += tbk::bench::CriterionMilliseconds(&Criterion, kParameters);
  std::vector<double> g(kParameters + 1);
  state.SetItemsProcessed(state.iterations() * kRows * kDraws);
  state.counters["ratio_to_r"] =
      total / static_cast<double>(state.iterations()) / kPeerMilliseconds;
  state.counters["F"] = Criterion(g);
}
BENCHMARK(BM_FrontierGammaCriterion)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
