// The bivariate ordered probit's fitted function (see bivariate_ordered_fitted.h).
#include "fsrc/choice/bivariate_ordered_fitted.h"

#include <algorithm>
#include <cstddef>

#include "fsrc/choice/bivariate_ordered_criterion.h"
#include "fsrc/estimation/effects/fitted_function.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/numerics/bivariate_normal.h"
#include "fsrc/numerics/normal_logistic.h"

namespace tbk {
namespace {

constexpr double kSmallestMargin = 1e-10;

}  // namespace

int BivariateOrderedFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                                double& v) {
  const bool recursive = s.fitted_function() == FittedFunction::kRecursiveBivariateOrderedProbit;
  const int K1 = s.K1, K2 = s.K2;
  const int J1 = s.second_counts[1] + 1, J2 = s.second_counts[2] + 1;
  const int j1 = s.value1, j2 = s.value2;
  if (j1 < 0 || j1 > J1 || j2 < 0 || j2 > J2) return kFittedOutOfRange;
  const int at1 = K1 + K2, at2 = at1 + J1 - 1;
  // Phi2 takes its limits at |rho| >= 1, where the differences of PARTIALS may step rho.
  const double rho = b[s.K];
  double a1 = xb, a2 = 0.0;
  if (!FittedIndex(b, K1 + 1, K1 + 1, K2, a2)) return kFittedMissing;
  if (recursive) {
    // The treatment y2: the outcome asked for, or in the margin of y1 the observation's own.
    double t = j2;
    if (s.analysis_mode == kMarginalFirst) {
      const int y2 =
          K1 >= 1 && K1 <= kPartialsCodeLimit ? s.codes[static_cast<std::size_t>(K1)] : 0;
      if (!FittedVariableValue(y2, t)) return kFittedMissing;
    }
    a1 = 0.0;
    if (!FittedIndex(b, 1, 1, K1 - 1, a1)) return kFittedMissing;
    a1 += b[K1] * t;
  }
  if (!WithinFittedBound(a1) || !WithinFittedBound(a2)) return kFittedOutOfRange;
  const double u1 = BivariateOrderedThreshold(b, at1, J1, j1 + 1);
  const double l1 = BivariateOrderedThreshold(b, at1, J1, j1);
  const double u2 = BivariateOrderedThreshold(b, at2, J2, j2 + 1);
  const double l2 = BivariateOrderedThreshold(b, at2, J2, j2);
  const double margin1 = NormalCdf(u1 - a1) - NormalCdf(l1 - a1);
  const double margin2 = NormalCdf(u2 - a2) - NormalCdf(l2 - a2);
  if (s.analysis_mode == kMarginalFirst) {
    v = std::max(margin1, 0.0);
    return 0;
  }
  if (s.analysis_mode == kMarginalSecond) {
    v = std::max(margin2, 0.0);
    return 0;
  }
  // The thresholds are the routine's argument: each lane of PARTIALS has its own.
  BivariateOrderedThresholdsRecord t{.upper1 = u1, .lower1 = l1, .upper2 = u2, .lower2 = l2};
  double joint = 0.0;
  BivariateRectangleProbability(a1, a2, rho, j1, J1, j2, J2, t, joint);
  joint = std::max(joint, 0.0);
  if (s.analysis_mode == kFirstGivenSecond) joint /= std::max(margin2, kSmallestMargin);
  if (s.analysis_mode == kSecondGivenFirst) joint /= std::max(margin1, kSmallestMargin);
  v = joint;
  return 0;
}

}  // namespace tbk
