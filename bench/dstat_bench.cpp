// DSTAT on 1,000,000 generated rows of 10 variables: DSTAT;Rhs=X1,...,X10$ run as the command
// loop runs it (the pre-scan, the pass of sums of powers, the pass of squared deviations, the
// table and LASTDSTA; no output file is open). R's colMeans and apply(x, 2, sd) on data of the
// same shape are timed by dstat_bench.R beside this file; the figure to watch is the ratio of
// the two (about 0.25 s here against 1.9 s for R, both on the loaded machine where they were
// first run).
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/startup.h"
#include "fsrc/dispatch/command_routines.h"
#include "fsrc/estimation/prescan/prescan.h"

namespace {

constexpr int kRows = 1000000;
constexpr int kVariables = 10;
constexpr int kColumns = 16;  // x1..x10 and room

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
    for (int k = 1; k <= kVariables; ++k)
      tbk::SetVariableName(k + 1, tbk::EngineName("X" + std::to_string(k)));
    tbk::DataAreaShape.VariableCount = kVariables;
    std::mt19937_64 rng(59);
    std::normal_distribution<double> z;
    for (int r = 1; r <= kRows; ++r)
      for (int k = 1; k <= kVariables; ++k) tbk::StoreDataCell(r, k, k + z(rng) * k);
    return true;
  }();
  (void)filled;
  return area;
}

void BM_DstatMillionRows(benchmark::State& state) {
  Area();
  for (auto _ : state) {
    tbk::CommandBuffer.Assign("RHS=X1,X2,X3,X4,X5,X6,X7,X8,X9,X10$");
    tbk::CurrentCommandNumber = tbk::kVerbModel;
    tbk::CurrentModelCode = tbk::kModelDescriptiveStatistics;
    tbk::ModelCommandRecord command;
    tbk::PrescanModelCommand(command);
    tbk::CallModelRoutine(tbk::CurrentModelCode, command);
    benchmark::DoNotOptimize(tbk::GetMatrixWorkElement(1));
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_DstatMillionRows)->Unit(benchmark::kMillisecond);

}  // namespace
