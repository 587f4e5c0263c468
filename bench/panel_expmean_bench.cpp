// One evaluation of the panel exponential-mean criterion (code 18) in its random-effects
// Poisson mode with a normal effect, 32 Gauss-Hermite points, on 100,000 groups of 5 with a
// constant and two regressors, value and gradient. The peer is R's vectorised evaluation of the
// same log likelihood (bench/panel_expmean_bench.R, the same data by the same arithmetic),
// timed on the development machine: kPeerMilliseconds, so the benchmark never runs R. It
// prints the ratio of the time of one evaluation to the peer's (target at most 0.5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "fsrc/duration/panel_exp_mean_criterion.h"
#include "fsrc/numerics/quadrature.h"

namespace {

constexpr int kGroups = 100000;
constexpr int kPeriods = 5;
// bench/panel_expmean_bench.R on the development machine (8 cores shared, load about 30):
// the median of 5 evaluations, F = 684801.560601.
constexpr double kPeerMilliseconds = 5191.0;

double Uniform(double k, double a) {
  const double v = k * a;
  return v - std::floor(v);
}
double Normal(double k, double a, double b) {
  return std::sqrt(-2.0 * std::log(1.0 - Uniform(k, a))) *
         std::cos(2.0 * std::numbers::pi * Uniform(k, b));
}

tbk::ExpMeanPanel MakePanel() {
  tbk::ExpMeanPanel p;
  p.random = 1;
  p.mixing = 1;
  p.K = 3;
  const int n = kGroups * kPeriods;
  for (int i = 1; i <= n; ++i) {
    const double x1 = Normal(i, std::sqrt(2.0), std::sqrt(3.0));
    const double x2 = Normal(i, std::sqrt(5.0), std::sqrt(7.0));
    p.y.push_back(std::floor(3.0 * Uniform(i, std::sqrt(11.0)) * std::exp(0.3 * x1)));
    p.x.insert(p.x.end(), {1.0, x1, x2});
    p.offset.push_back(0.0);
    p.trials.push_back(1.0);
  }
  for (int g = 0; g <= kGroups; ++g) p.first.push_back(g * kPeriods);
  p.w.assign(kGroups, 1.0);
  p.largest = kPeriods;
  std::vector<double> z(50, 0.0), w(50, 0.0);
  tbk::GaussHermiteHalfRule(32, z.data(), w.data());
  p.node.assign(z.begin() + 1, z.begin() + 17);
  p.weight.assign(w.begin() + 1, w.begin() + 17);
  return p;
}

void BM_RandomEffectsPoisson(benchmark::State& state) {
  tbk::ExpMeanPanel p = MakePanel();
  const std::vector<double> b = {0.0, 0.2, 0.3, -0.2, 0.7};
  std::vector<double> g(5, 0.0), H(5, 0.0);
  double best = 1e300, F = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    tbk::CriterionOutput out{.g = tbk::Vec1<double>(g.data(), 4),
                             .H = tbk::Vec1<double>(H.data(), 4)};
    tbk::EvaluatePanelExpMeanCriterion({}, tbk::Vec1<const double>(b.data(), 4), out, p);
    F = out.F;
    const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - start;
    best = std::min(best, ms.count());
  }
  std::printf(
      "code 18 mode D, %d groups of %d, 32 points: F = %.6f, %.1f ms; R %.1f ms: "
      "ratio %.3f (target at most 0.5)\n",
      kGroups, kPeriods, F, best, kPeerMilliseconds, best / kPeerMilliseconds);
}
BENCHMARK(BM_RandomEffectsPoisson)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
