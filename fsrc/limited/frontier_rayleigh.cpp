// The normal-Rayleigh frontier criterion (see frontier_rayleigh.h).
#include "fsrc/limited/frontier_rayleigh.h"

#include <algorithm>
#include <cmath>

#include "fsrc/numerics/normal_logistic.h"

namespace tbk {

// Gives one observation's ln L in closed form, equal to the panel's Rayleigh group at T = 1, and
// passes the whole-sample criterion on to EvaluateStochasticFrontierCriterion.
double RayleighObservationLogL(double S, double e, double sv2, double su2) {
  const double s2 = su2 * sv2 / (su2 + sv2);
  const double s = std::sqrt(s2);
  const double a = -S * su2 * e / (su2 + sv2);
  const double z = a / s;
  // Only the CDF's argument is clamped; the density and 0.5 z^2 keep the full z.
  const double t = std::clamp(z, kNormalLowerLimit, kNormalUpperLimit);
  const double f = 0.39894228040143267794 * std::exp(-0.5 * z * z);
  return std::log(s * f + a * NormalCdf(t)) - 0.5 * std::log(sv2) - std::log(su2) +
         0.5 * std::log(s2) - 0.5 * e * e / sv2 + 0.5 * z * z;
}

void EvaluateRayleighFrontierCriterion(const CriterionRequest& request, Vec1<const double> b,
                                       CriterionOutput& out, FrontierSample& s) {
  EvaluateStochasticFrontierCriterion(request, b, out, s);
}

}  // namespace tbk
