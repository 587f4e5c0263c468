// The unconditional fixed-effects LOGIT (LOGIT;...;FEM) on panels of 5 periods with five
// regressors: y = 1[x'b + a_i + e > 0], e logistic, a_i and x normal. Two sizes:
// - 2,000 groups, the peer's panel: R's glm(binomial) with factor(id) dummies on the same data
//   (bench/fixed_effects_logit_bench.R generates it by the same arithmetic), timed once on the
//   development machine; that time is kPeerMilliseconds, so this benchmark never runs R. The
//   counter ratio_to_glm is the mean time of one command over the peer's (target at most 0.5).
// - 100,000 groups (500,000 rows), the estimator's limit, which glm cannot fit: the counter
//   ms_per_iteration is the time of one command over its Newton iterations.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "bench/bench_engine.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/stored_results.h"

namespace {

constexpr int kPeriods = 5;
constexpr int kColumns = 12;  // y, x1..x5 and the prepared columns of the pre-scan
// R's glm on the 2,000-group panel (bench/fixed_effects_logit_bench.R) on the development
// machine (8 cores shared with other jobs, load about 30): after 4 minutes 21 s of processor
// time the fit had not ended, so this is a lower bound of the peer's time and ratio_to_glm an
// upper bound. The same command through tarbek-run (READ, the pooled start model and the
// Newton iterations) took 0.07 to 0.15 s there, and the 100,000-group panel 2.7 s in all.
constexpr double kPeerMilliseconds = 261000.0;

double Uniform(double k, double a) {
  const double v = k * a;
  return v - std::floor(v);
}
double Normal(double k, double a, double b) {
  return std::sqrt(-2.0 * std::log(1.0 - Uniform(k, a))) *
         std::cos(2.0 * std::numbers::pi * Uniform(k, b));
}

void Fill(int groups) {
  const int rows = groups * kPeriods;
  tbk::bench::PrepareDataArea(rows, kColumns, {"Y", "X1", "X2", "X3", "X4", "X5"});
  const double beta[5] = {0.5, -0.5, 0.25, -0.25, 1.0};
  const double p[5] = {2, 5, 11, 17, 23}, q[5] = {3, 7, 13, 19, 41};
  for (int r = 1; r <= rows; ++r) {
    const double i = r;
    const double g = (r - 1) / kPeriods + 1;
    double z = Normal(g, std::sqrt(29.0), std::sqrt(31.0));
    for (int j = 1; j <= 5; ++j) {
      const double x = Normal(i, std::sqrt(p[j - 1]), std::sqrt(q[j - 1]));
      tbk::StoreDataCell(r, j + 1, x);
      z += beta[j - 1] * x;
    }
    const double u = Uniform(i, std::sqrt(37.0));
    z += std::log(u) - std::log(1.0 - u);
    tbk::StoreDataCell(r, 1, z > 0.0 ? 1.0 : 0.0);
  }
}

void Run(benchmark::State& state, int groups) {
  static tbk::CDataArea area(static_cast<std::int64_t>(100000) * kPeriods * kColumns);
  Fill(groups);
  double total_ms = 0.0;
  for (auto _ : state) {
    total_ms += tbk::bench::RunTimedModelCommand(tbk::kModelLogit,
                                                 "LHS=Y;RHS=ONE,X1,X2,X3,X4,X5;FEM;PDS=5$");
    benchmark::DoNotOptimize(tbk::ResultScalar(tbk::kScalarLogl));
  }
  const double mean_ms = total_ms / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * groups * kPeriods);
  if (groups == 2000) state.counters["ratio_to_glm"] = mean_ms / kPeerMilliseconds;
  state.counters["ms_per_iteration"] =
      mean_ms / std::max(1, tbk::OptimizerSettings.current_iteration);
  state.counters["logl"] = tbk::ResultScalar(tbk::kScalarLogl);
}

void BM_FixedEffectsLogit2000(benchmark::State& state) {
  Run(state, 2000);
}
void BM_FixedEffectsLogit100000(benchmark::State& state) {
  Run(state, 100000);
}
BENCHMARK(BM_FixedEffectsLogit2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedEffectsLogit100000)->Unit(benchmark::kMillisecond);

}  // namespace
