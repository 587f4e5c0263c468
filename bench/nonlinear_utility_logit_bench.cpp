// One evaluation of the nonlinear-utility mixed logit's simulated log likelihood and gradient
// (criterion 74 with the utilities from the compiled functions) on a panel of 500 persons x 8
// situations x 3 alternatives, U = b1 x1 + b2 x2 + b3 x3 + b4 x4^lambda (five function
// parameters, b1 and b2 normal) and 500 Halton draws per person. The command NLRP;...;Maxit=0$
// sets the sample up once; the benchmark then times the criterion at the start values. The peer
// is R's simulator of the same likelihood with a central-difference gradient
// (bench/nonlinear_utility_logit_bench.R, which generates the data by the same arithmetic),
// timed once on the development machine: kPeerMilliseconds, so this benchmark never runs R.
// The counter ratio_to_r is the mean time of one evaluation over the peer's (target at most
// 0.5).
#include <benchmark/benchmark.h>

#include <algorithm>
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

constexpr int kPersons = 500;
constexpr int kSituations = 8;
constexpr int kAlternatives = 3;
constexpr int kRows = kPersons * kSituations * kAlternatives;
constexpr int kColumns = 16;  // choice, x1..x4 and the prepared columns of the pre-scan
// R's evaluation of the same likelihood and gradient (bench/nonlinear_utility_logit_bench.R,
// log likelihood -4139.4107971567 at the start values) on the development machine (8 cores
// shared with other jobs' builds, R niced): 706,809 ms (15 likelihoods; one takes about
// 47,000 ms). The engine's evaluation took 1,213 ms there (ratio 0.0017; 0.026 to one of R's
// likelihoods), at the same log likelihood.
constexpr double kPeerMilliseconds = 706809.0;

double Uniform(double k, double a) {
  const double v = k * a;
  return v - std::floor(v);
}
double Normal(double k, double a, double b) {
  return std::sqrt(-2.0 * std::log(1.0 - Uniform(k, a))) *
         std::cos(2.0 * std::numbers::pi * Uniform(k, b));
}

void Fill() {
  tbk::bench::PrepareDataArea(kRows, kColumns, {"CHOICE", "X1", "X2", "X3", "X4"});
  std::vector<double> U(kAlternatives);
  for (int s = 0; s < kPersons * kSituations; ++s) {
    const int person = s / kSituations + 1;
    const double b1 = 0.5 + 0.3 * Normal(person, std::sqrt(43.0), std::sqrt(47.0));
    const double b2 = -0.5 + 0.3 * Normal(person, std::sqrt(53.0), std::sqrt(59.0));
    for (int j = 0; j < kAlternatives; ++j) {
      const int r = s * kAlternatives + j + 1;
      const double x1 = Normal(r, std::sqrt(2.0), std::sqrt(3.0));
      const double x2 = Normal(r, std::sqrt(5.0), std::sqrt(7.0));
      const double x3 = Normal(r, std::sqrt(11.0), std::sqrt(13.0));
      const double x4 = 0.5 + 1.5 * Uniform(r, std::sqrt(17.0));
      tbk::StoreDataCell(r, 2, x1);
      tbk::StoreDataCell(r, 3, x2);
      tbk::StoreDataCell(r, 4, x3);
      tbk::StoreDataCell(r, 5, x4);
      const double e = std::clamp(Uniform(r, std::sqrt(41.0)), 1e-12, 1.0 - 1e-12);
      U[static_cast<std::size_t>(j)] =
          b1 * x1 + b2 * x2 + 0.4 * x3 - 0.6 * std::pow(x4, 0.7) - std::log(-std::log(e));
    }
    int best = 0;
    for (int j = 1; j < kAlternatives; ++j)
      if (U[static_cast<std::size_t>(j)] > U[static_cast<std::size_t>(best)]) best = j;
    for (int j = 0; j < kAlternatives; ++j)
      tbk::StoreDataCell(s * kAlternatives + j + 1, 1, j == best ? 1.0 : 0.0);
  }
}

void BM_NonlinearUtilityLogitEvaluation(benchmark::State& state) {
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
      tbk::kModelNonlinearRandomParameters,
      "LHS=CHOICE;CHOICES=A,B,C;LABELS=B1,B2,B3,B4,LAMBDA;START=0.5,-0.5,0.5,-0.5,0.8;"
      "FN1=U1=B1*X1+B2*X2+B3*X3+B4*X4^LAMBDA;MODEL:U(A,B,C)=U1;FCN=B1(N),B2(N);PDS=8;HALTON;"
      "PTS=500;MAXIT=0$");
  tbk::ChoiceCommandObservers.command_end = nullptr;
  const tbk::MixedCriterionData data{kept.mixed, kept.free_map, kept.layout, kept.tables};
  const int n = kept.free_map.nf;
  std::vector<double> b = {0.0, 0.5, -0.5, 0.5, -0.5, 0.8, 0.3, 0.3};
  b.resize(static_cast<std::size_t>(n) + 1, 0.3);
  std::vector<double> g(b.size() + 2, 0.0), H(b.size() + 2, 0.0);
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
BENCHMARK(BM_NonlinearUtilityLogitEvaluation)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
