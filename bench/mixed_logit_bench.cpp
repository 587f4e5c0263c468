// One evaluation of the mixed logit's simulated log likelihood and gradient (criterion 74) on a
// panel of 2,000 persons x 8 situations x 4 alternatives with 6 normal random coefficients and
// 500 Halton draws per person. The command RPLO;...;Maxit=0$ sets the sample up once (its
// draws are made once per estimation); the benchmark then times the criterion at the start
// values. The peer is R's simulator of the same likelihood vectorised over the draws
// (bench/mixed_logit_bench.R, which generates the data by the same arithmetic), timed once on
// the development machine: kPeerMilliseconds, so this benchmark never runs R. The counter
// ratio_to_r is the mean time of one evaluation over the peer's (target at most 0.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "bench/bench_engine.h"
#include "fsrc/discrete/choice_fit_record.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/mixed_logit.h"
#include "fsrc/discrete/voskar_command.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace {

constexpr int kPersons = 2000;
constexpr int kSituations = 8;
constexpr int kAlternatives = 4;
constexpr int kCoefficients = 6;
constexpr int kRows = kPersons * kSituations * kAlternatives;
constexpr int kColumns = 16;  // choice, x1..x6 and the prepared columns of the pre-scan
// R's evaluation of the same likelihood and gradient (bench/mixed_logit_bench.R, log
// likelihood -16845.0593215914 at the start values, as the engine's) on the development
// machine (8 cores shared with other jobs, load about 35, R niced): 96,466 ms. The engine's
// evaluation took 2,991 ms on one lane and 1,363 ms on eight there (ratio 0.03 and 0.014).
constexpr double kPeerMilliseconds = 96466.0;

double Uniform(double k, double a) {
  const double v = k * a;
  return v - std::floor(v);
}
double Normal(double k, double a, double b) {
  return std::sqrt(-2.0 * std::log(1.0 - Uniform(k, a))) *
         std::cos(2.0 * std::numbers::pi * Uniform(k, b));
}

void Fill() {
  tbk::bench::PrepareDataArea(kRows, kColumns, {"CHOICE", "X1", "X2", "X3", "X4", "X5", "X6"});
  const double p[6] = {2, 5, 11, 17, 23, 29}, q[6] = {3, 7, 13, 19, 31, 37};
  std::vector<double> U(kAlternatives);
  for (int s = 0; s < kPersons * kSituations; ++s) {
    const int person = s / kSituations + 1;
    for (int j = 0; j < kAlternatives; ++j) {
      const int r = s * kAlternatives + j + 1;
      double u = 0.0;
      for (int k = 1; k <= kCoefficients; ++k) {
        const double x = Normal(r, std::sqrt(p[k - 1]), std::sqrt(q[k - 1]));
        tbk::StoreDataCell(r, k + 1, x);
        u += (0.5 + 0.3 * Normal(person, std::sqrt(43.0 + k), std::sqrt(47.0 + k))) * x;
      }
      const double e = std::clamp(Uniform(r, std::sqrt(41.0)), 1e-12, 1.0 - 1e-12);
      U[static_cast<std::size_t>(j)] = u - std::log(-std::log(e));
    }
    int best = 0;
    for (int j = 1; j < kAlternatives; ++j)
      if (U[static_cast<std::size_t>(j)] > U[static_cast<std::size_t>(best)]) best = j;
    for (int j = 0; j < kAlternatives; ++j)
      tbk::StoreDataCell(s * kAlternatives + j + 1, 1, j == best ? 1.0 : 0.0);
  }
}

void BM_MixedLogitEvaluation(benchmark::State& state) {
  static tbk::CDataArea area(static_cast<std::int64_t>(kRows) * kColumns);
  Fill();
  // The command's model, free/full map, parameter layout and tables, kept from its fit record at
  // the command's end.
  tbk::ChoiceFitRecord kept;
  tbk::ChoiceCommandObservers.command_end = [&kept](const tbk::ChoiceFitRecord& fit) {
    kept.mixed = fit.mixed;
    kept.free_map = fit.free_map;
    kept.layout = fit.layout;
    kept.tables = fit.tables;
  };
  const double setup_ms = tbk::bench::RunTimedModelCommand(
      tbk::kModelRandomParametersLogit,
      "LHS=CHOICE;CHOICES=A,B,C,D;RHS=X1,X2,X3,X4,X5,X6;FCN=X1(N),X2(N),X3(N),X4(N),X5(N),"
      "X6(N);PDS=8;HALTON;PTS=500;MAXIT=0$");
  tbk::ChoiceCommandObservers.command_end = nullptr;
  const tbk::MixedCriterionData data{kept.mixed, kept.free_map, kept.layout, kept.tables};
  const int n = kept.free_map.nf;
  std::vector<double> b(static_cast<std::size_t>(n) + 1, 0.0), g(b.size() + 2, 0.0),
      H(b.size() + 2, 0.0);
  for (int k = 1; k <= n; ++k) b[static_cast<std::size_t>(k)] = k <= kCoefficients ? 0.5 : 0.3;
  double total_ms = 0.0, F = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    tbk::CriterionOutput out{.g = tbk::Vec1<double>(g.data(), n),
                             .H = tbk::Vec1<double>(H.data(), n)};
    tbk::ComputeMixedLogitCriterion({}, tbk::Vec1<const double>(b.data(), n), out, data);
    F = out.F;
    total_ms +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(F);
  }
  const double mean_ms = total_ms / static_cast<double>(state.iterations());
  state.counters["ms_per_evaluation"] = mean_ms;
  state.counters["setup_ms"] = setup_ms;
  state.counters["ratio_to_r"] = mean_ms / kPeerMilliseconds;
  state.counters["logl"] = -F;
}
BENCHMARK(BM_MixedLogitEvaluation)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
