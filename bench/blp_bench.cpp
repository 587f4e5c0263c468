// One evaluation of BLPL's criterion (code 51) with its central-difference gradient over 500
// markets of 25 products (K = 3 fixed and 2 random coefficients, 7 parameters, 250 draws,
// 8 instruments: 15 evaluations of the moments), against a plain C++ loop on one thread that
// makes the same share computations, Newton steps and moments. The counter
// ratio_to_plain_loop is the criterion's time over the loop's, measured in the same run (aim:
// at most 0.5).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench/bench_engine.h"
#include "fsrc/mixed/blp_logit.h"

namespace {

// Times the library's BLP criterion against a plain single-threaded loop on the same generated
// data. State builds the data once, and both Criterion and PlainLoop read it and start from
// kTheta. PlainLoop calls PlainQ for the value and for the two sides of each gradient difference.
// BM_BlpCriterion times both through CriterionMilliseconds and reports their ratio.
constexpr int kMarkets = 500, kProducts = 25, K = 3, NRP = 2, NZ = 8, R = 250;
// KX = 3 + 2 = 5 is the length of a row of x. NP = 3 + 2 * 2 = 7 counts one coefficient per column
// of x, then one spread per random coefficient.
constexpr int NP = K + 2 * NRP, KX = K + NRP;

tbk::BlpEstimationState& State() {
  static tbk::BlpEstimationState s = [] {
    tbk::BlpEstimationState t;
    t.K = K;
    t.NRP = NRP;
    t.NZ = NZ;
    t.R = R;
    t.N = kMarkets * kProducts;
    std::mt19937_64 rng(29);
    std::normal_distribution<double> z;
    // The loop runs through kMarkets, so the list has 501 entries and the last, 12500, marks the
    // end of the final market.
    for (int m = 0; m <= kMarkets; ++m) t.market_first.push_back(m * kProducts);
    for (int i = 0; i < t.N; ++i) {
      const double x1 = z(rng), x2 = z(rng), w1 = z(rng), w2 = z(rng);
      // The last two columns carry the random coefficients, which is why PlainQ reads them at x[K
      // + r].
      t.x.insert(t.x.end(), {1.0, x1, x2, w1, w2});
      t.z.insert(t.z.end(), {1.0, x1, x2, w1, w2, z(rng), z(rng), x1 * w1});
      // Shares run from 0.02 to 0.026, so the 25 products of a market sum to at most 0.65, leaving
      // a positive share for the outside choice.
      t.log_share.push_back(std::log(0.02 + 0.001 * (i % 7)));
      t.xi.push_back(0.3 * z(rng));
    }
    t.xi_new = t.xi;
    for (int d = 0; d < R * NRP; ++d) t.taste.push_back(z(rng));
    // The weight is the identity matrix, which lets PlainQ use a plain sum of squared moments.
    t.weight.assign(NZ * NZ, 0.0);
    for (int a = 0; a < NZ; ++a) t.weight[static_cast<std::size_t>(a * NZ + a)] = 1.0;
    t.fixed.assign(NP, 0);
    return t;
  }();
  return s;
}

// Position 0 is a filler for the 1-based Vec1 view; the seven parameters start at position 1.
const double kTheta[NP + 1] = {0.0, -2.0, 0.5, -0.3, 0.8, 0.2, 0.6, 0.4};

double Criterion(std::vector<double>& g) {
  std::vector<double> H(NP + 1);
  tbk::CriterionOutput out{.g = tbk::Vec1<double>(g.data(), NP),
                           .H = tbk::Vec1<double>(H.data(), NP)};
  tbk::EvaluateBlpCriterion({}, tbk::Vec1<const double>(kTheta, NP), out, State());
  return out.F;
}

// Q at theta by the same share computations, market after market on one thread.
double PlainQ(const std::vector<double>& th) {
  const tbk::BlpEstimationState& s = State();
  std::vector<double> gbar(NZ, 0.0), u(kProducts), p(kProducts), shat(kProducts),
      C(kProducts * kProducts), A(kProducts * kProducts), psi(kProducts);
  for (int m = 0; m < kMarkets; ++m) {
    const int f = m * kProducts;
    std::fill(shat.begin(), shat.end(), 0.0);
    std::fill(C.begin(), C.end(), 0.0);
    for (int d = 0; d < R; ++d) {
      // The 1 is the outside choice, whose utility is 0.
      double den = 1.0;
      for (int j = 0; j < kProducts; ++j) {
        const double* x = &s.x[static_cast<std::size_t>((f + j) * KX)];
        double v = s.xi[static_cast<std::size_t>(f + j)];
        for (int k = 0; k < KX; ++k) v += th[static_cast<std::size_t>(k)] * x[k];
        for (int r = 0; r < NRP; ++r)
          v += th[static_cast<std::size_t>(KX + r)] *
               s.taste[static_cast<std::size_t>(d * NRP + r)] * x[K + r];
        u[static_cast<std::size_t>(j)] = std::exp(v);
        den += u[static_cast<std::size_t>(j)];
      }
      for (int j = 0; j < kProducts; ++j)
        p[static_cast<std::size_t>(j)] = u[static_cast<std::size_t>(j)] / den;
      for (int j = 0; j < kProducts; ++j) {
        shat[static_cast<std::size_t>(j)] += p[static_cast<std::size_t>(j)] / R;
        for (int k = 0; k < kProducts; ++k)
          C[static_cast<std::size_t>(j * kProducts + k)] +=
              p[static_cast<std::size_t>(j)] * p[static_cast<std::size_t>(k)] / R;
      }
    }
    // A holds the derivatives of the log shares with respect to xi, and psi the log share gaps;
    // solving A * step = psi gives one Newton step. The outside choice keeps each row's
    // off-diagonal sum below its diagonal, so elimination needs no pivoting.
    for (int j = 0; j < kProducts; ++j) {
      for (int k = 0; k < kProducts; ++k)
        A[static_cast<std::size_t>(j * kProducts + k)] =
            ((j == k ? shat[static_cast<std::size_t>(j)] : 0.0) -
             C[static_cast<std::size_t>(j * kProducts + k)]) /
            shat[static_cast<std::size_t>(j)];
      psi[static_cast<std::size_t>(j)] = s.log_share[static_cast<std::size_t>(f + j)] -
                                         std::log(shat[static_cast<std::size_t>(j)]);
    }
    // Gaussian elimination without pivoting (the matrix is diagonally dominant).
    for (int c = 0; c < kProducts; ++c)
      for (int r = c + 1; r < kProducts; ++r) {
        const double q = A[static_cast<std::size_t>(r * kProducts + c)] /
                         A[static_cast<std::size_t>(c * kProducts + c)];
        for (int k = c; k < kProducts; ++k)
          A[static_cast<std::size_t>(r * kProducts + k)] -=
              q * A[static_cast<std::size_t>(c * kProducts + k)];
        psi[static_cast<std::size_t>(r)] -= q * psi[static_cast<std::size_t>(c)];
      }
    // Going from the last row up, the entries of psi beyond c already hold the solution.
    for (int c = kProducts - 1; c >= 0; --c) {
      double v = psi[static_cast<std::size_t>(c)];
      for (int k = c + 1; k < kProducts; ++k)
        v -= A[static_cast<std::size_t>(c * kProducts + k)] * psi[static_cast<std::size_t>(k)];
      psi[static_cast<std::size_t>(c)] = v / A[static_cast<std::size_t>(c * kProducts + c)];
    }
    for (int j = 0; j < kProducts; ++j) {
      // The step goes into a local value and s.xi stays unchanged, so all calls of PlainQ start
      // from the same xi.
      const double xn = s.xi[static_cast<std::size_t>(f + j)] + psi[static_cast<std::size_t>(j)];
      for (int i = 0; i < NZ; ++i)
        gbar[static_cast<std::size_t>(i)] +=
            s.z[static_cast<std::size_t>((f + j) * NZ + i)] * xn / kMarkets;
    }
  }
  double Q = 0.0;
  for (int i = 0; i < NZ; ++i)
    Q += gbar[static_cast<std::size_t>(i)] * gbar[static_cast<std::size_t>(i)];
  return Q;
}

double PlainLoop(std::vector<double>& g) {
  std::vector<double> th(kTheta + 1, kTheta + NP + 1);
  const double F = PlainQ(th);
  for (int k = 0; k < NP; ++k) {
    const double v = th[static_cast<std::size_t>(k)];
    // The step is relative with a floor: -2.0 gives 0.0002, while a value smaller than 0.01 in
    // size gets 0.000001.
    const double h = std::max(0.0001 * std::fabs(v), 0.000001);
    th[static_cast<std::size_t>(k)] = v - h;
    const double down = PlainQ(th);
    th[static_cast<std::size_t>(k)] = v + h;
    const double up = PlainQ(th);
    // Storing v again restores the parameter exactly, where adding and subtracting h could leave a
    // rounding error for the next difference.
    th[static_cast<std::size_t>(k)] = v;
    g[static_cast<std::size_t>(k + 1)] = (up - down) / (2.0 * h);
  }
  return F;
}

void BM_BlpCriterion(benchmark::State& state) {
  double total = 0.0;
  for (auto _ : state) total += tbk::bench::CriterionMilliseconds(&Criterion, NP);
  // The plain loop runs once, outside the benchmark loop, so its time doesn't enter the reported
  // time of the criterion.
  const double plain = tbk::bench::CriterionMilliseconds(&PlainLoop, NP);
  state.SetItemsProcessed(state.iterations() * kMarkets);
  state.counters["ratio_to_plain_loop"] = total / static_cast<double>(state.iterations()) / plain;
}
// Wall-clock time is used because the main thread's CPU time would leave out work done on other
// threads.
BENCHMARK(BM_BlpCriterion)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
