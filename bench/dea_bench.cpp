// FRONTIER;DEA on generated units with 4 inputs and 1 output under variable returns to scale,
// run as the command loop runs it, against R loops of lpSolve::lp timed once on the
// development machine (kPeerMilliseconds, kBootstrapPeerMilliseconds); the counter
// ratio_to_lpsolve is the mean time of one command over the peer's (target at most 0.5).
// - 4,800 units: the input- and output-oriented programs of every unit (9,600 programs of
//   4,801 variables) on the worker pool, the summary and the saved variables; the peer is
//   bench/dea_bench.R over the same programs on data of the same shape.
// - 500 units with ;Nbt=200: the ordinary programs, then the naive bootstrap of the
//   input-oriented scores (100,000 programs of 501 variables on pseudo-samples); the peer is
//   bench/dea_bootstrap_bench.R, the same scheme on data of the same shape.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>

#include "bench/bench_engine.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"

namespace {

constexpr int kUnits = 4800;
constexpr int kColumns = 12;  // y, x1..x4 and the efficiency variables
// The R loop of bench/dea_bench.R on the development machine (8 cores shared with other jobs,
// load about 28): 915.3 s, mean input-oriented score 0.815285, output-oriented 0.827720. The
// same command through tarbek-run took 15.5 s beside it (ratio 0.017), means 0.8166 and 0.8290
// on its own draws of the same shape.
constexpr double kPeerMilliseconds = 915302.0;

// The bootstrap's peer, bench/dea_bootstrap_bench.R, on the same machine (load about 33):
// 1,233.4 s, mean score 0.859402. The same command through tarbek-run on R's data took 12.0 s
// and 17.6 s (load 37) beside it (ratio 0.010 to 0.014), mean score 0.85940.
constexpr int kBootstrapUnits = 500;
constexpr double kBootstrapPeerMilliseconds = 1233390.0;

// units rows of x_k ~ U(1, 10), y = exp(0.2 sum ln x_k - |N(0, 0.09)|).
void Fill(int units, unsigned seed) {
  static tbk::CDataArea area(static_cast<std::int64_t>(kUnits) * kColumns);
  tbk::bench::PrepareDataArea(units, kColumns, {"Y", "X1", "X2", "X3", "X4"});
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(1.0, 10.0);
  std::normal_distribution<double> z(0.0, 0.3);
  for (int r = 1; r <= units; ++r) {
    double s = 0.0;
    for (int k = 1; k <= 4; ++k) {
      const double x = u(rng);
      tbk::StoreDataCell(r, k + 1, x);
      s += std::log(x);
    }
    tbk::StoreDataCell(r, 1, std::exp(0.2 * s - std::abs(z(rng))));
  }
}

void BM_DeaVariableReturns(benchmark::State& state) {
  Fill(kUnits, 122);
  double total_ms = 0.0;
  for (auto _ : state) {
    total_ms += tbk::bench::RunTimedModelCommand(tbk::kModelFrontier, "LHS=Y;RHS=X1,X2,X3,X4;DEA$");
    benchmark::DoNotOptimize(tbk::ResultScalar(tbk::kScalarExitcode));
  }
  state.SetItemsProcessed(state.iterations() * 2 * kUnits);
  state.counters["ratio_to_lpsolve"] =
      total_ms / static_cast<double>(state.iterations()) / kPeerMilliseconds;
  state.counters["exitcode"] = tbk::ResultScalar(tbk::kScalarExitcode);
}
BENCHMARK(BM_DeaVariableReturns)->Unit(benchmark::kMillisecond);

void BM_DeaBootstrap(benchmark::State& state) {
  Fill(kBootstrapUnits, 123);
  double total_ms = 0.0;
  for (auto _ : state) {
    total_ms +=
        tbk::bench::RunTimedModelCommand(tbk::kModelFrontier, "LHS=Y;RHS=X1,X2,X3,X4;DEA;NBT=200$");
    benchmark::DoNotOptimize(tbk::ResultScalar(tbk::kScalarExitcode));
  }
  state.SetItemsProcessed(state.iterations() * 202 * kBootstrapUnits);
  state.counters["ratio_to_lpsolve"] =
      total_ms / static_cast<double>(state.iterations()) / kBootstrapPeerMilliseconds;
  state.counters["exitcode"] = tbk::ResultScalar(tbk::kScalarExitcode);
}
BENCHMARK(BM_DeaBootstrap)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
