// The latent class logit (LCLO) with 5 classes, class model ONE, on a panel of 5,000 persons x
// 8 situations x 4 alternatives with 4 attributes: the whole command (the logit's start, the
// fit by criterion 81, the covariance and the report). The peer is R's optim (BFGS) of the same
// likelihood with its analytic gradient from the same start (bench/latent_class_logit_bench.R,
// which generates the data by the same arithmetic), timed once on the development machine:
// kPeerMilliseconds, so this benchmark never runs R. The counter ratio_to_r is the mean time of
// one command over the peer's (target at most 0.5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "bench/bench_engine.h"
#include "fsrc/core/stored_results.h"

namespace {

constexpr int kPersons = 5000;
constexpr int kSituations = 8;
constexpr int kAlternatives = 4;
constexpr int kAttributes = 4;
constexpr int kClasses = 5;
constexpr int kRows = kPersons * kSituations * kAlternatives;
constexpr int kColumns = 14;  // choice, x1..x4 and the prepared columns of the pre-scan
// R's fit (bench/latent_class_logit_bench.R) on the development machine (8 cores shared with
// other jobs, R niced): 330,249 ms, 325 evaluations, logL -43046.081614. The same command
// through tarbek-run took 15.2 s there (logL -43046.08161; ratio 0.046).
constexpr double kPeerMilliseconds = 330249.0;

double Uniform(double k, double a) {
  const double v = k * a;
  return v - std::floor(v);
}
double Normal(double k, double a, double b) {
  return std::sqrt(-2.0 * std::log(1.0 - Uniform(k, a))) *
         std::cos(2.0 * std::numbers::pi * Uniform(k, b));
}

void Fill() {
  tbk::bench::PrepareDataArea(kRows, kColumns, {"CHOICE", "X1", "X2", "X3", "X4"});
  const double p[4] = {2, 5, 11, 17}, q[4] = {3, 7, 13, 19};
  const double B[kClasses][kAttributes] = {{-1, 0.5, 1, 0.2},
                                           {0.5, -1, 0.3, 1},
                                           {1, 1, -0.5, -0.5},
                                           {-0.5, 0.2, 0.2, 1.5},
                                           {0.3, 1.2, 0.8, -1}};
  std::vector<double> U(kAlternatives);
  for (int s = 0; s < kPersons * kSituations; ++s) {
    const int cls = (s / kSituations) % kClasses;
    for (int j = 0; j < kAlternatives; ++j) {
      const int r = s * kAlternatives + j + 1;
      double u = 0.0;
      for (int k = 1; k <= kAttributes; ++k) {
        const double x = Normal(r, std::sqrt(p[k - 1]), std::sqrt(q[k - 1]));
        tbk::StoreDataCell(r, k + 1, x);
        u += B[cls][k - 1] * x;
      }
      const double e = std::clamp(Uniform(r, std::sqrt(41.0)), 1e-12, 1.0 - 1e-12);
      U[static_cast<std::size_t>(j)] = u - std::log(-std::log(e));
    }
    int best = 0;
    for (int j = 1; j < kAlternatives; ++j)
      if (U[static_cast<std::size_t>(j)] > U[static_cast<std::size_t>(best)]) best = j;
    for (int j = 0; j < kAlternatives; ++j)
      tbk::StoreDataCell(s * kAlternatives + j + 1, 1, j == best ? 1.0 : 0.0);
  }
}

void BM_LatentClassLogitFit(benchmark::State& state) {
  static tbk::CDataArea area(static_cast<std::int64_t>(kRows) * kColumns);
  Fill();
  double total_ms = 0.0;
  for (auto _ : state) {
    total_ms += tbk::bench::RunTimedModelCommand(
        tbk::kModelLatentClassLogit, "LHS=CHOICE;CHOICES=A,B,C,D;RHS=X1,X2,X3,X4;PTS=5;PDS=8$");
    benchmark::DoNotOptimize(tbk::ResultScalar(tbk::kScalarLogl));
  }
  const double mean_ms = total_ms / static_cast<double>(state.iterations());
  state.counters["ms_per_fit"] = mean_ms;
  state.counters["ratio_to_r"] = mean_ms / kPeerMilliseconds;
  state.counters["logl"] = tbk::ResultScalar(tbk::kScalarLogl);
}
BENCHMARK(BM_LatentClassLogitFit)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
