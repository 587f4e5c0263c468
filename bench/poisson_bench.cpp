// The Poisson regression's Newton iterations over 1,000,000 observations and 10 regressors
// (a constant and nine standard normals, true slopes 0.1), from the loaded sample. R's
// glm(poisson) on the same design is timed by poisson_bench.R beside this file; the figure to
// watch is the ratio of the two.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "fsrc/count/count_model_form.h"
#include "fsrc/count/count_sample.h"
#include "fsrc/count/poisson_fit.h"

namespace {

constexpr int kRows = 1000000;
constexpr int kRegressors = 10;

const tbk::CountSampleRecord& Sample() {
  static tbk::CountSampleRecord s = [] {
    tbk::CountSampleRecord r;
    r.N = kRows;
    r.K = kRegressors;
    std::mt19937_64 rng(7);
    std::normal_distribution<double> z;
    for (int i = 0; i < kRows; ++i) {
      double xb = 0.0;
      for (int k = 0; k < kRegressors; ++k) {
        const double v = k == 0 ? 1.0 : z(rng);
        r.x.push_back(v);
        xb += 0.1 * v;
      }
      std::poisson_distribution<int> pois(std::exp(xb));
      r.y.push_back(pois(rng));
      r.w.push_back(1.0);
      r.logExposure.push_back(0.0);
      r.limit.push_back(tbk::kNoCountLimit);
      r.integerLimit.push_back(0);
      r.direction.push_back(0);
      r.row.push_back(i + 1);
    }
    r.active = true;
    return r;
  }();
  return s;
}

void BM_PoissonNewton(benchmark::State& state) {
  const tbk::CountSampleRecord& s = Sample();
  const tbk::CountCriterionSettingsRecord settings{};
  for (auto _ : state) {
    tbk::PoissonFitResult r;
    benchmark::DoNotOptimize(tbk::FitPoissonRegression(s, settings, 100, 0, r));
    benchmark::DoNotOptimize(r.logL);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PoissonNewton)->Unit(benchmark::kMillisecond);

}  // namespace
