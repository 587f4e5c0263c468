// Moment accumulation: one pass over 1,000,000 rows x 10 variables with
// AccumulateCrossProducts (gathering the variables through an index list, as estimators do
// over the current observation), against a plain C++ loop computing the same X'X, and the
// whole estimator pattern: NextObservation over the data area plus the accumulation.
// The figure to watch is the ratio of the first to the second (aim: at most 1.5).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"
#include "fsrc/numerics/matrix_kernels.h"

namespace {

constexpr int kRows = 1000000;
constexpr int kVars = 10;

// The data by rows, with one leading element so that data.data() + r*kVars is the base
// pointer of row r + 1 (its element [1] the first variable).
const std::vector<double>& Data() {
  static const std::vector<double> data = [] {
    std::vector<double> d(static_cast<std::size_t>(kRows) * kVars + 1);
    std::mt19937_64 rng(42);
    std::normal_distribution<double> z;
    for (std::size_t k = 1; k < d.size(); ++k) d[k] = z(rng);
    return d;
  }();
  return data;
}

void BM_AccumulateCrossProducts(benchmark::State& state) {
  const std::vector<double>& data = Data();
  int idx[kVars + 1];
  for (int i = 1; i <= kVars; ++i) idx[i] = i;
  std::vector<double> S(kVars * (kVars + 1) / 2 + 1);
  for (auto _ : state) {
    std::fill(S.begin(), S.end(), 0.0);
    for (int r = 0; r < kRows; ++r)
      tbk::AccumulateCrossProducts(S.data(), data.data() + static_cast<std::size_t>(r) * kVars, idx,
                                   kVars, 1.0, 1);
    benchmark::DoNotOptimize(S.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_AccumulateCrossProducts)->Unit(benchmark::kMillisecond);

void BM_PlainLoopCrossProducts(benchmark::State& state) {
  const std::vector<double>& data = Data();
  double S[kVars][kVars];
  for (auto _ : state) {
    for (auto& row : S)
      for (double& s : row) s = 0.0;
    for (int r = 0; r < kRows; ++r) {
      const double* x = data.data() + static_cast<std::size_t>(r) * kVars + 1;
      for (int i = 0; i < kVars; ++i)
        for (int j = 0; j <= i; ++j) S[i][j] += x[i] * x[j];
    }
    benchmark::DoNotOptimize(&S[0][0]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PlainLoopCrossProducts)->Unit(benchmark::kMillisecond);

// The estimator's pattern: walk the sample (every other row rejected) and accumulate.
void BM_ObservationLoopWithMoments(benchmark::State& state) {
  using namespace tbk;
  static CDataArea area(static_cast<std::int64_t>(kRows) * kVars);
  DataAreaShape.ColumnsPerRow = kVars;
  DataAreaShape.RowCount = kRows;
  DataAreaShape.ActiveRowCount = kRows;
  DataAreaShape.VariableCount = kVars;
  DataAreaShape.FullSampleSwitch = 0;
  ResetObservationLoopRecords();
  const std::vector<double>& data = Data();
  for (int r = 1; r <= kRows; ++r)
    for (int v = 1; v <= kVars; ++v)
      StoreDataCell(r, v, data[static_cast<std::size_t>(r - 1) * kVars + v]);
  std::int32_t alternate = 0x15555555;  // rows 1, 3, 5, ... of every word
  AccessSampleFlagWord(0, alternate, 2);
  const int sample = CountFlaggedRows(kRows);
  int idx[kVars + 1];
  for (int i = 1; i <= kVars; ++i) idx[i] = i + 1;  // the data variables after ONE
  std::vector<double> S(kVars * (kVars + 1) / 2 + 1);
  for (auto _ : state) {
    std::fill(S.begin(), S.end(), 0.0);
    for (int k = 1; k <= sample; ++k) {
      DataAreaShape.SampleOrdinal = k;
      NextObservation();
      AccumulateCrossProducts(S.data(), CurrentObservation.base(), idx, kVars, 1.0, 1);
    }
    benchmark::DoNotOptimize(S.data());
  }
  state.SetItemsProcessed(state.iterations() * sample);
}
BENCHMARK(BM_ObservationLoopWithMoments)->Unit(benchmark::kMillisecond);

}  // namespace
