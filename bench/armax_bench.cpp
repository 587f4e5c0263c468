// ARMA(2,0,1) with a constant fitted by conditional least squares to 100,000 generated
// observations (FitArmax: the start values and the Gauss-Newton passes). R's arima with method
// "CSS" on a series of the same model and length is timed by armax_bench.R beside this file;
// the benchmark prints the ratio to R's time when TBK_R_ARIMA_MS holds it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "fsrc/descriptive/armax_model.h"

namespace {

constexpr int kObservations = 100000;

const std::vector<double>& Series() {
  static const std::vector<double> y = [] {
    std::mt19937_64 rng(135);
    std::normal_distribution<double> z;
    std::vector<double> s(kObservations);
    double y1 = 0.0, y2 = 0.0, e1 = 0.0;
    for (int t = 0; t < kObservations + 200; ++t) {
      const double e = z(rng);
      const double v = 1.0 + 0.5 * y1 + 0.2 * y2 + e + 0.4 * e1;
      y2 = y1;
      y1 = v;
      e1 = e;
      if (t >= 200) s[static_cast<std::size_t>(t - 200)] = v;
    }
    return s;
  }();
  return y;
}

void BM_ArmaxLongSeries(benchmark::State& state) {
  const std::vector<double>& y = Series();
  const std::vector<double> one(y.size(), 1.0);
  double best = 1e300;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    tbk::ArmaxFit fit = tbk::FitArmax(y, one, 1, 2, 0, 1, false, {}, 100);
    benchmark::DoNotOptimize(fit.sse);
    const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - start;
    best = std::min(best, ms.count());
  }
  const char* r = std::getenv("TBK_R_ARIMA_MS");
  const double r_ms = r != nullptr ? std::atof(r) : 1866.0;  // armax_bench.R where first run
  std::printf("ARMA %.1f ms, R arima CSS %.1f ms: ratio %.3f (target at most 0.5)\n", best, r_ms,
              best / r_ms);
}
BENCHMARK(BM_ArmaxLongSeries)->Unit(benchmark::kMillisecond);

}  // namespace
