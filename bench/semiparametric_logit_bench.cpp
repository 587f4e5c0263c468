// One evaluation of the semiparametric binary choice criterion (model code 29, logistic kernel,
// h = 0.5) with its gradient on 20,000 observations and 5 regressors: 400 million kernel
// evaluations, summed in blocks of observations on the worker pool. The peer is R's evaluation
// of the same likelihood and gradient vectorised over blocks of 1,000 rows of the kernel
// matrix (bench/semiparametric_logit_bench.R, which makes the data by the same arithmetic),
// timed once on the development machine: kPeerMilliseconds, so this benchmark never runs R.
// The counter ratio_to_r is the mean time of one evaluation over the peer's (target at most
// 0.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "fsrc/discrete/logit_criteria.h"

namespace {

constexpr int kN = 20000;
constexpr int kK = 5;
// R's evaluation (bench/semiparametric_logit_bench.R) on the development machine, its 8 cores
// shared with other builds at the time: 620,376 ms elapsed, of which 93,026 ms user time. The
// user time is kept, so that the ratio is not flattered by the load of that moment.
constexpr double kPeerMilliseconds = 93026.0;

double Uniform(double k, double a) {
  const double v = k * a;
  return v - std::floor(v);
}

tbk::SemiparametricLogitSampleRecord& Sample() {
  static tbk::SemiparametricLogitSampleRecord s = [] {
    tbk::SemiparametricLogitSampleRecord r;
    r.K = kK;
    r.N = kN;
    r.bandwidth = 0.5;
    r.kernel = tbk::kLogisticKernel;
    const double a[kK] = {std::sqrt(2.0), std::sqrt(3.0), std::sqrt(5.0), std::sqrt(7.0),
                          std::sqrt(11.0)};
    const double b[kK] = {1.0, -0.5, 0.25, 0.75, -1.0};
    r.xbar.assign(kK, 0.0);
    for (int i = 1; i <= kN; ++i) {
      double index = 0.0;
      for (int k = 0; k < kK; ++k) {
        const double x = Uniform(i, a[k]) - 0.5;
        r.x.push_back(x);
        r.xbar[static_cast<std::size_t>(k)] += x / kN;
        index += b[k] * x;
      }
      r.y.push_back(Uniform(i, std::sqrt(13.0)) < 1.0 / (1.0 + std::exp(-index)) ? 1.0 : 0.0);
      r.row.push_back(0);
    }
    r.built = true;
    return r;
  }();
  return s;
}

void BM_SemiparametricLogitCriterion(benchmark::State& state) {
  tbk::SemiparametricLogitSampleRecord& s = Sample();
  const std::vector<double> b = {0.0, 1.0, -0.5, 0.25, 0.75, -1.0};
  std::vector<double> g(kK + 1), H(kK + 1);
  double total_ms = 0.0, F = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    tbk::CriterionOutput out{.g = tbk::Vec1<double>(g.data(), kK),
                             .H = tbk::Vec1<double>(H.data(), kK)};
    tbk::ComputeLogitCriterion29({}, tbk::Vec1<const double>(b), out, s);
    F = out.F;
    benchmark::ClobberMemory();
    total_ms +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["ratio_to_r"] =
      total_ms / static_cast<double>(state.iterations()) / kPeerMilliseconds;
  // R's value on the same data: -13800.53.
  state.counters["logl"] = -F;
}
BENCHMARK(BM_SemiparametricLogitCriterion)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
