// One evaluation of the random-thresholds ordered criterion (code 39, kind 4) over 2,000
// generated groups of 5 rows (;Pds=5) with R = 100 Halton draws a group, with its gradient,
// against a plain C++ loop that forms the same draws (Halton base 7, Phi^-1) and the same
// sums on one thread. The criterion keeps its draws after the first evaluation, so the
// counters show both: ratio_to_plain_loop for an evaluation as the optimiser's iterations
// make it, first_ratio_to_plain_loop for the first one, which makes the draws too; both over
// the loop's time measured in the same run (aim: at most 0.5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "bench/bench_engine.h"
#include "fsrc/choice/random_thresholds_criterion.h"
#include "fsrc/choice/simulated_selection_criterion.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/numerics/halton.h"
#include "fsrc/numerics/normal_logistic.h"

namespace {

constexpr int kGroups = 2000;
constexpr int kPeriods = 5;
constexpr int kDraws = 100;
constexpr int K = 3, J = 3, n = K + 2 * J;

tbk::RandomThresholdsSample& Sample() {
  static tbk::RandomThresholdsSample s = [] {
    tbk::RandomThresholdsSample t;
    t.K = K;
    t.J = J;
    t.N = kGroups * kPeriods;
    std::mt19937_64 rng(94);
    std::normal_distribution<double> z;
    for (int o = 0; o < t.N; ++o) {
      const double x1 = z(rng), x2 = z(rng);
      t.x.insert(t.x.end(), {1.0, x1, x2});
      const double u = 0.8 + 0.5 * x1 - 0.4 * x2 + z(rng);
      t.y.push_back(u < 0.0 ? 0 : u < 1.0 ? 1 : u < 2.0 ? 2 : u < 3.0 ? 3 : 4);
      t.w.push_back(1.0);
    }
    for (int g = 0; g <= kGroups; ++g) t.first.push_back(g * kPeriods);
    return t;
  }();
  return s;
}

const double kB[n + 1] = {0.0, 0.8, 0.5, -0.4, 0.0, 0.0, 0.0, 0.3, 0.2, 0.1};

tbk::SimulatedSelectionSample& Outer() {
  static tbk::SimulatedSelectionSample s = [] {
    tbk::SimulatedSelectionSample t;
    t.kind = tbk::kRandomThresholdsKind;
    t.thresholds = &Sample();
    t.N = Sample().N;
    t.draws.R = kDraws;
    t.draws.halton = true;
    return t;
  }();
  return s;
}

double Criterion(std::vector<double>& g) {
  std::vector<double> b(kB, kB + n + 1), H(n + 1);
  tbk::CriterionOutput out{.g = tbk::Vec1<double>(g.data(), n),
                           .H = tbk::Vec1<double>(H.data(), n)};
  tbk::ComputeProbitTypeCriterion({}, tbk::Vec1<const double>(b.data(), n), out, Outer());
  return out.F;
}

// The same likelihood as one plain loop on one thread.
double PlainLoop(std::vector<double>& g) {
  const tbk::RandomThresholdsSample& s = Sample();
  std::fill(g.begin(), g.end(), 0.0);
  double F = 0.0;
  std::vector<double> e(J * kDraws), G(n + 1), d(n + 1);
  for (int i = 0; i < kGroups; ++i) {
    for (int r = 0; r < J * kDraws; ++r) {
      double h = 0.0;
      int status = 0;
      tbk::HaltonValue(static_cast<std::int64_t>(i) * J * kDraws + r + 11, 7, h, status);
      e[r] = tbk::InverseNormalCdfRaw(h);
    }
    double L = 0.0;
    std::fill(G.begin(), G.end(), 0.0);
    for (int r = 0; r < kDraws; ++r) {
      const double* w = e.data() + r * J;
      double ex[J + 1], mu[J + 1];
      mu[0] = 0.0;
      for (int j = 1; j <= J; ++j) {
        ex[j] = std::exp(kB[K + j] + kB[K + J + j] * w[j - 1]);
        mu[j] = mu[j - 1] + ex[j];
      }
      double lnl = 0.0;
      std::fill(d.begin(), d.end(), 0.0);
      for (int o = s.first[i]; o < s.first[i + 1]; ++o) {
        const double* x = s.x.data() + o * K;
        const double I = kB[1] * x[0] + kB[2] * x[1] + kB[3] * x[2];
        const int y = s.y[o];
        const double Fh = y <= J ? tbk::NormalCdf(mu[y] - I) : 1.0;
        const double Fl = y >= 1 ? tbk::NormalCdf(mu[y - 1] - I) : 0.0;
        const double fh = y <= J ? tbk::NormalPdf(mu[y] - I) : 0.0;
        const double fl = y >= 1 ? tbk::NormalPdf(mu[y - 1] - I) : 0.0;
        const double P = std::max(Fh - Fl, 1e-9);
        lnl += std::log(P);
        for (int k = 0; k < K; ++k) d[1 + k] -= (fh - fl) / P * x[k];
        for (int l = 1; l <= J; ++l) {
          double gm = 0.0;
          if (y <= J && l <= y) gm += fh / P;
          if (y >= 2 && l <= y - 1) gm -= fl / P;
          d[K + l] += gm * ex[l];
          d[K + J + l] += gm * ex[l] * w[l - 1];
        }
      }
      const double l = std::exp(lnl);
      L += l;
      for (int j = 1; j <= n; ++j) G[j] += l * d[j];
    }
    F -= std::log(L / kDraws);
    for (int j = 1; j <= n; ++j) g[j] -= G[j] / L;
  }
  return F;
}

void BM_RandomThresholdsCriterion(benchmark::State& state) {
  tbk::ResetParameterRestrictions();
  Sample().draw_cache.clear();
  const double first = tbk::bench::CriterionMilliseconds(&Criterion, n);
  double total = 0.0;
  for (auto _ : state) total += tbk::bench::CriterionMilliseconds(&Criterion, n);
  const double plain = tbk::bench::CriterionMilliseconds(&PlainLoop, n);
  state.SetItemsProcessed(state.iterations() * kGroups * kPeriods);
  state.counters["ratio_to_plain_loop"] = total / static_cast<double>(state.iterations()) / plain;
  state.counters["first_ratio_to_plain_loop"] = first / plain;
}
BENCHMARK(BM_RandomThresholdsCriterion)->Unit(benchmark::kMillisecond);

}  // namespace
