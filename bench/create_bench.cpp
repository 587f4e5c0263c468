// CREATE over 1,000,000 rows: CREATE;y=log(x1)+x2*x3-phi(x4)$ compiled once and run through
// the row loop (NextObservation, the segment evaluator, the write-back of y), against a plain
// C++ loop computing the same column with the same routines. R's vectorised equivalent
// (y <- log(x1) + x2*x3 - pnorm(x4) on data frame columns) is timed by create_bench.R beside
// this file; the figure to watch is the ratio of the first benchmark to the second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/transform/create_command.h"

namespace {

constexpr int kRows = 1000000;
constexpr int kColumns = 8;  // x1..x4, y and room

// The data area shaped as 1,000,000 rows of 8 variable slots, x1 > 0.
tbk::CDataArea& Area() {
  static tbk::CDataArea area(static_cast<std::int64_t>(kRows) * kColumns);
  static bool filled = [] {
    tbk::ResetWorkspaceRecords();
    tbk::ResetObservationLoopRecords();
    tbk::ResetOutputRecords();
    tbk::OutputSwitches.InputMode = 0;
    tbk::DataAreaShape.ColumnsPerRow = kColumns;
    tbk::DataAreaShape.RowCount = kRows;
    tbk::DataAreaShape.ActiveRowCount = kRows;
    tbk::DataAreaShape.SampleCount = kRows;
    tbk::DataAreaShape.DataRowMark = kRows + 1;
    tbk::DataAreaShape.FullSampleSwitch = 1;
    const char* names[] = {"X1", "X2", "X3", "X4"};
    for (int j = 0; j < 4; ++j) tbk::SetVariableName(j + 2, tbk::EngineName(names[j]));
    tbk::DataAreaShape.VariableCount = 4;
    std::mt19937_64 rng(7);
    std::normal_distribution<double> z;
    for (int r = 1; r <= kRows; ++r) {
      tbk::StoreDataCell(r, 1, 0.5 + std::fabs(z(rng)));
      for (int j = 2; j <= 4; ++j) tbk::StoreDataCell(r, j, z(rng));
    }
    return true;
  }();
  (void)filled;
  return area;
}

void BM_CreateCommand(benchmark::State& state) {
  Area();
  for (auto _ : state) {
    tbk::CommandBuffer.Assign("Y=LOG(X1)+X2*X3-PHI(X4)$");
    tbk::RunCreateCommand();
    benchmark::DoNotOptimize(tbk::FetchDataCell(kRows, 5));
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_CreateCommand)->Unit(benchmark::kMillisecond);

void BM_PlainLoop(benchmark::State& state) {
  Area();
  for (auto _ : state) {
    for (int r = 1; r <= kRows; ++r) {
      const double* row = tbk::DataRowCells(r);
      tbk::StoreDataCell(r, 6, std::log(row[1]) + row[2] * row[3] - tbk::NormalCdf(row[4]));
    }
    benchmark::DoNotOptimize(tbk::FetchDataCell(kRows, 6));
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond);

}  // namespace
