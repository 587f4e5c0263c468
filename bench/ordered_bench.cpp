// ORDERED on 500,000 generated rows with a constant and 9 regressors and four outcomes (12
// parameters): ORDERED;Lhs=y;Rhs=one,x1,...,x9$ run as the command loop runs it (the pre-scan,
// the data pass, the iterations of criterion 4, the exact Hessian, the covariance and the
// tables). R's ordinal::clm on data of the same shape is timed by ordered_bench.R beside this
// file; the figure to watch is the ratio of the two.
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

constexpr int kRows = 500000;
constexpr int kRegressors = 9;
constexpr int kColumns = 16;  // y, x1..x9 and the prepared columns of the pre-scan

// y = the number of the thresholds 0, 0.8 and 1.6 below 0.2 + b'x + e, e standard normal.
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
    tbk::SetVariableName(2, tbk::EngineName("Y"));
    for (int k = 1; k <= kRegressors; ++k)
      tbk::SetVariableName(k + 2, tbk::EngineName("X" + std::to_string(k)));
    tbk::DataAreaShape.VariableCount = kRegressors + 1;
    std::mt19937_64 rng(52);
    std::normal_distribution<double> z;
    for (int r = 1; r <= kRows; ++r) {
      double v = 0.2 + z(rng);
      for (int k = 1; k <= kRegressors; ++k) {
        const double x = z(rng);
        tbk::StoreDataCell(r, k + 1, x);
        v += (k % 2 == 0 ? -0.3 : 0.3) * x;
      }
      tbk::StoreDataCell(r, 1,
                         (v > 0.0 ? 1.0 : 0.0) + (v > 0.8 ? 1.0 : 0.0) + (v > 1.6 ? 1.0 : 0.0));
    }
    return true;
  }();
  (void)filled;
  return area;
}

void BM_OrderedHalfMillionRows(benchmark::State& state) {
  Area();
  for (auto _ : state) {
    tbk::CommandBuffer.Assign("LHS=Y;RHS=ONE,X1,X2,X3,X4,X5,X6,X7,X8,X9$");
    tbk::CurrentCommandNumber = tbk::kVerbModel;
    tbk::CurrentModelCode = tbk::kModelOrderedProbit;
    tbk::ModelCommandRecord command;
    tbk::PrescanModelCommand(command);
    tbk::CallModelRoutine(tbk::CurrentModelCode, command);
    benchmark::DoNotOptimize(tbk::ResultScalar(tbk::kScalarLogl));
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_OrderedHalfMillionRows)->Unit(benchmark::kMillisecond);

}  // namespace
