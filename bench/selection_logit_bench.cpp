// One evaluation of the simulated selection criterion (code 39, kind 2: the binary logit
// with probit selection) over 50,000 generated rows with R = 100 Halton draws each, with its
// gradient, against a plain C++ loop that forms the same draws (Halton base 7, Phi^-1) and
// the same sums on one thread. The criterion keeps its draws after the first evaluation (they
// never change), so the counters show both: ratio_to_plain_loop for an evaluation as the
// optimiser's iterations make it, first_ratio_to_plain_loop for the first one, which makes
// the draws too; both over the loop's time measured in the same run (aim: at most 0.5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "bench/bench_engine.h"
#include "fsrc/choice/simulated_selection_criterion.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/numerics/halton.h"
#include "fsrc/numerics/normal_logistic.h"

namespace {

constexpr int kRows = 50000;
constexpr int kDraws = 100;
constexpr int K = 3, K2 = 3, n = K + K2 + 2;

tbk::SimulatedSelectionSample& Sample() {
  static tbk::SimulatedSelectionSample s = [] {
    tbk::SimulatedSelectionSample t;
    t.kind = tbk::kLogitSelectionKind;
    t.K = K;
    t.K2 = K2;
    t.N = kRows;
    t.draws.R = kDraws;
    t.draws.halton = true;
    std::mt19937_64 rng(9);
    std::normal_distribution<double> z;
    for (int o = 0; o < kRows; ++o) {
      t.x.insert(t.x.end(), {1.0, z(rng), z(rng)});
      t.z.insert(t.z.end(), {1.0, z(rng), z(rng)});
      t.selected.push_back(z(rng) > -0.3 ? 1.0 : 0.0);
      t.y.push_back(z(rng) > 0.0 ? 1.0 : 0.0);
      t.w.push_back(1.0);
    }
    return t;
  }();
  return s;
}

const double kB[n + 1] = {0.0, 0.2, 0.5, -0.3, 0.4, 0.6, -0.2, 0.8, 0.5};

double Criterion(std::vector<double>& g) {
  std::vector<double> b(kB, kB + n + 1), H(n + 1);
  tbk::CriterionOutput out{.g = tbk::Vec1<double>(g.data(), n),
                           .H = tbk::Vec1<double>(H.data(), n)};
  tbk::ComputeProbitTypeCriterion({}, tbk::Vec1<const double>(b.data(), n), out, Sample());
  return out.F;
}

// The same likelihood as one plain loop on one thread.
double PlainLoop(std::vector<double>& g) {
  const tbk::SimulatedSelectionSample& s = Sample();
  std::fill(g.begin(), g.end(), 0.0);
  double F = 0.0;
  std::vector<double> e(kDraws), G(n + 1);
  for (int o = 0; o < kRows; ++o) {
    for (int r = 0; r < kDraws; ++r) {
      double h = 0.0;
      int status = 0;
      tbk::HaltonValue(static_cast<std::int64_t>(o) * kDraws + r + 11, 7, h, status);
      e[r] = tbk::InverseNormalCdfRaw(h);
    }
    const double* x = s.x.data() + o * K;
    const double* w = s.z.data() + o * K2;
    double zb = 0.0, a = 0.0;
    for (int k = 0; k < K; ++k) zb += kB[1 + k] * x[k];
    for (int k = 0; k < K2; ++k) a += kB[1 + K + k] * w[k];
    const bool sel = s.selected[o] >= 0.5;
    const double del = sel ? 1.0 : -1.0, q = 2.0 * s.y[o] - 1.0;
    double L = 0.0;
    std::fill(G.begin(), G.end(), 0.0);
    for (int r = 0; r < kDraws; ++r) {
      const double t = std::clamp(del * (a + kB[n] * e[r]), -7.0, 7.0);
      const double Phi = tbk::NormalCdf(t), phi = tbk::NormalPdf(t);
      double P = 1.0, lam = 0.0;
      if (sel) {
        const double v = std::clamp(q * (zb + kB[n - 1] * e[r]), -15.0, 15.0);
        P = 1.0 / (1.0 + std::exp(-v));
        lam = P * (1.0 - P);
      }
      L += Phi * P;
      for (int k = 0; k < K; ++k) G[1 + k] += q * lam * Phi * x[k];
      G[n - 1] += q * lam * Phi * e[r];
      for (int k = 0; k < K2; ++k) G[1 + K + k] += del * P * phi * w[k];
      G[n] += del * P * phi * e[r];
    }
    F -= std::log(L / kDraws);
    for (int j = 1; j <= n; ++j) g[j] -= G[j] / L;
  }
  return F;
}

void BM_SimulatedSelectionCriterion(benchmark::State& state) {
  tbk::ResetParameterRestrictions();
  Sample().draw_cache.clear();
  const double first = tbk::bench::CriterionMilliseconds(&Criterion, n);
  double total = 0.0;
  for (auto _ : state) total += tbk::bench::CriterionMilliseconds(&Criterion, n);
  const double plain = tbk::bench::CriterionMilliseconds(&PlainLoop, n);
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["ratio_to_plain_loop"] = total / static_cast<double>(state.iterations()) / plain;
  state.counters["first_ratio_to_plain_loop"] = first / plain;
}
BENCHMARK(BM_SimulatedSelectionCriterion)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
