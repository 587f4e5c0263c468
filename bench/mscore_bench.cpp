// MSCORE on 10,000 generated observations with K = 5 and 20 bootstrap samples, as the command
// loop runs it, and the step that makes each line search O(n log n): the nodes of one line
// search built by sorting the (angle, tag) pairs and merging neighbours, against inserting the
// pairs one by one into an ascending linked list (the plain form of the search, O(n^2) per line
// search). The counter ratio_to_list_insertion is the sorted merge's time over the list's on
// the same pairs (target at most 0.5); the whole command with list insertion would take hours.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_engine.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/descriptive/maximum_score.h"

namespace {

constexpr int kRows = 10000;
constexpr int kRegressors = 4;  // and ONE: K = 5

// y = 1[0.5 + x1 - x2 + 0.5 x3 - 0.5 x4 + logistic > 0], x ~ N(0, 1).
tbk::CDataArea& Area() {
  static tbk::CDataArea area(static_cast<std::int64_t>(kRows) * 8);
  static bool filled = [] {
    tbk::bench::PrepareDataArea(kRows, 8, {"Y", "X1", "X2", "X3", "X4"});
    std::mt19937_64 rng(134);
    std::normal_distribution<double> z(0.0, 1.0);
    std::uniform_real_distribution<double> u(1e-9, 1.0 - 1e-9);
    const double b[kRegressors] = {1.0, -1.0, 0.5, -0.5};
    for (int r = 1; r <= kRows; ++r) {
      double index = 0.5 + std::log(u(rng) / (1.0 - u(rng)));
      for (int k = 0; k < kRegressors; ++k) {
        const double x = z(rng);
        tbk::StoreDataCell(r, k + 2, x);
        index += b[k] * x;
      }
      tbk::StoreDataCell(r, 1, index > 0.0 ? 1.0 : 0.0);
    }
    return true;
  }();
  (void)filled;
  return area;
}

void BM_MscoreCommand(benchmark::State& state) {
  Area();
  double total_ms = 0.0;
  for (auto _ : state) {
    total_ms += tbk::bench::RunTimedModelCommand(tbk::kModelMaximumScore,
                                                 "LHS=Y;RHS=ONE,X1,X2,X3,X4;NBT=20$");
    benchmark::DoNotOptimize(tbk::ResultScalar(tbk::kScalarExitcode));
  }
  state.counters["ms_per_command"] = total_ms / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MscoreCommand)->Unit(benchmark::kMillisecond)->Iterations(1);

// The pairs of one line search on data of the same shape: angles in [0, pi), tags +-2000.
std::vector<tbk::CriticalAngle> LineSearchPairs() {
  std::mt19937_64 rng(8012083);
  std::uniform_real_distribution<double> angle(0.0, std::numbers::pi);
  std::vector<tbk::CriticalAngle> pairs(kRows);
  for (int i = 0; i < kRows; ++i)
    pairs[static_cast<std::size_t>(i)] = {angle(rng), i % 2 != 0 ? 2000 : -2000};
  return pairs;
}

double TimeMs(const std::function<void()>& f, int repeats) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < repeats; ++r) f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() /
         repeats;
}

void BM_LineSearchNodes(benchmark::State& state) {
  const std::vector<tbk::CriticalAngle> pairs = LineSearchPairs();
  const double list_ms =
      TimeMs([&] { benchmark::DoNotOptimize(tbk::InsertCriticalAnglesIntoList(pairs)); }, 3);
  double total_ms = 0.0;
  for (auto _ : state)
    total_ms += TimeMs([&] { benchmark::DoNotOptimize(tbk::MergeCriticalAngles(pairs)); }, 1);
  state.counters["ratio_to_list_insertion"] =
      total_ms / static_cast<double>(state.iterations()) / list_ms;
}
BENCHMARK(BM_LineSearchNodes)->Unit(benchmark::kMicrosecond);

}  // namespace
