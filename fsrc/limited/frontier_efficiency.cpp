// The frontier's efficiency estimates (see frontier_efficiency.h).
#include "fsrc/limited/frontier_efficiency.h"

#include <algorithm>
#include <cmath>

#include "fsrc/numerics/normal_logistic.h"

namespace tbk {

namespace {

// phi(a)/Phi(a) with Phi(a) not below 1e-10 (the density to full double precision).
double Mills(double a) {
  return 0.39894228040143267794 * std::exp(-0.5 * a * a) / std::max(NormalCdf(a), 1e-10);
}

// mu* and s* of u given e.
void Posterior(double e, double S, double sv2, double su2, double mu, double& mstar,
               double& sstar) {
  const double s2 = sv2 + su2;
  mstar = (mu * sv2 - S * e * su2) / s2;
  sstar = std::sqrt(sv2 * su2 / s2);
}

}  // namespace

double FrontierConditionalInefficiency(double e, double S, double sv2, double su2, double mu) {
  double mstar = 0.0, sstar = 0.0;
  Posterior(e, S, sv2, su2, mu, mstar, sstar);
  const double a = std::clamp(mstar / sstar, -6.0, 6.0);
  return sstar * (Mills(a) + a);
}

double ExponentialConditionalInefficiency(double e, double S, double sv2, double theta) {
  const double sv = std::sqrt(sv2);
  const double A = -(S * e + sv2 * theta) / sv;
  return sv * (Mills(A) + A);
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
