// PARTIALS over 100,000 rows with K = 5: PARTIALS;Function=PHI(b1+b2*x1+...+b5*x4);
// Labels=...;Start=...;Covariance=...;Effects:x1$ run as the command loop runs it (the
// pre-scan, the set-up and compilation, the sample pass, then per observation the derivative
// and its gradient by central differences), against a plain C++ loop making the same number of
// function evaluations (per observation 3 for the effect and 6 for each of the 5 parameters:
// 33) and forming the same average and gradient. The figure to watch is the ratio of the
// first benchmark to the second.
//
// Last measured (Release, -O2; the smallest time of 10 repetitions, on a shared 8-core machine):
//   before  BM_PartialsCommand 380 ms, BM_PlainLoop 25 ms: 15x
//   after   BM_PartialsCommand 163 ms, BM_PlainLoop 24 ms: 6.8x
// The gain came from rebuilding no constructed term per difference step when the command has
// none, PHI without the density, and the short walk of + - * / subexpressions in the
// user-function evaluator (results unchanged to the bit). Most of what remains is the
// evaluator's walk over the steps and the normal distribution function (about a fifth of the
// instructions, against the plain loop's std::erfc).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>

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
#include "fsrc/userfunc/partial_effects_command.h"

namespace {

constexpr int kRows = 100000;
constexpr int kColumns = 10;
constexpr double kB[] = {0.2, 0.5, -0.3, 0.25, 0.1};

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
    for (int r = 1; r <= kRows; ++r)
      for (int j = 1; j <= 4; ++j) tbk::StoreDataCell(r, j, z(rng));
    return true;
  }();
  (void)filled;
  return area;
}

void BM_PartialsCommand(benchmark::State& state) {
  Area();
  for (auto _ : state) {
    tbk::CommandBuffer.Assign(
        "FUNCTION=PHI(B1+B2*X1+B3*X2+B4*X3+B5*X4);LABELS=B1,B2,B3,B4,B5;"
        "START=0.2,0.5,-0.3,0.25,0.1;COVARIANCE=0.01,0,0.01,0,0,0.01,0,0,0,0.01,0,0,0,0,0.01;"
        "EFFECTS:X1$");
    tbk::CurrentCommandNumber = tbk::kVerbModel;
    tbk::CurrentModelCode = tbk::kModelPartialEffects;
    tbk::ModelCommandRecord command;
    tbk::PrescanModelCommand(command);
    tbk::CallModelRoutine(tbk::CurrentModelCode, command);
    benchmark::DoNotOptimize(tbk::PartialEffectRows.value);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PartialsCommand)->Unit(benchmark::kMillisecond);

double Phi(double x) {
  return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

void BM_PlainLoop(benchmark::State& state) {
  Area();
  auto step = [](double v) { return std::max(std::fabs(v) * 1e-4, 1e-6); };
  for (auto _ : state) {
    double b[5];
    std::copy(std::begin(kB), std::end(kB), b);
    double sum = 0.0, g[5] = {0, 0, 0, 0, 0};
    for (int r = 1; r <= kRows; ++r) {
      const double* row = tbk::DataRowCells(r);
      double x[5] = {1.0, row[1], row[2], row[3], row[4]};
      auto f = [&](const double* p) {
        double xb = 0.0;
        for (int k = 0; k < 5; ++k) xb += p[k] * x[k];
        return Phi(xb);
      };
      // The derivative with respect to x1: f, f(x1 + h), f(x1 - h).
      auto effect = [&](const double* p) {
        const double x1 = x[1], h = step(x1);
        benchmark::DoNotOptimize(f(p));
        x[1] = x1 + h;
        const double up = f(p);
        x[1] = x1 - h;
        const double down = f(p);
        x[1] = x1;
        return (up - down) / (2.0 * h);
      };
      sum += effect(b);
      for (int k = 0; k < 5; ++k) {
        const double bk = b[k], h = step(bk);
        b[k] = bk + h;
        const double up = effect(b);
        b[k] = bk - h;
        const double down = effect(b);
        b[k] = bk;
        g[k] += (up - down) / (2.0 * h);
      }
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(g);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond);

}  // namespace
