// The bivariate probit models' fitted functions (see bivariate_probit_fitted.h).
#include "fsrc/choice/bivariate_probit_fitted.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "fsrc/estimation/effects/fitted_function.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/numerics/bivariate_normal.h"
#include "fsrc/numerics/normal_logistic.h"

namespace tbk {
namespace {

// The likelihood's bounds of a variance function's exponent and of the scaled index.
constexpr double kVarianceExponentBound = 10.0;
constexpr double kScaledIndexBound = 5.0;

// z / exp(h), h = z'g over the n variables from stored position first (coefficients from the
// same position), as the likelihood forms it; z unchanged when n is 0. false: a missing value.
bool Scaled(const double* b, int first, int n, double& z) {
  if (n <= 0) return true;
  double h = 0.0;
  if (!FittedIndex(b, first, first, n, h)) return false;
  h = std::clamp(h, -kVarianceExponentBound, kVarianceExponentBound);
  z = std::clamp(z / std::exp(h), -kScaledIndexBound, kScaledIndexBound);
  return true;
}

}  // namespace

int BivariateProbitFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                               double& v) {
  const bool recursive = s.fitted_function() == FittedFunction::kRecursiveBivariateProbit;
  const int K1 = s.K1, K2 = s.K2;
  const double q1 = s.value1 == 0 ? -1.0 : 1.0;
  const double q2 = s.value2 == 0 ? -1.0 : 1.0;
  const double rho = b[s.K];
  double z1 = xb, z2 = 0.0;
  if (!FittedIndex(b, K1 + 1, K1 + 1, recursive ? K2 - 1 : K2, z2)) return kFittedMissing;
  if (recursive) {
    // gamma times the first outcome: the one asked for, or in the margin of y2 the value the
    // observation (or PARTIALS' change of it) holds.
    double t = s.value1 == 0 ? 0.0 : 1.0;
    if (s.analysis_mode == kMarginalSecond) {
      const int y1 = K1 + K2 >= 1 && K1 + K2 <= kPartialsCodeLimit
                         ? s.codes[static_cast<std::size_t>(K1 + K2)]
                         : 0;
      if (!FittedVariableValue(y1, t)) return kFittedMissing;
    }
    z2 += b[K1 + K2] * t;
  }
  if (!WithinFittedBound(z1) || !WithinFittedBound(z2)) return kFittedOutOfRange;
  if (!recursive) {
    const int H1 = s.second_counts[1], H2 = s.second_counts[2];
    if (!Scaled(b, K1 + K2 + 1, H1, z1) || !Scaled(b, K1 + K2 + H1 + 1, H2, z2))
      return kFittedMissing;
  }
  const double a1 = q1 * z1, a2 = q2 * z2;
  switch (s.analysis_mode) {
    case kMarginalFirst:
      v = NormalCdf(a1);
      return 0;
    case kMarginalSecond:
      v = NormalCdf(a2);
      return 0;
    default:
      break;
  }
  const double joint = BivariateNormalCdfRho(a1, a2, q1 * q2 * rho);
  if (s.analysis_mode == kJointOutcomes) {
    v = joint;
    return 0;
  }
  const double margin = NormalCdf(s.analysis_mode == kFirstGivenSecond ? a2 : a1);
  if (!(margin > 0.0)) return kFittedOutOfRange;
  v = joint / margin;
  return 0;
}

int TreatmentProbitFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                               double& v) {
  const int K1 = s.K1, M = s.K;
  double index = 0.0;
  if (!FittedIndex(b, K1 + 1, K1 + 1, M - K1 - 2, index)) return kFittedMissing;
  const double w = xb, delta = b[M - 1], rho = b[M];
  if (!WithinFittedBound(w) || !WithinFittedBound(index) || !WithinFittedBound(index + delta))
    return kFittedOutOfRange;
  if (ModelCommandSwitches.Word(kAtetSwitch) == 0) {
    v = NormalCdf(index + delta) - NormalCdf(index);
    return 0;
  }
  const double treated = NormalCdf(w);
  if (!(treated > 0.0)) return kFittedOutOfRange;
  v = (BivariateNormalCdfRho(w, index + delta, rho) - BivariateNormalCdfRho(w, index, rho)) /
      treated;
  return 0;
}

}  // namespace tbk
