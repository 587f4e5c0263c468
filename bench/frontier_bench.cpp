// FRONTIER on 1,000,000 generated rows with a constant and 9 regressors (the normal-half normal
// frontier, 12 parameters): FRONTIER;Lhs=y;Rhs=one,x1,...,x9$ run as the command loop runs it
// (the pre-scan, the data pass, least squares and its moments, the BFGS iterations of criterion
// 11 on the worker pool, the Newton steps that finish them, the exact Hessian, the tests and the
// table). The peer is R's optim (BFGS with the analytic gradient, then optimHess) of the same
// log-likelihood on data of the same shape (bench/frontier_bench.R), timed once on the
// development machine: kPeerMilliseconds. The counter ratio_to_optim is the mean time of one
// command over the peer's (target at most 0.5).
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "bench/bench_engine.h"
#include "fsrc/core/stored_results.h"

namespace {

constexpr int kRows = 1000000;
constexpr int kRegressors = 9;
constexpr int kColumns = 16;  // y, x1..x9 and the prepared columns of the pre-scan
// R's optim on the data of bench/frontier_bench.R, one fit on the development machine (8
// cores shared with other jobs, load about 22): 275.8 s, log likelihood -931890.0865, lambda
// 1.1925, sigma 0.7790. This command took 8.97 s beside it (ratio 0.033), lambda 1.2119.
constexpr double kPeerMilliseconds = 275771.0;

// y = 0.2 + b'x + v - u, v ~ N(0, 0.25), u = 0.6 |N(0, 1)|.
tbk::CDataArea& Area() {
  static tbk::CDataArea area(static_cast<std::int64_t>(kRows) * kColumns);
  static bool filled = [] {
    std::vector<std::string> names{"Y"};
    for (int k = 1; k <= kRegressors; ++k) names.push_back("X" + std::to_string(k));
    tbk::bench::PrepareDataArea(kRows, kColumns, names);
    std::mt19937_64 rng(53);
    std::normal_distribution<double> z;
    for (int r = 1; r <= kRows; ++r) {
      double v = 0.2;
      for (int k = 1; k <= kRegressors; ++k) {
        const double x = z(rng);
        tbk::StoreDataCell(r, k + 1, x);
        v += (k % 2 == 1 ? 0.3 : -0.3) * x;
      }
      v += 0.5 * z(rng) - 0.6 * std::abs(z(rng));
      tbk::StoreDataCell(r, 1, v);
    }
    return true;
  }();
  (void)filled;
  return area;
}

void BM_FrontierMillionRows(benchmark::State& state) {
  Area();
  double total_ms = 0.0;
  for (auto _ : state) {
    total_ms += tbk::bench::RunTimedModelCommand(tbk::kModelFrontier,
                                                 "LHS=Y;RHS=ONE,X1,X2,X3,X4,X5,X6,X7,X8,X9$");
    benchmark::DoNotOptimize(tbk::ResultScalar(tbk::kScalarLogl));
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["ratio_to_optim"] =
      total_ms / static_cast<double>(state.iterations()) / kPeerMilliseconds;
  state.counters["logl"] = tbk::ResultScalar(tbk::kScalarLogl);
  state.counters["lambda"] = tbk::ResultScalar(tbk::kScalarLmda);
}
BENCHMARK(BM_FrontierMillionRows)->Unit(benchmark::kMillisecond);

}  // namespace
