// BIVARIATE PROBIT on 200,000 generated rows, the general form with a constant and three
// regressors in each equation (9 parameters): BIVARIATE PROBIT;Lhs=y1,y2;Rh1=one,x1,x2,x3;
// Rh2=one,x1,x2,x3$ run as the command loop runs it (the pre-scan, the data pass, the two
// least-squares starts, the BFGS iterations of criterion 8 on the worker pool, the outer-product
// covariance and the table). The peer is VGAM's vglm(binom2.rho) on the same data, which
// bivariate_probit_bench.R beside this file generates by the same arithmetic and timed once on
// the development machine; that time is kPeerMilliseconds, so this benchmark never runs R. The
// counter ratio_to_vglm is the mean time of one command over the peer's (target at most 0.5).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "bench/bench_engine.h"
#include "fsrc/core/stored_results.h"

#include "fsrc/numerics/normal_logistic.h"

namespace {

constexpr int kRows = 200000;
constexpr int kColumns = 12;  // y1, y2, x1..x3 and the prepared columns of the pre-scan
// R's vglm(cbind(y1, y2) ~ x1 + x2 + x3, binom2.rho) on this data
// (bench/bivariate_probit_bench.R), one fit on the development machine (8 cores shared with
// other jobs): 29.7 s, log likelihood -245433.5; this command took 11.4 s beside it (ratio
// 0.38) with the same log likelihood and rho 0.5009.
constexpr double kPeerMilliseconds = 29728.0;

// The fractional part of k a: a Weyl sequence, the same in R's (k * a) %% 1.
double Uniform(double k, double a) {
  const double v = k * a;
  return v - std::floor(v);
}

double Normal(double u) {
  double z = 0.0, pdf = 0.0;
  int status = 0;
  tbk::InverseNormalCdf(u, z, pdf, status);
  return z;
}

tbk::CDataArea& Area() {
  static tbk::CDataArea area(static_cast<std::int64_t>(kRows) * kColumns);
  static bool filled = [] {
    tbk::bench::PrepareDataArea(kRows, kColumns, {"Y1", "Y2", "X1", "X2", "X3"});
    for (int r = 1; r <= kRows; ++r) {
      const double k = r;
      const double x1 = Uniform(k, 0.7548776662466927) - 0.5;
      const double x2 = Uniform(k, 0.5698402909980532) - 0.5;
      const double x3 = Uniform(k, 0.3247179572447460) - 0.5;
      const double e1 = Normal(Uniform(k, 0.6180339887498949));
      const double e2 = 0.5 * e1 + std::sqrt(0.75) * Normal(Uniform(k, 0.4142135623730950));
      tbk::StoreDataCell(r, 1, 0.2 + x1 + x2 + e1 > 0.0 ? 1.0 : 0.0);
      tbk::StoreDataCell(r, 2, -0.1 + x1 - x3 + e2 > 0.0 ? 1.0 : 0.0);
      tbk::StoreDataCell(r, 3, x1);
      tbk::StoreDataCell(r, 4, x2);
      tbk::StoreDataCell(r, 5, x3);
    }
    return true;
  }();
  (void)filled;
  return area;
}

void BM_BivariateProbit(benchmark::State& state) {
  Area();
  double total_ms = 0.0;
  for (auto _ : state) {
    total_ms += tbk::bench::RunTimedModelCommand(tbk::kModelBivariateProbit,
                                                 "LHS=Y1,Y2;RH1=ONE,X1,X2,X3;RH2=ONE,X1,X2,X3$");
    benchmark::DoNotOptimize(tbk::ResultScalar(tbk::kScalarLogl));
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["ratio_to_vglm"] =
      total_ms / static_cast<double>(state.iterations()) / kPeerMilliseconds;
  state.counters["logl"] = tbk::ResultScalar(tbk::kScalarLogl);
  state.counters["rho"] = tbk::ResultScalar(tbk::kScalarRho);
}
BENCHMARK(BM_BivariateProbit)->Unit(benchmark::kMillisecond);

}  // namespace
