// VOSKAR with a three-level tree on 50,000 generated choice situations of 6 alternatives with
// 8 attributes each (300,000 rows): VOSKAR;Lhs=choice;Choices=a1,...,a6;
// Tree=L1[b1(a1,a2),b2(a3)],L2[b3(a4,a5),b4(a6)];Rhs=x1,...,x8$ run as the command loop runs
// it (the pre-scan, the tree, the one data pass, the multinomial logit start, the BFGS
// iterations of criterion 17 with its exact gradient over blocks of situations on the worker
// pool, and the exact Hessian for the covariance). The data are made by the same arithmetic
// as bench/nested_voskar_bench.R (Weyl sequences, Box-Muller normals, Gumbel errors), whose
// optim fit of the same log likelihood took kPeerMilliseconds on the development machine; the
// counter ratio_to_optim is this command's mean time over it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_engine.h"
#include "fsrc/core/stored_results.h"

namespace {

constexpr int kSituations = 50000;
constexpr int kAlternatives = 6;
constexpr int kAttributes = 8;
constexpr int kRows = kSituations * kAlternatives;
constexpr int kColumns = 16;  // choice, x1..x8 and the prepared columns of the pre-scan
constexpr double kPeerMilliseconds = 1316185.0;  // Rscript bench/nested_voskar_bench.R

double Weyl(double k, double a) {
  const double v = k * a;
  return v - std::floor(v);
}
double Normal(double k, double a, double b) {
  return std::sqrt(-2.0 * std::log(1.0 - Weyl(k, a))) * std::cos(2.0 * M_PI * Weyl(k, b));
}

tbk::CDataArea& Area() {
  static tbk::CDataArea area(static_cast<std::int64_t>(kRows) * kColumns);
  static bool filled = [] {
    std::vector<std::string> names = {"CHOICE"};
    for (int k = 1; k <= kAttributes; ++k) names.push_back("X" + std::to_string(k));
    tbk::bench::PrepareDataArea(kRows, kColumns, names);
    const double beta[kAttributes] = {0.5, -0.5, 1.0, -1.0, 0.25, -0.25, 0.75, -0.75};
    for (int s = 0; s < kSituations; ++s) {
      int best = 0;
      double top = -1e300;
      for (int j = 0; j < kAlternatives; ++j) {
        const int r = s * kAlternatives + j + 1;
        const double w = std::clamp(Weyl(r, std::sqrt(7.0)), 1e-12, 1.0 - 1e-12);
        double v = -std::log(-std::log(w));
        for (int k = 0; k < kAttributes; ++k) {
          const double x =
              Normal(r + static_cast<double>(k) * kRows, std::sqrt(2.0), std::sqrt(3.0));
          tbk::StoreDataCell(r, k + 2, x);
          v += beta[k] * x;
        }
        if (v > top) {
          top = v;
          best = j;
        }
      }
      for (int j = 0; j < kAlternatives; ++j)
        tbk::StoreDataCell(s * kAlternatives + j + 1, 1, j == best ? 1.0 : 0.0);
    }
    return true;
  }();
  (void)filled;
  return area;
}

void BM_VoskarNestedLogit(benchmark::State& state) {
  Area();
  double total_ms = 0.0;
  for (auto _ : state) {
    total_ms += tbk::bench::RunTimedModelCommand(
        tbk::kModelVoskar,
        "LHS=CHOICE;CHOICES=A1,A2,A3,A4,A5,A6;TREE=L1[B1(A1,A2),B2(A3)],L2[B3(A4,A5),B4(A6)];"
        "RHS=X1,X2,X3,X4,X5,X6,X7,X8$");
    benchmark::DoNotOptimize(tbk::ResultScalar(tbk::kScalarLogl));
  }
  state.SetItemsProcessed(state.iterations() * kSituations);
  state.counters["ratio_to_optim"] =
      total_ms / static_cast<double>(state.iterations()) / kPeerMilliseconds;
}
BENCHMARK(BM_VoskarNestedLogit)->Unit(benchmark::kMillisecond);

}  // namespace
