// REGRESS;Lhs=y;Rhs=one,x1,...,x5;Panel;Str=id$ over 2,000,000 rows in 20,000 contiguous
// groups (the pooled regression, its LM tests and the one-way fixed-effects model), beside a
// plain C++ loop that forms the group means and the within moments of the same data and
// solves for the within coefficients. The figure to watch is the ratio of the two times.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/startup.h"
#include "fsrc/dispatch/command_routines.h"
#include "fsrc/numerics/packed_symmetric.h"

namespace {

constexpr int kRows = 2000000;
constexpr int kGroups = 20000;
constexpr int kRegressors = 5;
constexpr int kColumns = 16;  // id, y, x1..x5, the command's own columns, the row index

struct Data {
  std::vector<int> id;
  std::vector<double> y, x;  // x by rows
};

const Data& Values() {
  static const Data d = [] {
    Data v;
    std::mt19937_64 rng(17);
    std::normal_distribution<double> z;
    v.id.resize(kRows);
    v.y.resize(kRows);
    v.x.resize(static_cast<std::size_t>(kRows) * kRegressors);
    std::vector<double> effect(kGroups);
    for (double& a : effect) a = z(rng);
    for (int r = 0; r < kRows; ++r) {
      const int g = r / (kRows / kGroups);
      v.id[r] = g + 1;
      double y = effect[g] + z(rng);
      for (int k = 0; k < kRegressors; ++k) {
        const double x = z(rng) + 0.5 * effect[g];
        v.x[static_cast<std::size_t>(r) * kRegressors + k] = x;
        y += 0.1 * (k + 1) * x;
      }
      v.y[r] = y;
    }
    return v;
  }();
  return d;
}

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
    const Data& d = Values();
    const char* names[] = {"ID", "Y", "X1", "X2", "X3", "X4", "X5"};
    for (int j = 0; j < 7; ++j) tbk::SetVariableName(j + 2, tbk::EngineName(names[j]));
    tbk::DataAreaShape.VariableCount = 7;
    for (int r = 1; r <= kRows; ++r) {
      tbk::StoreDataCell(r, 1, d.id[r - 1]);
      tbk::StoreDataCell(r, 2, d.y[r - 1]);
      for (int k = 0; k < kRegressors; ++k)
        tbk::StoreDataCell(r, 3 + k, d.x[static_cast<std::size_t>(r - 1) * kRegressors + k]);
    }
    return true;
  }();
  (void)filled;
  return area;
}

void BM_PanelRegressionCommand(benchmark::State& state) {
  Area();
  const std::string file = "/tmp/tbkpanelbench";
  for (auto _ : state) {
    std::ofstream(file, std::ios::binary)
        << "REGRESS;Lhs=y;Rhs=one,x1,x2,x3,x4,x5;Panel;Str=id$\r\nSTOP";
    tbk::CommandFileName = file;
    tbk::ExecuteCommands();
    double groups = 0.0;
    int missing = 0;
    tbk::GetScalarByName(tbk::EngineName("NGROUP"), groups, missing);
    if (groups != kGroups) {
      state.SkipWithError("the command did not fit the model");
      break;
    }
  }
  std::remove(file.c_str());
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PanelRegressionCommand)->Unit(benchmark::kMillisecond);

// The plain loop: group means, within moments, the K x K solve.
void BM_PlainWithinLoop(benchmark::State& state) {
  const Data& d = Values();
  constexpr int K = kRegressors;
  for (auto _ : state) {
    std::vector<double> gy(kGroups, 0.0), gx(static_cast<std::size_t>(kGroups) * K, 0.0);
    std::vector<int> gn(kGroups, 0);
    for (int r = 0; r < kRows; ++r) {
      const int g = d.id[r] - 1;
      gy[g] += d.y[r];
      ++gn[g];
      for (int k = 0; k < K; ++k)
        gx[static_cast<std::size_t>(g) * K + k] += d.x[static_cast<std::size_t>(r) * K + k];
    }
    for (int g = 0; g < kGroups; ++g) {
      gy[g] /= gn[g];
      for (int k = 0; k < K; ++k) gx[static_cast<std::size_t>(g) * K + k] /= gn[g];
    }
    std::vector<double> A(K * K + 1, 0.0), c(K + 1, 0.0), dx(K);
    for (int r = 0; r < kRows; ++r) {
      const int g = d.id[r] - 1;
      const double dy = d.y[r] - gy[g];
      for (int k = 0; k < K; ++k)
        dx[k] = d.x[static_cast<std::size_t>(r) * K + k] - gx[static_cast<std::size_t>(g) * K + k];
      for (int i = 0; i < K; ++i) {
        c[i + 1] += dx[i] * dy;
        for (int j = 0; j < K; ++j) A[i * K + j + 1] += dx[i] * dx[j];
      }
    }
    tbk::SweepInvertSymmetric(A.data(), K);
    double b0 = 0.0;
    for (int j = 0; j < K; ++j) b0 += A[j + 1] * c[j + 1];
    benchmark::DoNotOptimize(b0);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PlainWithinLoop)->Unit(benchmark::kMillisecond);

}  // namespace
