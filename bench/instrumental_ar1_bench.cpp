// Two fast paths of the instrumental-variable and AR(1) estimators, each against the direct
// form it replaces. The figure to watch is the ratio of the second benchmark of each pair to
// the first.
// 1. JIVE with 100,000 observations and 20 instruments: the engine's leave-one-out fits by the
//    Sherman-Morrison identity, x^(-i) = (x^_i - h_i x_i)/(1 - h_i), against the direct form
//    (for every observation, the leave-one-out Z'Z inverted and multiplied into Z'X).
// 2. The AR(1) grid search with 19,799 grid points (GRID(-0.99,0.99,0.00010001)) over 20,000
//    observations: REGRESS, whose grid forms the lag-0 and lag-1 cross-products once, against
//    the direct form (every grid point walks the sample to transform it and forms X*'X*).
// Measured on the development machine (8 cores shared, loaded): JIVE 233 ms against 552 ms for
// the direct form (ratio 0.42; the engine's figure includes reading the 100,000 observations
// from the data area); the grid 18 ms against 4,048 ms.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <cmath>
#include <random>
#include <string>
#include <vector>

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
#include "fsrc/linear/jackknife_instrumental.h"

namespace {

constexpr int kJiveObs = 100000;
constexpr int kInstruments = 20;
constexpr int kGridObs = 20000;

// The data area with n rows of the given columns (variables 2, 3, ...), every row in the
// sample.
void LoadArea(int n, const std::vector<std::vector<double>>& columns,
              const std::vector<const char*>& names) {
  using namespace tbk;
  const int c = static_cast<int>(columns.size());
  InstallCommandRoutines();
  ResetWorkspaceRecords();
  ResetObservationLoopRecords();
  ResetOutputRecords();
  for (auto reset : SubsystemResetRoutines.at_reset) reset();
  OutputSwitches.InputMode = 0;
  DataAreaShape.ColumnsPerRow = c + 20;
  DataAreaShape.RowCount = n;
  DataAreaShape.ActiveRowCount = n;
  DataAreaShape.SampleCount = n;
  DataAreaShape.DataRowMark = n + 1;
  DataAreaShape.FullSampleSwitch = 1;
  DataAreaShape.VariableCount = c;
  for (int j = 0; j < c; ++j) {
    SetVariableName(j + 2, EngineName(names[static_cast<std::size_t>(j)]));
    for (int r = 1; r <= n; ++r)
      StoreDataCell(r, j + 1,
                    columns[static_cast<std::size_t>(j)][static_cast<std::size_t>(r - 1)]);
  }
}

// y, the endogenous x, and the instruments z1 .. z19 (the first instrument is ONE).
struct JiveData {
  std::vector<std::vector<double>> columns;  // y, x, z1 .. z19
  Eigen::MatrixXd Z, X;
  Eigen::VectorXd y;
};
const JiveData& Jive() {
  static const JiveData d = [] {
    JiveData j;
    std::mt19937_64 rng(11);
    std::normal_distribution<double> g;
    const int m = kInstruments - 1;
    j.columns.assign(static_cast<std::size_t>(2 + m), std::vector<double>(kJiveObs));
    j.Z.resize(kJiveObs, kInstruments);
    j.X.resize(kJiveObs, 2);
    j.y.resize(kJiveObs);
    for (int i = 0; i < kJiveObs; ++i) {
      double x = 0.0;
      j.Z(i, 0) = 1.0;
      for (int k = 0; k < m; ++k) {
        const double z = g(rng);
        j.columns[static_cast<std::size_t>(2 + k)][static_cast<std::size_t>(i)] = z;
        j.Z(i, k + 1) = z;
        x += 0.2 * z;
      }
      const double u = g(rng);
      x += 0.5 * u + g(rng);
      const double y = 1.0 + 0.5 * x + u;
      j.columns[0][static_cast<std::size_t>(i)] = y;
      j.columns[1][static_cast<std::size_t>(i)] = x;
      j.X(i, 0) = 1.0;
      j.X(i, 1) = x;
      j.y(i) = y;
    }
    return j;
  }();
  return d;
}

void BM_JiveShermanMorrison(benchmark::State& state) {
  static tbk::CDataArea area(static_cast<std::int64_t>(kJiveObs) * (kInstruments + 25));
  const JiveData& d = Jive();
  std::vector<const char*> names = {"Y", "X"};
  static std::vector<std::string> z_names;
  for (int k = 1; k < kInstruments; ++k) z_names.push_back("Z" + std::to_string(k));
  for (const std::string& s : z_names) names.push_back(s.c_str());
  LoadArea(kJiveObs, d.columns, names);
  const int reg[] = {0, 1, 3};
  std::vector<int> inst = {0, 1};
  for (int k = 1; k < kInstruments; ++k) inst.push_back(3 + k);
  std::vector<double> b, V;
  for (auto _ : state) {
    tbk::EstimateJackknifeInstrumental(2, reg, 2, inst.data(), kInstruments, 1, 1.0, false, b, V);
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(BM_JiveShermanMorrison)->Unit(benchmark::kMillisecond);

void BM_JiveDirect(benchmark::State& state) {
  const JiveData& d = Jive();
  for (auto _ : state) {
    const Eigen::MatrixXd ZZ = d.Z.transpose() * d.Z;
    const Eigen::MatrixXd ZX = d.Z.transpose() * d.X;
    Eigen::MatrixXd A = Eigen::MatrixXd::Zero(2, 2);
    Eigen::VectorXd c = Eigen::VectorXd::Zero(2);
    for (int i = 0; i < kJiveObs; ++i) {
      const Eigen::VectorXd z = d.Z.row(i).transpose();
      const Eigen::MatrixXd inverse = (ZZ - z * z.transpose()).inverse();
      const Eigen::RowVectorXd xh = z.transpose() * inverse * (ZX - z * d.X.row(i));
      A += xh.transpose() * d.X.row(i);
      c += xh.transpose() * d.y(i);
    }
    const Eigen::VectorXd b = A.lu().solve(c);
    benchmark::DoNotOptimize(b.data());
  }
}
BENCHMARK(BM_JiveDirect)->Unit(benchmark::kMillisecond);

// y = 1 + 0.5 x + e with AR(1) e (rho = 0.6).
const std::vector<std::vector<double>>& GridData() {
  static const std::vector<std::vector<double>> d = [] {
    std::vector<std::vector<double>> c(2, std::vector<double>(kGridObs));
    std::mt19937_64 rng(5);
    std::normal_distribution<double> g;
    double e = 0.0;
    for (int t = 0; t < kGridObs; ++t) {
      e = 0.6 * e + g(rng);
      c[1][static_cast<std::size_t>(t)] = g(rng);
      c[0][static_cast<std::size_t>(t)] = 1.0 + 0.5 * c[1][static_cast<std::size_t>(t)] + e;
    }
    return c;
  }();
  return d;
}

void BM_GridMoments(benchmark::State& state) {
  static tbk::CDataArea area(static_cast<std::int64_t>(kGridObs) * 30);
  LoadArea(kGridObs, GridData(), {"Y", "X"});
  for (auto _ : state) {
    tbk::CommandBuffer.Assign("LHS=Y;RHS=ONE,X;AR1;ALG=GRID(-0.99,0.99,0.00010001)$");
    tbk::CurrentCommandNumber = tbk::kVerbModel;
    tbk::CurrentModelCode = tbk::kModelLinearRegression;
    tbk::ModelCommandRecord command;
    tbk::PrescanModelCommand(command);
    tbk::CallModelRoutine(tbk::CurrentModelCode, command);
    benchmark::DoNotOptimize(tbk::ResultScalar(tbk::kScalarRho));
  }
}
BENCHMARK(BM_GridMoments)->Unit(benchmark::kMillisecond);

void BM_GridDirect(benchmark::State& state) {
  const std::vector<std::vector<double>>& d = GridData();
  const std::vector<double>& y = d[0];
  const std::vector<double>& x = d[1];
  for (auto _ : state) {
    double best = 1e30, best_rho = 0.0;
    for (double rho = -0.99; rho <= 0.99 + 1e-9; rho += 0.00010001) {
      const double f = std::sqrt(1.0 - rho * rho);
      Eigen::Matrix3d A = Eigen::Matrix3d::Zero();
      for (int t = 0; t < kGridObs; ++t) {
        Eigen::Vector3d r;
        if (t == 0)
          r << f * y[0], f, f * x[0];
        else
          r << y[static_cast<std::size_t>(t)] - rho * y[static_cast<std::size_t>(t - 1)], 1.0 - rho,
              x[static_cast<std::size_t>(t)] - rho * x[static_cast<std::size_t>(t - 1)];
        A.noalias() += r * r.transpose();
      }
      const Eigen::Matrix2d XX = A.bottomRightCorner<2, 2>();
      const Eigen::Vector2d Xy = A.block<2, 1>(1, 0);
      const Eigen::Vector2d b = XX.ldlt().solve(Xy);
      const double ss = A(0, 0) - b.dot(Xy);
      if (ss < best) {
        best = ss;
        best_rho = rho;
      }
    }
    benchmark::DoNotOptimize(best_rho);
  }
}
BENCHMARK(BM_GridDirect)->Unit(benchmark::kMillisecond);

}  // namespace
