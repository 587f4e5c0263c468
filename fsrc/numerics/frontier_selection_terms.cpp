// The closed form of the frontier with a selection equation (see frontier_selection_terms.h).
#include "fsrc/numerics/frontier_selection_terms.h"

#include <cmath>
#include <numbers>

#include "fsrc/numerics/mvn_probability.h"

namespace tbk {

namespace {

const double kLogRootTwoPi = 0.5 * std::log(2.0 * std::numbers::pi);

// P(X1 > 0, X2 > 0) for a bivariate normal of means m1, m2 and covariance (v11, v12, v22),
// by Genz's bivariate algorithm (full double precision); false when the moments are no
// covariance or the probability vanishes.
bool UpperQuadrant(double m1, double m2, double v11, double v12, double v22, double& P) {
  if (!(v11 > 0.0 && v22 > 0.0 && v12 * v12 < v11 * v22)) return false;
  const double s1 = std::sqrt(v11), s2 = std::sqrt(v22);
  P = BivariateNormalUpper(-m1 / s1, -m2 / s2, v12 / (s1 * s2));
  return P > 0.0;
}

// The moments of a selected row's pair (the selection term, -u) given eps: means m1, m2,
// covariance (v11, v12, v22), and s2 = su^2 + sv^2.
struct RowMoments {
  double s2, m1, m2, v11, v12, v22;
};

RowMoments Moments(double eps, double su, double sv, double rho, double a) {
  const double su2 = su * su, sv2 = sv * sv, s2 = su2 + sv2;
  return {s2,
          a + rho * sv * eps / s2,
          -su2 * eps / s2,
          ((1.0 - rho * rho) * sv2 + su2) / s2,
          rho * sv * su2 / s2,
          su2 * sv2 / s2};
}

}  // namespace

// ln L of a selected row; see the header.
bool FrontierSelectionClosedForm(double eps, double su, double sv, double rho, double a,
                                 double& lnL) {
  const RowMoments r = Moments(eps, su, sv, rho, a);
  double P = 0.0;
  if (!UpperQuadrant(r.m1, r.m2, r.v11, r.v12, r.v22, P)) return false;
  lnL = std::log(2.0) - 0.5 * std::log(r.s2) - 0.5 * eps * eps / r.s2 - kLogRootTwoPi + std::log(P);
  return true;
}

// The inefficiency estimate -ln E[exp(-u) | eps, selected]; false when either
// probability fails.
bool FrontierSelectionInefficiency(double eps, double su, double sv, double rho, double a,
                                   double& value) {
  const RowMoments r = Moments(eps, su, sv, rho, a);
  double Pa = 0.0, Pb = 0.0;
  // Tilted by exp(-u): the means move by minus their covariances with u.
  if (!UpperQuadrant(r.m1, r.m2, r.v11, r.v12, r.v22, Pb) ||
      !UpperQuadrant(r.m1 - r.v12, r.m2 - r.v22, r.v11, r.v12, r.v22, Pa))
    return false;
  value = -(std::log(Pa) - std::log(Pb) - r.m2 + 0.5 * r.v22);
  return true;
}

}  // namespace tbk
