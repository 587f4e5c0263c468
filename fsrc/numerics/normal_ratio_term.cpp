// The normal-Rayleigh frontier's conditional mean of u (see normal_ratio_term.h).
#include "fsrc/numerics/normal_ratio_term.h"

#include <cmath>

#include "fsrc/numerics/normal_logistic.h"

namespace tbk {

double ComputeNormalRatioTerm(double s1, double T, double s2, double su2, double sv2) {
  const double a = -(su2 / (T * su2 + sv2)) * s2 * T * s1;
  const double s = std::sqrt(su2 * sv2 / (sv2 + T * su2));
  const double z = a / s;
  const double P = NormalCdf(z);
  const double f = 0.39894228040143267794 * std::exp(-0.5 * z * z);
  return (P * (s * s + a * a) + f * s * a) / (f * s + P * a);
}

}  // namespace tbk
