// VOSKAR on 100,000 generated choice situations of 4 alternatives with 8 attributes each
// (400,000 rows): VOSKAR;Lhs=choice;Choices=a,b,c,d;Rhs=x1,...,x8$ run as the command loop runs
// it (the pre-scan, the choice list, the one pass that assembles and checks every situation,
// and the Newton iterations of criterion 24 over the kept situations). survival::clogit on
// data of the same shape is timed by voskar_bench.R beside this file; the figure to watch is
// the ratio of the two.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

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

constexpr int kSituations = 100000;
constexpr int kAlternatives = 4;
constexpr int kAttributes = 8;
constexpr int kRows = kSituations * kAlternatives;
constexpr int kColumns = 16;  // choice, x1..x8 and the prepared columns of the pre-scan

// Utilities b'x plus a type I extreme value draw; the largest is chosen.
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
    tbk::SetVariableName(2, tbk::EngineName("CHOICE"));
    for (int k = 1; k <= kAttributes; ++k)
      tbk::SetVariableName(k + 2, tbk::EngineName("X" + std::to_string(k)));
    tbk::DataAreaShape.VariableCount = kAttributes + 1;
    std::mt19937_64 rng(58);
    std::normal_distribution<double> z;
    std::uniform_real_distribution<double> u(1e-12, 1.0);
    const double beta[kAttributes] = {0.5, -0.5, 1.0, -1.0, 0.25, -0.25, 0.75, -0.75};
    for (int s = 0; s < kSituations; ++s) {
      int best = 0;
      double top = -1e300;
      for (int j = 0; j < kAlternatives; ++j) {
        const int r = s * kAlternatives + j + 1;
        double v = -std::log(-std::log(u(rng)));
        for (int k = 0; k < kAttributes; ++k) {
          const double x = z(rng);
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

void BM_VoskarConditionalLogit(benchmark::State& state) {
  Area();
  for (auto _ : state) {
    tbk::CommandBuffer.Assign("LHS=CHOICE;CHOICES=A,B,C,D;RHS=X1,X2,X3,X4,X5,X6,X7,X8$");
    tbk::CurrentCommandNumber = tbk::kVerbModel;
    tbk::CurrentModelCode = tbk::kModelVoskar;
    tbk::ModelCommandRecord command;
    tbk::PrescanModelCommand(command);
    tbk::CallModelRoutine(tbk::CurrentModelCode, command);
    benchmark::DoNotOptimize(tbk::ResultScalar(tbk::kScalarLogl));
  }
  state.SetItemsProcessed(state.iterations() * kSituations);
}
BENCHMARK(BM_VoskarConditionalLogit)->Unit(benchmark::kMillisecond);

}  // namespace
