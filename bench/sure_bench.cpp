// SURE on 200,000 generated rows, 5 equations each with a constant and 2 regressors of its
// own: SURE;Eq1=y1,one,a1,b1;...;Eq5=y5,one,a5,b5$ run as the command loop runs it (the
// pre-scan, the data pass, the iterated GLS to convergence, the tables). R's systemfit
// iterated SUR on data of the same shape is timed by sure_bench.R beside this file; the figure
// to watch is the ratio of the two.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/startup.h"
#include "fsrc/dispatch/command_routines.h"
#include "fsrc/estimation/prescan/prescan.h"

namespace {

constexpr int kRows = 200000;
constexpr int kEquations = 5;
constexpr int kColumns = 3 * kEquations + 6;  // y, a, b per equation and the prepared columns

// y_e = 1 + 0.5 a_e - 0.3 b_e + u_e, the u_e correlated through a common normal term.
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
    for (int e = 1; e <= kEquations; ++e) {
      const std::string n = std::to_string(e);
      tbk::SetVariableName(3 * e - 1, tbk::EngineName("Y" + n));
      tbk::SetVariableName(3 * e, tbk::EngineName("A" + n));
      tbk::SetVariableName(3 * e + 1, tbk::EngineName("B" + n));
    }
    tbk::DataAreaShape.VariableCount = 3 * kEquations;
    std::mt19937_64 rng(50);
    std::normal_distribution<double> z;
    for (int r = 1; r <= kRows; ++r) {
      const double common = z(rng);
      for (int e = 1; e <= kEquations; ++e) {
        const double a = z(rng), b = z(rng);
        tbk::StoreDataCell(r, 3 * e - 1, a);
        tbk::StoreDataCell(r, 3 * e, b);
        tbk::StoreDataCell(r, 3 * e - 2, 1.0 + 0.5 * a - 0.3 * b + 0.6 * common + z(rng));
      }
    }
    return true;
  }();
  (void)filled;
  return area;
}

void BM_SureFiveEquations(benchmark::State& state) {
  Area();
  std::string command;
  for (int e = 1; e <= kEquations; ++e) {
    const std::string n = std::to_string(e);
    command += "EQ" + n + "=Y" + n + ",ONE,A" + n + ",B" + n + ";";
  }
  command.back() = '$';
  for (auto _ : state) {
    tbk::CommandBuffer.Assign(command);
    tbk::CurrentCommandNumber = tbk::kVerbModel;
    tbk::CurrentModelCode = tbk::kModelSure;
    tbk::ModelCommandRecord command;
    tbk::PrescanModelCommand(command);
    tbk::CallModelRoutine(tbk::CurrentModelCode, command);
    benchmark::DoNotOptimize(tbk::ResultScalar(tbk::kScalarLogl));
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SureFiveEquations)->Unit(benchmark::kMillisecond);

}  // namespace
