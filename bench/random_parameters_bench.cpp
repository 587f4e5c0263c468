// One evaluation of the random-parameters simulated likelihood (code 30) with its gradient:
// a Poisson model with a random constant and a random slope over 20,000 generated individuals
// of 5 periods with R = 500 Halton draws each, against a plain C++ loop on one thread that
// forms the same draws (bases 2 and 3 at index (i-1) R 2 + r + 10, Phi^-1) and the same sums.
// The counter ratio_to_plain_loop is the criterion's time over the loop's, measured in the
// same run (aim: at most 0.5), with the pool's lanes and on one lane.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench/bench_engine.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/mixed/random_parameters_criterion.h"
#include "fsrc/numerics/halton.h"
#include "fsrc/numerics/normal_logistic.h"

namespace {

constexpr int kIndividuals = 20000;
constexpr int kPeriods = 5;
constexpr int kDraws = 500;
constexpr int n = 4;  // slope mean, constant mean, their two scales
const double kB[n + 1] = {0.0, 0.4, 0.2, 0.3, 0.5};

tbk::RandomParametersSample& Sample() {
  static tbk::RandomParametersSample s = [] {
    tbk::RandomParametersSample t;
    tbk::RandomParametersLayout& Y = t.layout;
    Y.KX = 2;
    Y.NRP = 2;
    Y.NFX = 0;
    Y.K = 4;
    Y.NPAR = 4;
    t.form.density = tbk::PeriodDensity::kPoisson;
    t.code = {0, tbk::kDrawNormal, tbk::kDrawNormal};
    t.tie = {0, 0, 0};
    t.plan.draw_type = 1;
    t.plan.R = kDraws;
    t.plan.nrp = 2;
    t.plan.code = t.code;
    t.plan.tie = t.tie;
    t.map = {0, 1, 2, 3, 4};
    t.N = kIndividuals;
    std::mt19937_64 rng(116);
    std::normal_distribution<double> z;
    for (int i = 0; i < kIndividuals; ++i) {
      t.first.push_back(i * kPeriods);
      t.w.push_back(1.0);
      const double c = 0.2 + 0.3 * z(rng);
      for (int p = 0; p < kPeriods; ++p) {
        const double x = z(rng);
        t.x.insert(t.x.end(), {x, 1.0});
        std::poisson_distribution<int> y(std::exp(c + 0.4 * x));
        t.y.push_back(y(rng));
      }
    }
    t.first.push_back(kIndividuals * kPeriods);
    return t;
  }();
  return s;
}

double Criterion(std::vector<double>& g) {
  std::vector<double> b(kB, kB + n + 1), H(n + 1);
  tbk::CriterionOutput out{.g = tbk::Vec1<double>(g.data(), n),
                           .H = tbk::Vec1<double>(H.data(), n)};
  tbk::EvaluateRandomParametersCriterion({}, tbk::Vec1<const double>(b.data(), n), out, Sample());
  return out.F;
}

// The same likelihood as one plain loop on one thread.
double PlainLoop(std::vector<double>& g) {
  const tbk::RandomParametersSample& s = Sample();
  std::fill(g.begin(), g.end(), 0.0);
  double F = 0.0;
  double lgy[kPeriods];
  for (int i = 0; i < kIndividuals; ++i) {
    const int t0 = s.first[i];
    for (int t = 0; t < kPeriods; ++t) lgy[t] = std::lgamma(s.y[t0 + t] + 1.0);
    double L = 0.0, G[n + 1] = {};
    for (int r = 1; r <= kDraws; ++r) {
      const std::int64_t index = static_cast<std::int64_t>(i) * kDraws * 2 + r + 10;
      double u1 = 0.0, u2 = 0.0;
      int status = 0;
      tbk::HaltonValue(index, 2, u1, status);
      tbk::HaltonValue(index, 3, u2, status);
      const double w1 = tbk::InverseNormalCdfRaw(u1), w2 = tbk::InverseNormalCdfRaw(u2);
      const double b1 = kB[1] + kB[3] * w1, b2 = kB[2] + kB[4] * w2;
      double S = 0.0, s1 = 0.0, s2 = 0.0;
      for (int t = 0; t < kPeriods; ++t) {
        const double x = s.x[2 * (t0 + t)], y = s.y[t0 + t];
        const double a = std::clamp(b1 * x + b2, -20.0, 20.0), l = std::exp(a);
        S += y * a - lgy[t] - l;
        s1 += (y - l) * x;
        s2 += y - l;
      }
      const double Lr = std::exp(S);
      L += Lr;
      G[1] += Lr * s1;
      G[2] += Lr * s2;
      G[3] += Lr * s1 * w1;
      G[4] += Lr * s2 * w2;
    }
    F -= std::log(L / kDraws);
    for (int j = 1; j <= n; ++j) g[j] -= G[j] / L;
  }
  return F;
}

// state.range(0): the pool's lanes (0: the machine's threads). The ratio on one lane shows
// the inner loop's own cost against the plain loop's.
void BM_RandomParametersCriterion(benchmark::State& state) {
  const int saved = tbk::CriterionBlockSettings.threads;
  tbk::CriterionBlockSettings.threads = static_cast<int>(state.range(0));
  double total = 0.0;
  for (auto _ : state) total += tbk::bench::CriterionMilliseconds(&Criterion, n);
  tbk::CriterionBlockSettings.threads = saved;
  const double plain = tbk::bench::CriterionMilliseconds(&PlainLoop, n);
  state.SetItemsProcessed(state.iterations() * kIndividuals * kPeriods * kDraws);
  state.counters["ratio_to_plain_loop"] = total / static_cast<double>(state.iterations()) / plain;
}
BENCHMARK(BM_RandomParametersCriterion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
