// REGRESS;Lhs=y;Rhs=x1,x2;Panel;Pds=8;DPD$ over 2,000 groups of 8 periods (the one- and
// two-step GMM estimators with the default instruments: current and one lag of x1, x2 and the
// group means in the last row; 28 moment conditions). R builds the same H, Z and moment sums
// from the same formulas in bench/dynamic_panel_bench.R (the data are generated alike there,
// from its own seed); the figure to watch is the ratio of the two times.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/startup.h"
#include "fsrc/dispatch/command_routines.h"

namespace {

constexpr int kGroups = 2000;
constexpr int kPeriods = 8;
constexpr int kRows = kGroups * kPeriods;
constexpr int kColumns = 12;  // y, x1, x2, the command's own columns, the row index

tbk::CDataArea& Area() {
  static tbk::CDataArea area(static_cast<std::int64_t>(kRows + 10) * kColumns);
  static bool filled = [] {
    tbk::InitializeEngine();
    tbk::ResetWorkspace();
    tbk::InstallCommandRoutines();
    tbk::OutputSwitches.InputMode = 0;
    tbk::DataAreaShape.ColumnsPerRow = kColumns;
    tbk::DataAreaShape.RowCount = kRows;
    tbk::DataAreaShape.ActiveRowCount = kRows;
    tbk::DataAreaShape.SampleCount = kRows;
    tbk::DataAreaShape.DataRowMark = kRows + 1;
    tbk::DataAreaShape.FullSampleSwitch = 1;
    const char* names[] = {"Y", "X1", "X2"};
    for (int j = 0; j < 3; ++j) tbk::SetVariableName(j + 2, tbk::EngineName(names[j]));
    tbk::DataAreaShape.VariableCount = 3;
    // y(i,t) = 0.5 y(i,t-1) + 0.3 x1 - 0.2 x2 + u(i) + e(i,t)
    std::mt19937_64 rng(29);
    std::normal_distribution<double> z;
    for (int g = 0; g < kGroups; ++g) {
      const double u = z(rng);
      double y = u;
      for (int t = 0; t < kPeriods; ++t) {
        const int r = g * kPeriods + t + 1;
        const double x1 = z(rng) + 0.5 * u, x2 = z(rng);
        y = 0.5 * y + 0.3 * x1 - 0.2 * x2 + u + z(rng);
        tbk::StoreDataCell(r, 1, y);
        tbk::StoreDataCell(r, 2, x1);
        tbk::StoreDataCell(r, 3, x2);
      }
    }
    return true;
  }();
  (void)filled;
  return area;
}

void BM_DynamicPanelCommand(benchmark::State& state) {
  Area();
  const std::string file = "/tmp/tbkdpdbench";
  for (auto _ : state) {
    std::ofstream(file, std::ios::binary) << "REGRESS;Lhs=y;Rhs=x1,x2;Panel;Pds=8;DPD$\r\nSTOP";
    tbk::CommandFileName = file;
    tbk::ExecuteCommands();
    double exitcode = -1.0;
    int missing = 0;
    tbk::GetScalarByName(tbk::EngineName("EXITCODE"), exitcode, missing);
    if (missing != 0 || exitcode != 0.0) {
      state.SkipWithError("the command did not fit the model");
      break;
    }
  }
  std::remove(file.c_str());
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_DynamicPanelCommand)->Unit(benchmark::kMillisecond);

}  // namespace
