// The Battese-Coelli (1995) frontier criterion (see frontier_bc95.h).
#include "fsrc/limited/frontier_bc95.h"

#include <algorithm>
#include <cmath>

#include "fsrc/numerics/normal_logistic.h"

namespace tbk {

namespace {

constexpr double kHalfLn2Pi = 0.91893853320467274178;
constexpr double kInverseSqrt2Pi = 0.39894228040143267794;

// ln Phi(a) and phi(a)/Phi(a), a bounded as the library bounds Phi.
double LogCdf(double a, double& mills) {
  // Bounding the argument keeps P above zero, so neither the ratio nor the logarithm breaks down
  // far in the tail.
  const double t = std::clamp(a, kNormalLowerLimit, kNormalUpperLimit);
  const double P = NormalCdf(t);
  mills = kInverseSqrt2Pi * std::exp(-0.5 * t * t) / P;
  return std::log(P);
}

}  // namespace

double Bc95ObservationTerm(double S, int K, int R, const double* p, double y, const double* x,
                           const double* z, double* G) {
  double e = y, mu = 0.0;
  for (int k = 0; k < K; ++k) e -= p[k + 1] * x[k];
  for (int j = 0; j < R; ++j) mu += p[K + j + 1] * z[j];
  const double gamma = p[K + R + 1], s2 = p[K + R + 2];
  // With gamma = 0.5 and s2 = 4, su is about 1.414 and ss is 1. Both are divisors, so gamma must
  // lie strictly inside (0, 1).
  const double su = std::sqrt(gamma * s2);                  // sd of the untruncated u
  const double ss = std::sqrt((1.0 - gamma) * gamma * s2);  // sigma*
  const double d = mu / su;
  const double ms = (1.0 - gamma) * mu - gamma * S * e;
  const double ds = ms / ss;
  const double q = S * mu + e;
  double m = 0.0, mstar = 0.0;
  const double l1 = LogCdf(d, m);
  const double l2 = LogCdf(ds, mstar);
  const double logl = -0.5 * std::log(s2) - 0.5 * q * q / s2 - l1 + l2 - kHalfLn2Pi;
  // d ln L / d e (e = y - x'b) and d ln L / d mu.
  const double de = -q / s2 - mstar * gamma * S / ss;
  // Mu enters in three places: q with slope S, d with 1/su and ds with (1 - gamma)/ss.
  const double dmu = -S * q / s2 - m / su + mstar * (1.0 - gamma) / ss;
  // The sign turns because e falls as x'b rises.
  for (int k = 0; k < K; ++k) G[k + 1] = -de * x[k];
  for (int j = 0; j < R; ++j) G[K + j + 1] = dmu * z[j];
  const double dd_dg = -0.5 * d / gamma;
  // The second part is the derivative through ss; it vanishes at gamma = 0.5, where ss is largest.
  const double dds_dg =
      (-mu - S * e) / ss - ds * (1.0 - 2.0 * gamma) / (2.0 * gamma * (1.0 - gamma));
  G[K + R + 1] = -m * dd_dg + mstar * dds_dg;
  // Both d and ds vary with s2 to the power -1/2, which gives the shared factor 0.5/s2.
  G[K + R + 2] = -0.5 / s2 + 0.5 * q * q / (s2 * s2) + 0.5 * (m * d - mstar * ds) / s2;
  return logl;
}

// Hands everything on unchanged, so the sample must already carry the form that selects this
// model.
void EvaluateBc95FrontierCriterion(const CriterionRequest& request, Vec1<const double> b,
                                   CriterionOutput& out, FrontierSample& s) {
  EvaluateStochasticFrontierCriterion(request, b, out, s);
}

}  // namespace tbk
