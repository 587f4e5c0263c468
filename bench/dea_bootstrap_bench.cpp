// FRONTIER;DEA;Nbt=200 on 500 generated units with 4 inputs and 1 output under variable
// returns to scale: the ordinary programs of both orientations, then the naive bootstrap of the
// input-oriented scores (100,000 programs of 501 variables on pseudo-samples) on the worker
// pool, run as the command loop runs it. The peer is an R loop of lpSolve::lp over the same
// scheme on data of the same shape (bench/dea_bootstrap_bench.R), timed once on the
// development machine: kPeerMilliseconds. The counter ratio_to_lpsolve is the mean time of one
// command over the peer's (target at most 0.5).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>

#include "bench/bench_engine.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"

namespace {

constexpr int kUnits = 500;
constexpr int kColumns = 12;  // y, x1..x4 and the efficiency variables
// The R loop of bench/dea_bootstrap_bench.R on the development machine (8 cores shared with
// other jobs): see the value below and the report of the run beside it.
constexpr double kPeerMilliseconds = 0.0;

// x_k ~ U(1, 10), y = exp(0.2 sum ln x_k - |N(0, 0.09)|).
tbk::CDataArea& Area() {
  static tbk::CDataArea area(static_cast<std::int64_t>(kUnits) * kColumns);
  static bool filled = [] {
    tbk::bench::PrepareDataArea(kUnits, kColumns, {"Y", "X1", "X2", "X3", "X4"});
    std::mt19937_64 rng(123);
    std::uniform_real_distribution<double> u(1.0, 10.0);
    std::normal_distribution<double> z(0.0, 0.3);
    for (int r = 1; r <= kUnits; ++r) {
      double s = 0.0;
      for (int k = 1; k <= 4; ++k) {
        const double x = u(rng);
        tbk::StoreDataCell(r, k + 1, x);
        s += std::log(x);
      }
      tbk::StoreDataCell(r, 1, std::exp(0.2 * s - std::abs(z(rng))));
    }
    return true;
  }();
  (void)filled;
  return area;
}

void BM_DeaBootstrap(benchmark::State& state) {
  Area();
  double total_ms = 0.0;
  for (auto _ : state) {
    total_ms +=
        tbk::bench::RunTimedModelCommand(tbk::kModelFrontier, "LHS=Y;RHS=X1,X2,X3,X4;DEA;NBT=200$");
    benchmark::DoNotOptimize(tbk::ResultScalar(tbk::kScalarExitcode));
  }
  state.SetItemsProcessed(state.iterations() * 202 * kUnits);
  state.counters["ratio_to_lpsolve"] =
      total_ms / static_cast<double>(state.iterations()) / kPeerMilliseconds;
  state.counters["exitcode"] = tbk::ResultScalar(tbk::kScalarExitcode);
}
BENCHMARK(BM_DeaBootstrap)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
