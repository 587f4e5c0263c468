// The count models' fitted functions (see count_fitted.h).
#include "fsrc/count/count_fitted.h"

#include <algorithm>
#include <cmath>

#include "fsrc/estimation/effects/fitted_function.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/numerics/normal_logistic.h"

namespace tbk {
namespace {

// The exposure of a count model: its logarithm enters the index. It must be present and
// positive.
int AddExposure(const PartialsModelSetupRecord& s, double& xb) {
  if (s.exposure <= 1) return 0;
  double e = 0.0;
  if (!FittedVariableValue(s.exposure, e) || !(e > 0.0)) return kFittedMissing;
  xb += std::log(e);
  return 0;
}

// The regime probability F(zg) of the two-part count models: for the hurdle the chance of
// crossing the hurdle by the stored link (0 logistic, 1 normal, 2 complementary log-log), for
// zero inflation the chance of the always-zero regime (normal when the count estimator stored
// link word 2, logistic otherwise).
int RegimeProbability(bool zero_inflated, int link, double zg, double& F) {
  if (zero_inflated) {
    F = link == 2 ? NormalCdf(zg) : LogisticLink(zg);
    return 0;
  }
  switch (link) {
    case 1:
      F = NormalCdf(zg);
      return 0;
    case 2:
      if (zg > 15.0) return kFittedOutOfRange;
      F = ComplementaryLogLogLink(zg);
      return 0;
    default:
      F = LogisticLink(zg);
      return 0;
  }
}

}  // namespace

int ExponentialMeanFittedValue(const PartialsModelSetupRecord& s, const double*, double xb,
                               double& v) {
  if (const int e = AddExposure(s, xb); e != 0) return e;
  if (!WithinFittedBound(xb)) return kFittedOutOfRange;
  v = std::exp(xb);
  return 0;
}

int TruncatedCountFittedValue(const PartialsModelSetupRecord& s, const double*, double xb,
                              double& v) {
  if (!WithinFittedBound(xb)) return kFittedOutOfRange;
  const double lambda = std::exp(xb);
  double p0 = std::exp(-lambda);
  if (s.fitted_function() == FittedFunction::kTruncatedNegbinMean) {
    const double a = s.theta1;
    if (!(a > 0.0)) return kFittedOutOfRange;
    p0 = std::pow(1.0 + a * lambda, -1.0 / a);
  }
  if (!(1.0 - p0 > 0.0)) return kFittedOutOfRange;
  v = lambda / (1.0 - p0);
  return 0;
}

// The count index xb over the first K1 regressors, the regime index zg over the K2 regressors
// after it (after the dispersion parameter of a zero-inflated negative binomial).
int TwoPartCountFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                            double& v) {
  if (const int e = AddExposure(s, xb); e != 0) return e;
  const bool zero_inflated = s.fitted_function() == FittedFunction::kZeroInflatedCountMean;
  if (!WithinFittedBound(xb)) return kFittedOutOfRange;
  const int dispersion = zero_inflated && s.second_counts[1] == 1 ? 1 : 0;
  const int first = s.K1 + dispersion + 1;
  double zg = 0.0;
  if (!FittedIndex(b, first, first, s.K2, zg)) return kFittedMissing;
  if (!WithinFittedBound(zg)) return kFittedOutOfRange;
  double F = 0.0;
  if (const int e = RegimeProbability(zero_inflated, s.second_counts[2], zg, F); e != 0) return e;
  const double lambda = std::exp(xb);
  if (zero_inflated) {
    v = (1.0 - F) * lambda;
    return 0;
  }
  double p0 = std::exp(-lambda);
  if (s.second_counts[1] == 1) {
    const double alpha = b[s.K];
    if (!(alpha > 0.0)) return kFittedOutOfRange;
    p0 = std::pow(1.0 + alpha * lambda, -1.0 / alpha);
  }
  const double positive = std::min(1.0 - p0, 0.999999);
  if (!(positive > 0.0)) return kFittedOutOfRange;
  v = F * lambda / positive;
  return 0;
}

int StratifiedCountFittedValue(const PartialsModelSetupRecord& s, const double*, double xb,
                               double& v) {
  if (!WithinFittedBound(xb)) return kFittedOutOfRange;
  v = (1.0 + s.theta1) * std::exp(xb) + 1.0;
  return 0;
}

// An exponent beyond the bound answers 999, not 1.
int NormalHeterogeneityCountFittedValue(const PartialsModelSetupRecord& s, const double* b,
                                        double xb, double& v) {
  const double sigma = b[s.K];
  const double e = xb + sigma * sigma / 2.0;
  if (!WithinFittedBound(e)) return kFittedMissing;
  v = std::exp(e);
  return 0;
}

}  // namespace tbk
