// FUNCTION over 1,000,000 rows: FUNCTION;Labels=b0,b1,b2,b3,b4;Start=...;
// Fcn=b0+b1*x1+b2*x2^2+b3*Log(x3)+b4*x1*x4;Keep=f$ run as the command loop runs it (the
// pre-scan, the set-up and compilation, one pass of the code-9 criterion that keeps every
// value and totals them), against a plain C++ loop computing and keeping the same values and
// total. The figure to watch is the ratio of the first benchmark to the second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/startup.h"
#include "fsrc/dispatch/command_routines.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/prescan/prescan.h"

namespace {

constexpr int kRows = 1000000;
constexpr int kColumns = 10;  // x1..x4, the prepared columns of the pre-scan and F

tbk::CDataArea& Area() {
  static tbk::CDataArea area(static_cast<std::int64_t>(kRows) * kColumns);
  static bool filled = [] {
    tbk::InstallCommandRoutines();
    tbk::ResetWorkspaceRecords();
    tbk::ResetObservationLoopRecords();
    tbk::ResetOutputRecords();
    for (auto reset : tbk::SubsystemResetRoutines.at_reset) reset();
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
      for (int j = 1; j <= 4; ++j)
        tbk::StoreDataCell(r, j, j == 3 ? 0.5 + std::fabs(z(rng)) : z(rng));
    }
    return true;
  }();
  (void)filled;
  return area;
}

void RunFunctionCommand(benchmark::State& state) {
  Area();
  for (auto _ : state) {
    tbk::CommandBuffer.Assign(
        "LABELS=B0,B1,B2,B3,B4;START=0.5,1.2,-0.7,0.3,2;"
        "FCN=B0+B1*X1+B2*X2^2+B3*LOG(X3)+B4*X1*X4;KEEP=F$");
    tbk::CurrentCommandNumber = tbk::kVerbModel;
    tbk::CurrentModelCode = tbk::kModelFunction;
    tbk::ModelCommandRecord command;
    tbk::PrescanModelCommand(command);
    tbk::CallModelRoutine(tbk::CurrentModelCode, command);
    benchmark::DoNotOptimize(tbk::ResultScalar(tbk::kScalarLogl));
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_FunctionCommand(benchmark::State& state) {
  RunFunctionCommand(state);
}
BENCHMARK(BM_FunctionCommand)->Unit(benchmark::kMillisecond);

// The same on one lane of the worker pool: the evaluator's own cost against the plain loop,
// whatever else the machine is running.
void BM_FunctionCommandOneLane(benchmark::State& state) {
  const tbk::RestoreOnExit lanes(tbk::CriterionBlockSettings.threads, 1);
  RunFunctionCommand(state);
}
BENCHMARK(BM_FunctionCommandOneLane)->Unit(benchmark::kMillisecond);

void BM_PlainLoop(benchmark::State& state) {
  Area();
  const double b[] = {0.5, 1.2, -0.7, 0.3, 2.0};
  for (auto _ : state) {
    double total = 0.0;
    for (int r = 1; r <= kRows; ++r) {
      const double* row = tbk::DataRowCells(r);
      const double f = b[0] + b[1] * row[1] + b[2] * row[2] * row[2] + b[3] * std::log(row[3]) +
                       b[4] * row[1] * row[4];
      tbk::StoreDataCell(r, 9, f);
      total += f;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond);

}  // namespace
