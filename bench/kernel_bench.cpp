// The kernel density of 50,000 generated values at 1,000 grid points (the logistic kernel,
// summed over every point, and the Epanechnikov kernel, summed over its support window), and
// the three robust local linear fits of LOWESS on 5,000 rows with two regressors (span 0.3).
// The peers are R's direct sums of the same estimators on data of the same shape
// (bench/kernel_bench.R: vapply over the points; lm.wfit per target), timed once on the
// development machine while other builds ran (load average about 21 on 8 cores): the kPeer
// constants. The counters ratio_to_r are the mean time of one evaluation over the peer's
// (target at most 0.5); on that machine they were 0.14 (logistic), 0.002 (Epanechnikov) and
// 0.023 (LOWESS).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "fsrc/descriptive/lowess_regression.h"
#include "fsrc/numerics/kernel_estimation.h"

namespace {

constexpr double kPeerLogisticMilliseconds = 6090.0;
constexpr double kPeerEpanechnikovMilliseconds = 13339.0;
constexpr double kPeerLowessMilliseconds = 88893.0;

tbk::KernelWorkspace Sample(int kernel) {
  tbk::KernelWorkspace ws;
  std::mt19937_64 rng(61);
  std::normal_distribution<double> z;
  ws.kernel = kernel;
  for (int i = 0; i < 50000; ++i) {
    ws.x.push_back(z(rng));
    ws.w.push_back(1.0);
  }
  ws.xmin = ws.xmax = ws.x.front();
  for (double v : ws.x) {
    ws.xmin = std::min(ws.xmin, v);
    ws.xmax = std::max(ws.xmax, v);
  }
  ws.h = 0.9 / std::pow(50000.0, 0.2);
  ws.m = 1000;
  return ws;
}

void RunDensity(benchmark::State& state, int kernel, double peer) {
  tbk::KernelWorkspace ws = Sample(kernel);
  double total_ms = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    tbk::EvaluateKernelEstimate(ws, 0);
    total_ms +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(ws.f.data());
  }
  state.counters["ratio_to_r"] = total_ms / static_cast<double>(state.iterations()) / peer;
}

void BM_KernelLogistic(benchmark::State& state) {
  RunDensity(state, tbk::kLogisticDensityKernel, kPeerLogisticMilliseconds);
}
BENCHMARK(BM_KernelLogistic)->Unit(benchmark::kMillisecond);

void BM_KernelEpanechnikov(benchmark::State& state) {
  RunDensity(state, tbk::kEpanechnikovKernel, kPeerEpanechnikovMilliseconds);
}
BENCHMARK(BM_KernelEpanechnikov)->Unit(benchmark::kMillisecond);

void BM_LowessLocalLinear(benchmark::State& state) {
  std::mt19937_64 rng(61);
  std::normal_distribution<double> z;
  const int n = 5000;
  std::vector<double> X, y;
  for (int i = 0; i < n; ++i) {
    const double a = z(rng), b = z(rng);
    X.push_back(a);
    X.push_back(b);
    y.push_back(a + std::sin(b) + z(rng));
  }
  double total_ms = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    tbk::LowessFit fit;
    int at = 0;
    tbk::FitLowess(X, 2, y, 0.3, true, fit, at);
    total_ms +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(fit.fitted.data());
  }
  state.counters["ratio_to_r"] =
      total_ms / static_cast<double>(state.iterations()) / kPeerLowessMilliseconds;
}
BENCHMARK(BM_LowessLocalLinear)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
