// The frontier's efficiency estimates (see frontier_efficiency.h).
#include "fsrc/limited/frontier_efficiency.h"

#include <cmath>

#include "fsrc/numerics/normal_logistic.h"

namespace tbk {

namespace {

// Depth of the continued fraction below the lower limit (t > 20): ten levels already give the
// value to the last bit there.
constexpr int kFractionDepth = 40;

// mu* and s* of u given e.
void Posterior(double e, double S, double sv2, double su2, double mu, double& mstar,
               double& sstar) {
  const double s2 = sv2 + su2;
  mstar = (mu * sv2 - S * e * su2) / s2;
  sstar = std::sqrt(sv2 * su2 / s2);
}

}  // namespace

double TruncatedNormalMean(double m, double s) {
  const double a = m / s;
  if (a >= kNormalLowerLimit) {
    // Phi(a) to full relative precision; above the upper limit it is 1 to the last bit.
    const double ratio = 0.39894228040143267794 * std::exp(-0.5 * a * a) / NormalCdf(a);
    return m + s * ratio;
  }
  // Far in the lower tail a + phi(a)/Phi(a) = 1/(t + 2/(t + 3/(t + ...))), t = -a (Laplace's
  // continued fraction of Mills' ratio, less t), free of the cancellation of the two terms.
  const double t = -a;
  double v = t;
  for (int k = kFractionDepth; k >= 2; --k) v = t + k / v;
  return s / v;
}

double FrontierConditionalInefficiency(double e, double S, double sv2, double su2, double mu) {
  double mstar = 0.0, sstar = 0.0;
  Posterior(e, S, sv2, su2, mu, mstar, sstar);
  return TruncatedNormalMean(mstar, sstar);
}

double ExponentialConditionalInefficiency(double e, double S, double sv2, double theta) {
  const double sv = std::sqrt(sv2);
  return TruncatedNormalMean(-(S * e + sv2 * theta), sv);
}

void FrontierInefficiencyBounds(double e, double S, double sv2, double su2, double mu, double c,
                                double& lower, double& upper) {
  double mstar = 0.0, sstar = 0.0;
  Posterior(e, S, sv2, su2, mu, mstar, sstar);
  const double P = NormalCdf(mstar / sstar);
  lower = mstar + sstar * InverseNormalCdfRefined(1.0 - P * (1.0 + c) / 2.0);
  upper = mstar + sstar * InverseNormalCdfRefined(1.0 - P * (1.0 - c) / 2.0);
}

}  // namespace tbk
