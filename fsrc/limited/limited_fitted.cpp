// The censored and truncated regressions' fitted function (see limited_fitted.h).
#include "fsrc/limited/limited_fitted.h"

#include <cmath>

#include "fsrc/estimation/effects/fitted_function.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/numerics/normal_logistic.h"

namespace tbk {

// The stored limits and scale factors are applied to the current observation, and xb arrives as
// the index over the first K1 regressors. A zero return means v is set.
int CensoredRegressionFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                                  double& v) {
  const int K = s.K;
  const int K1 = s.K1;
  double x1 = 0.0, x2 = 0.0;
  if (!FittedVariableValue(s.second_counts[1], x1) || !FittedVariableValue(s.second_counts[2], x2))
    return kFittedMissing;
  const double L = s.theta1 * x1;
  const double U = s.theta2 * x2;
  double wg = 0.0;
  // With K = 6 and K1 = 3 the variance index covers positions 4 and 5, and b[6] is sigma. Without
  // variance regressors wg stays 0, so exp(wg) is 1.
  if (K - 1 > K1 && !FittedIndex(b, K1 + 1, K1 + 1, K - 1 - K1, wg)) return kFittedMissing;
  if (!WithinFittedBound(wg)) return kFittedOutOfRange;
  const double sigma = b[K] * std::exp(wg);
  // The negated test also turns away a NaN sigma.
  if (!(sigma > 0.0)) return kFittedOutOfRange;
  const double a = (L - xb) / sigma, c = (U - xb) / sigma;
  const double Fa = NormalCdf(a), Fc = NormalCdf(c);
  const double fa = NormalPdf(a), fc = NormalPdf(c);
  if (s.fitted_function() == FittedFunction::kTobitMean) {
    // An upper limit with no mass above it counts as 0, since 0 times an infinite U would be NaN.
    v = Fa * L + (1.0 - Fc) * (Fc < 1.0 ? U : 0.0) + (Fc - Fa) * xb + sigma * (fa - fc);
    return 0;
  }
  // The truncated mean divides by this probability.
  if (Fc - Fa <= 0.0) return kFittedOutOfRange;
  v = xb + sigma * (fa - fc) / (Fc - Fa);
  return 0;
}

int TreatmentLinearFittedValue(const PartialsModelSetupRecord& s, const double* b, double /*xb*/,
                               double& v) {
  if (s.K < 3) return kFittedOutOfRange;
  v = b[s.K - 2];
  return 0;
}

}  // namespace tbk
