// One evaluation of the Poisson model with normal heterogeneity (POISSON;Het, criterion code
// 23: the negative log-likelihood integrated by the 64-point Hermite rule, with its gradient,
// on the worker pool) over 200,000 generated rows, at the parameters (b0, b1, b2, s) =
// (0.3, 0.2, -0.1, 0.6 sqrt 2). The peer is a vectorised R evaluation of the same likelihood on
// data of the same shape (bench/count_heterogeneity_bench.R; F only), timed on the development
// machine: kPeerMilliseconds. The counter ratio_to_r is one evaluation's mean time over the
// peer's (target at most 0.5).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench/bench_engine.h"
#include "fsrc/count/count_heterogeneity.h"
#include "fsrc/numerics/quadrature.h"

namespace {

constexpr int kRows = 200000;
constexpr int kParameters = 4;
// R's vectorised evaluation (bench/count_heterogeneity_bench.R) on the development machine
// (8 cores shared with other builds): 922.0 ms, the median of five. One evaluation here took
// 163 ms beside it (ratio 0.18).
constexpr double kPeerMilliseconds = 922.0;

tbk::CountHeterogeneitySample& Sample() {
  static tbk::CountHeterogeneitySample s = [] {
    tbk::CountHeterogeneitySample d;
    d.N = kRows;
    d.K1 = 3;
    std::mt19937_64 rng(126);
    std::normal_distribution<double> z;
    for (int i = 0; i < kRows; ++i) {
      const double x1 = z(rng), x2 = z(rng);
      std::poisson_distribution<int> pois(std::exp(0.3 + 0.2 * x1 - 0.1 * x2 + 0.6 * z(rng)));
      d.y.push_back(pois(rng));
      d.w.push_back(1.0);
      d.x.insert(d.x.end(), {1.0, x1, x2});
      d.logExposure.push_back(0.0);
      d.row.push_back(i + 1);
    }
    return d;
  }();
  return s;
}

tbk::CountHeterogeneityData& Data() {
  static tbk::CountHeterogeneityData d = [] {
    tbk::CountHeterogeneityData data{.sample = Sample()};
    data.shape.K1 = 3;
    data.shape.HeterogeneitySwitch = 1;
    data.b0 = {0.0, 0.3, 0.2, -0.1};
    tbk::SelectQuadratureRule(tbk::kQuadratureHermite, 64);
    tbk::TakeCountHermiteRule(data);
    return data;
  }();
  return d;
}

double Criterion(std::vector<double>& g) {
  const std::vector<double> p = {0.0, 0.3, 0.2, -0.1, 0.6 * std::sqrt(2.0)};
  std::vector<double> H(kParameters + 1);
  tbk::CriterionOutput out{.g = tbk::Vec1<double>(g.data(), kParameters),
                           .H = tbk::Vec1<double>(H.data(), kParameters)};
  tbk::EvaluateCountHeterogeneityLikelihood({}, tbk::Vec1<const double>(p.data(), kParameters), out,
                                            Data());
  return out.F;
}

void BM_CountHeterogeneityCriterion(benchmark::State& state) {
  tbk::InstallCommandRoutines();
  Data();
  double total = 0.0;
  for (auto _ : state) total += tbk::bench::CriterionMilliseconds(&Criterion, kParameters);
  std::vector<double> g(kParameters + 1);
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["ratio_to_r"] =
      total / static_cast<double>(state.iterations()) / kPeerMilliseconds;
  state.counters["F"] = Criterion(g);
}
BENCHMARK(BM_CountHeterogeneityCriterion)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
