// Gauss-Laguerre and Gauss-Hermite rules computed by Newton's method on the orthogonal
// polynomials' three-term recurrences, started from the classical asymptotic guesses, and
// installed in CurrentQuadratureRule. A requested count is first rounded up to the size of a
// standard rule: Laguerre 2 to 10, 12, 15, 20, 40 and 68 points; Hermite 2 to 10, 12, 20, 32, 64
// and 96 points (a 16-point Hermite rule exists, but every count from 13 to 20 takes 20).
#include "fsrc/numerics/quadrature.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/table.h"
#include "fsrc/numerics/index.h"

namespace tbk {
namespace {

constexpr long double kNewtonTolerance = 1.0e-17L;
constexpr int kNewtonSteps = 100;

// The last rule of one kind computed on this thread: its size and its nodes and weights
// x[1..count], w[1..count] (index 0 unused). Every model command installs the default rules,
// so a request for the size already computed copies them instead of solving again (the same
// values: the rule depends on its size alone).
struct ComputedRule {
  int size = 0;
  int count = 0;
  std::vector<double> x, w;
};

template <typename Solve>
void InstallRule(ComputedRule& last, int size, int count, double* x, double* w, Solve solve) {
  if (last.size != size) {
    last.x.assign(static_cast<std::size_t>(count) + 1, 0.0);
    last.w.assign(static_cast<std::size_t>(count) + 1, 0.0);
    solve(last.x.data(), last.w.data());
    last.size = size;
    last.count = count;
  }
  for (int i = 1; i <= last.count; ++i) {
    x[i] = last.x[static_cast<std::size_t>(i)];
    w[i] = last.w[static_cast<std::size_t>(i)];
  }
}

}  // namespace

// The recurrences run in extended precision: the weights of the largest nodes fall to 1e-108
// and would lose their last digits in double.
void GaussLaguerreRule(int n, double* x, double* w) {
  using Real = long double;
  std::vector<Real> node(static_cast<std::size_t>(n) + 1, 0.0L);
  Real z = 0.0L;
  for (int i = 1; i <= n; ++i) {
    if (i == 1)
      z = 3.0L / (1.0L + 2.4L * n);
    else if (i == 2)
      z += 15.0L / (1.0L + 2.5L * n);
    else
      z += ((1.0L + 2.55L * (i - 2)) / (1.9L * (i - 2))) *
           (z - node[static_cast<std::size_t>(i - 2)]);
    Real pp = 0.0L;
    Real p2 = 0.0L;
    for (int step = 0; step < kNewtonSteps; ++step) {
      Real p1 = 1.0L;
      p2 = 0.0L;
      for (int j = 1; j <= n; ++j) {
        const Real p3 = p2;
        p2 = p1;
        p1 = ((2 * j - 1 - z) * p2 - (j - 1) * p3) / j;
      }
      pp = n * (p1 - p2) / z;
      const Real z1 = z;
      z = z1 - p1 / pp;
      if (std::fabs(z - z1) <= kNewtonTolerance * std::fabs(z)) break;
    }
    node[static_cast<std::size_t>(i)] = z;
    x[i] = static_cast<double>(z);
    w[i] = static_cast<double>(-1.0L / (pp * n * p2));
  }
}

// The non-negative half of the n-point Hermite rule (see quadrature.h), in extended precision
// as the Laguerre rule.
void GaussHermiteHalfRule(int n, double* x, double* w) {
  using Real = long double;
  const int m = (n + 1) / 2;  // for an odd n the last root found is the root 0
  if (n < 1 || m > kMaxHermiteHalfPoints) return;
  const Real pim4 = 1.0L / std::pow(std::numbers::pi_v<Real>, 0.25L);
  Real z = 0.0L;
  Real found[kMaxHermiteHalfPoints + 1] = {};
  Real weight[kMaxHermiteHalfPoints + 1] = {};
  for (int i = 1; i <= m; ++i) {  // largest root first
    if (i == 1)
      z = std::sqrt(2.0L * n + 1.0L) - 1.85575L * std::pow(2.0L * n + 1.0L, -0.16667L);
    else if (i == 2)
      z -= 1.14L * std::pow(static_cast<Real>(n), 0.426L) / z;
    else if (i == 3)
      z = 1.86L * z - 0.86L * found[1];
    else if (i == 4)
      z = 1.91L * z - 0.91L * found[2];
    else
      z = 2.0L * z - found[i - 2];
    Real pp = 0.0L;
    for (int step = 0; step < kNewtonSteps; ++step) {
      Real p1 = pim4;
      Real p2 = 0.0L;
      for (int j = 1; j <= n; ++j) {
        const Real p3 = p2;
        p2 = p1;
        p1 = z * std::sqrt(2.0L / j) * p2 - std::sqrt(static_cast<Real>(j - 1) / j) * p3;
      }
      pp = std::sqrt(2.0L * n) * p2;
      const Real z1 = z;
      z = z1 - p1 / pp;
      if (std::fabs(z - z1) <= kNewtonTolerance) break;
    }
    found[i] = z;
    weight[i] = 2.0L / (pp * pp);
  }
  if (n % 2 == 1) found[m] = 0.0;
  for (int i = 1; i <= m; ++i) {
    x[i] = static_cast<double>(found[m + 1 - i]);
    w[i] = static_cast<double>(weight[m + 1 - i]);
  }
}

int StandardLaguerreCount(int points) {
  if (points < 2 || points > kMaxLaguerrePoints) return 0;
  if (points <= 10 || points == 12 || points == 15 || points == 20 || points == 40) return points;
  if (points == 11) return 12;
  if (points <= 14) return 15;
  if (points <= 19) return 20;
  if (points <= 39) return 40;
  return kMaxLaguerrePoints;
}

int StandardHermiteCount(int points) {
  if (points < 2 || points > 2 * kMaxHermiteHalfPoints) return 0;
  const int even = points + points % 2;
  if (even <= 12) return even;
  if (even <= 20) return 20;
  if (even <= 32) return 32;
  if (even <= 64) return 64;
  return 2 * kMaxHermiteHalfPoints;
}

void SelectQuadratureRule(int kind, int points) {
  QuadratureRuleRecord& q = CurrentQuadratureRule;
  if (kind == kQuadratureLaguerre) {
    const int n = StandardLaguerreCount(points);
    if (n == 0) return;
    thread_local ComputedRule last;
    InstallRule(last, n, n, q.laguerre_nodes.base(), q.laguerre_weights.base(),
                [n](double* x, double* w) { GaussLaguerreRule(n, x, w); });
    q.laguerre_count = n;
  } else if (kind == kQuadratureHermite) {
    const int n = StandardHermiteCount(points);
    if (n == 0) return;
    thread_local ComputedRule last;
    InstallRule(last, n, (n + 1) / 2, q.hermite_nodes.base(), q.hermite_weights.base(),
                [n](double* x, double* w) { GaussHermiteHalfRule(n, x, w); });
    q.hermite_half_count = n / 2;
  }
}

void TakeHermiteHalfRule(const QuadratureRuleRecord& q, std::vector<double>& node,
                         std::vector<double>& weight) {
  const int h = std::clamp(q.hermite_half_count, 1, kMaxHermiteHalfPoints);
  node.assign(Z(h), 0.0);
  weight.assign(Z(h), 0.0);
  for (int k = 1; k <= h; ++k) {
    node[Z(k - 1)] = q.hermite_nodes[At(k)];
    weight[Z(k - 1)] = q.hermite_weights[At(k)];
  }
}

}  // namespace tbk
