// The robust covariances of REGRESS on large samples.
// 1. Newey-West with 200,000 observations, 10 regressors and 20 lags: the engine's routine
//    (one walk of the sample, each observation's e x kept once in a ring of the last 20)
//    against a plain C++ loop of the textbook sums over an in-memory matrix (for every lag,
//    every observation t: V x_t and V x_{t-j} formed again and the two outer products added).
//    The figure to watch is the ratio of the second to the first.
// 2. Cluster sums on the scattered path: 1,000,000 observations in 50,000 clusters whose IDs
//    come in random order, through DescribeStratifiedSample and AccumulateClusterSums (IDs
//    found by hashing), against a plain loop that finds each ID by searching the list.
// Measured on the development machine (8 cores shared, loaded): Newey-West 42 ms against
// 355 ms for the textbook sums; the scattered path 0.49 s against 19.8 s for the search.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/linear/regress_command.h"
#include "fsrc/linear/robust_covariance.h"

namespace {

constexpr int kObs = 200000;
constexpr int kRegressors = 10;
constexpr int kLags = 20;

// y, x1 .. x10 by rows (x1 = 1).
const std::vector<double>& RegressionData() {
  static const std::vector<double> data = [] {
    std::vector<double> d(static_cast<std::size_t>(kObs) * (kRegressors + 1));
    std::mt19937_64 rng(7);
    std::normal_distribution<double> z;
    double u = 0.0;
    for (int t = 0; t < kObs; ++t) {
      double* row = d.data() + static_cast<std::size_t>(t) * (kRegressors + 1);
      u = 0.5 * u + z(rng);
      row[1] = 1.0;
      for (int i = 2; i <= kRegressors; ++i) row[i] = z(rng);
      row[0] = row[2] + u;
    }
    return d;
  }();
  return data;
}

// The data area holding n rows of `columns` variables, every row in the sample.
void LoadArea(int n, int columns, const std::vector<double>& values, int stride, int skip) {
  using namespace tbk;
  DataAreaShape.ColumnsPerRow = columns + 2;
  DataAreaShape.RowCount = n;
  DataAreaShape.ActiveRowCount = n;
  DataAreaShape.SampleCount = n;
  DataAreaShape.DataRowMark = n + 1;
  DataAreaShape.VariableCount = columns;
  DataAreaShape.FullSampleSwitch = 0;
  ResetObservationLoopRecords();
  std::int32_t all = 0x3fffffff;
  AccessSampleFlagWord(0, all, 2);
  for (int r = 1; r <= n; ++r)
    for (int v = 0; v < columns; ++v)
      StoreDataCell(r, v + 1, values[static_cast<std::size_t>(r - 1) * stride + skip + v]);
}

void BM_NeweyWestEngine(benchmark::State& state) {
  using namespace tbk;
  static CDataArea area(static_cast<std::int64_t>(kObs) * (kRegressors + 3));
  const std::vector<double>& data = RegressionData();
  // Variables: y = 2, x1 .. x10 = 3 .. 12 (x1 is a column of ones).
  LoadArea(kObs, kRegressors + 1, data, kRegressors + 1, 0);
  LeastSquaresFitInputs in;
  in.y = 2;
  in.K = kRegressors;
  in.reg.assign(kRegressors + 1, 0);
  for (int i = 1; i <= kRegressors; ++i) in.reg[static_cast<std::size_t>(i)] = i + 2;
  RegressionFitRecord& f = RegressionFit;
  f.n = kObs;
  f.s2 = 1.0;
  f.b.assign(kRegressors + 1, 0.1);
  for (auto _ : state) {
    f.V.assign(kRegressors * kRegressors + 1, 0.0);
    for (int i = 1; i <= kRegressors; ++i)
      f.V[static_cast<std::size_t>((i - 1) * kRegressors + i)] = 1.0 / kObs;
    LeastSquaresBoxWordsRecord words;
    ComputeRobustCovariance(in, 0, kLags, words);
    benchmark::DoNotOptimize(f.V.data());
  }
  state.SetItemsProcessed(state.iterations() * kObs);
}
BENCHMARK(BM_NeweyWestEngine)->Unit(benchmark::kMillisecond);

// The textbook sums: lag by lag, each pair (t, t - j) with d = -V x formed for both.
void BM_NeweyWestPlainLoop(benchmark::State& state) {
  const std::vector<double>& data = RegressionData();
  constexpr int K = kRegressors;
  const int stride = K + 1;
  std::vector<double> V(K * K, 0.0);
  for (int i = 0; i < K; ++i) V[static_cast<std::size_t>(i * K + i)] = 1.0 / kObs;
  auto residual = [&](int t) {
    const double* row = data.data() + static_cast<std::size_t>(t) * stride;
    double e = row[0];
    for (int i = 1; i <= K; ++i) e -= 0.1 * row[i];
    return e;
  };
  auto d_of = [&](int t, double* d) {
    const double* x = data.data() + static_cast<std::size_t>(t) * stride + 1;
    for (int i = 0; i < K; ++i) {
      double s = 0.0;
      for (int j = 0; j < K; ++j) s -= V[static_cast<std::size_t>(i * K + j)] * x[j];
      d[i] = s;
    }
  };
  double M[K][K];
  double dt[K], ds[K];
  for (auto _ : state) {
    for (auto& row : M)
      for (double& m : row) m = 0.0;
    for (int j = 1; j <= kLags; ++j) {
      const double w = 1.0 - static_cast<double>(j) / (kLags + 1);
      for (int t = j; t < kObs; ++t) {
        const double c = w * residual(t) * residual(t - j);
        d_of(t, dt);
        d_of(t - j, ds);
        for (int a = 0; a < K; ++a)
          for (int b = 0; b <= a; ++b) M[a][b] += c * (dt[a] * ds[b] + ds[a] * dt[b]);
      }
    }
    benchmark::DoNotOptimize(&M[0][0]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kObs);
}
BENCHMARK(BM_NeweyWestPlainLoop)->Unit(benchmark::kMillisecond);

constexpr int kClusterObs = 1000000;
constexpr int kClusters = 50000;
constexpr int kScores = 4;

// The cluster IDs (1 .. 50,000, twenty observations each) in random order.
const std::vector<double>& ClusterIds() {
  static const std::vector<double> ids = [] {
    std::vector<double> v(kClusterObs);
    for (int i = 0; i < kClusterObs; ++i) v[static_cast<std::size_t>(i)] = 1 + i % kClusters;
    std::shuffle(v.begin(), v.end(), std::mt19937_64(11));
    return v;
  }();
  return ids;
}

void BM_ScatteredClusterSumsHashed(benchmark::State& state) {
  using namespace tbk;
  static CDataArea area(static_cast<std::int64_t>(kClusterObs) * 4);
  LoadArea(kClusterObs, 1, ClusterIds(), 1, 0);
  double g[kScores + 1] = {0.0, 1.0, 0.5, -0.25, 2.0};
  for (auto _ : state) {
    ModelCommandSwitches.Word(kClusterSpec) = -2;  // the variable in slot 2
    ModelCommandSwitches.Word(kStratumSpec) = 0;
    ModelCommandSwitches.Word(kFpcSpec) = 0;
    int err = 0;
    DescribeStratifiedSample(err);
    WalkSample(kClusterObs, [&](int) { AccumulateClusterSums(g, kScores); });
    benchmark::DoNotOptimize(ClusterSampleSpec.middle.data());
  }
  state.SetItemsProcessed(state.iterations() * kClusterObs);
}
BENCHMARK(BM_ScatteredClusterSumsHashed)->Unit(benchmark::kMillisecond);

// Each ID found by searching the list from its start (within 1e-6), new ones appended.
void BM_ScatteredClusterSumsLinearSearch(benchmark::State& state) {
  const std::vector<double>& ids = ClusterIds();
  const double g[kScores] = {1.0, 0.5, -0.25, 2.0};
  for (auto _ : state) {
    std::vector<double> list;
    std::vector<double> sums;
    for (double v : ids) {
      std::size_t c = 0;
      while (c < list.size() && std::abs(list[c] - v) > 1e-6) ++c;
      if (c == list.size()) {
        list.push_back(v);
        sums.resize(sums.size() + kScores, 0.0);
      }
      for (int i = 0; i < kScores; ++i) sums[c * kScores + static_cast<std::size_t>(i)] += g[i];
    }
    benchmark::DoNotOptimize(sums.data());
  }
  state.SetItemsProcessed(state.iterations() * kClusterObs);
}
BENCHMARK(BM_ScatteredClusterSumsLinearSearch)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
