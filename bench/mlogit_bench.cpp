// LOGIT with five outcomes on 200,000 generated rows, a constant and 9 regressors (10
// regressors, 40 parameters): LOGIT;Lhs=y;Rhs=one,x1,...,x9$ run as the command loop runs it
// (the pre-scan, the one data pass that collects the sample, the Newton iterations of
// criterion 2 with its exact multinomial Hessian, the covariance and the table).
// nnet::multinom on data of the same shape is timed by mlogit_bench.R beside this file; the
// figure to watch is the ratio of the two.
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
constexpr int kRegressors = 9;
constexpr int kOutcomes = 5;
constexpr int kColumns = 16;  // y, x1..x9 and the prepared columns of the pre-scan

// y = the outcome of largest utility 0.1 j + b_j'x + e_j, e_j type I extreme value.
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
    std::mt19937_64 rng(53);
    std::normal_distribution<double> z;
    std::uniform_real_distribution<double> u(1e-12, 1.0);
    double x[kRegressors + 1];
    for (int r = 1; r <= kRows; ++r) {
      for (int k = 1; k <= kRegressors; ++k) {
        x[k] = z(rng);
        tbk::StoreDataCell(r, k + 1, x[k]);
      }
      int best = 0;
      double top = -1e300;
      for (int j = 0; j < kOutcomes; ++j) {
        double v = 0.1 * j - std::log(-std::log(u(rng)));
        if (j > 0)
          for (int k = 1; k <= kRegressors; ++k) v += 0.1 * ((j + k) % 3 - 1) * x[k];
        if (v > top) {
          top = v;
          best = j;
        }
      }
      tbk::StoreDataCell(r, 1, best);
    }
    return true;
  }();
  (void)filled;
  return area;
}

void BM_MultinomialLogit(benchmark::State& state) {
  Area();
  for (auto _ : state) {
    tbk::CommandBuffer.Assign("LHS=Y;RHS=ONE,X1,X2,X3,X4,X5,X6,X7,X8,X9$");
    tbk::CurrentCommandNumber = tbk::kVerbModel;
    tbk::CurrentModelCode = tbk::kModelLogit;
    tbk::ModelCommandRecord command;
    tbk::PrescanModelCommand(command);
    tbk::CallModelRoutine(tbk::CurrentModelCode, command);
    benchmark::DoNotOptimize(tbk::ResultScalar(tbk::kScalarLogl));
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_MultinomialLogit)->Unit(benchmark::kMillisecond);

}  // namespace
