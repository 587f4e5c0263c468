// The start of a cross-section frontier fit (see frontier_start.h).
#include "fsrc/limited/frontier_start.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "fsrc/core/restore_on_exit.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"

namespace tbk {

namespace {

// Splits the least-squares residual variance between u and v by matching the third moment, then
// improves a simulated start by a few guarded Newton-like steps. Both moment functions cap the
// share of u before taking sigma(v)^2 as the remainder, which keeps it positive whenever s2 is.
// The stepping routine changes b only when the criterion falls, so an early return leaves the last
// accepted point.
constexpr double kHalfNormalVariance = 0.363380228;  // Var[u]/sigma(u)^2 = 1 - 2/pi
constexpr int kFirstSteps = 10;
constexpr double kNearMaximum = 0.01;
constexpr int kHalvings = 40;

}  // namespace

FrontierStartVariances HalfNormalStartVariances(double s2, double m3, double S, bool wrong_skew) {
  FrontierStartVariances v;
  v.su2 = std::pow(std::max(-4.586869518 * S * m3, 0.0), 2.0 / 3.0);
  if (wrong_skew || !(v.su2 > 0.0)) v.su2 = 0.00001;
  // With s2 = 1, m3 = -0.1 and S = 1, su2 is about 0.595, well under the cap of 2.477, so Var[u]
  // is 0.216 and sv2 is 0.784. The cap must come before the subtraction, or sv2 could turn
  // negative.
  v.su2 = std::min(v.su2, kFrontierStartShare * s2 / kHalfNormalVariance);
  v.sv2 = s2 - kHalfNormalVariance * v.su2;
  return v;
}

ExponentialStartValues ExponentialStart(double s2, double m3) {
  ExponentialStartValues v;
  // The floor on |m3| avoids raising zero to a negative power. For m3 = -0.25 and s2 = 1, theta is
  // 0.125^(-1/3) = 2 and sv2 is 0.75.
  v.theta = std::pow(std::max(std::fabs(m3), 1e-12) / 2.0, -1.0 / 3.0);
  v.theta = std::max(v.theta, 1.0 / std::sqrt(kFrontierStartShare * s2));
  v.sv2 = s2 - 1.0 / (v.theta * v.theta);
  return v;
}

void TakeFrontierFirstSteps(FrontierSample& s, std::vector<double>& b, int n) {
  const RestoreOnExit outer(s.outer_products, true);
  const RestoreOnExit terms(s.keep_terms, false);
  const RestoreOnExit scores(s.keep_scores, false);
  const std::size_t square = Z(n + 2) * Z(n + 2);
  Vec g(Z(n) + 1), H(square + 1), work(Z(n) + 1), trial(b.size()), gt(Z(n) + 1), Ht(Z(n) + 1),
      dir(Z(n) + 1);
  for (int step = 0; step < kFirstSteps; ++step) {
    std::fill(H.begin(), H.end(), 0.0);
    CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), square)};
    EvaluateStochasticFrontierCriterion({.curvature = true}, Vec1<const double>(b.data(), n), out,
                                        s);
    if (out.err != 0 || !std::isfinite(out.F)) return;
    const double F = out.F;
    double logdet = 0.0;
    int singular = 0;
    InvertPackedSymmetricMatrix(logdet, n, H.data(), work.data(), 1, 0, singular);
    if (singular != 0) return;
    const Mat1<const double> inverse(H, n, n);
    double gain = 0.0, t = 1.0;
    for (int i = 1; i <= n; ++i) {
      dir[Z(i)] = 0.0;
      for (int j = 1; j <= n; ++j) dir[Z(i)] -= inverse(i, j) * g[Z(j)];
      gain -= g[Z(i)] * dir[Z(i)];
    }
    if (!std::isfinite(gain) || gain < kNearMaximum) return;
    for (int i = 1; i <= n; ++i) {
      const double room = 0.5 * std::max(std::fabs(b[Z(i)]), 1.0);
      // One t serves all parameters, so the tightest limit rules and the direction is kept. A
      // parameter at 0.2 with a move of 4 has room 0.5, which cuts t to 0.125.
      if (std::fabs(dir[Z(i)]) * t > room) t = room / std::fabs(dir[Z(i)]);
    }
    bool taken = false;
    for (int halving = 0; halving < kHalvings && !taken; ++halving, t *= 0.5) {
      for (int i = 1; i <= n; ++i) trial[Z(i)] = b[Z(i)] + t * dir[Z(i)];
      CriterionOutput at{.g = Vec1<double>(gt.data(), n), .H = Vec1<double>(Ht.data(), n)};
      EvaluateStochasticFrontierCriterion({}, Vec1<const double>(trial.data(), n), at, s);
      if (at.err == 0 && std::isfinite(at.F) && at.F < F) {
        b = trial;
        taken = true;
      }
    }
    if (!taken) return;
  }
}

}  // namespace tbk
