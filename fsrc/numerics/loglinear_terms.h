// One observation of the single-index loglinear regressions, whose distribution is indexed by
// lambda = exp(xb): the log density, its derivative by the index and by the form's one
// ancillary parameter, and, for the forms with an exact Hessian, -d2 ln L / d xb2. Shared by
// LOGLINEAR's criterion (code 31) and the random-parameters rows of these regressions (code 30).
#pragma once

namespace tbk {

// The forms (the ;Model= value the pre-scan leaves for LOGLINEAR).
enum LoglinearForm : int {
  kLoglinWeibull = 2,
  kLoglinInverseGaussian = 3,
  kLoglinExponential = 4,
  kLoglinGamma = 6,
  kLoglinBinomial = 7,
  kLoglinBeta = 8,
  kLoglinPower = 11,
  kLoglinGeometric = 12,
  kLoglinLogNormal = 13,
  kLoglinRayleigh = 14,
  kLoglinConditionalMean = 17,
  kLoglinGeneralizedGamma = 18,
  kLoglinGeneralizedBeta = 19,
};

struct LoglinearIndexTerm {
  double lnL = 0.0;
  double d = 0.0;     // d ln L / d xb
  double h = 0.0;     // -d2 ln L / d xb2 (the exact forms)
  double danc = 0.0;  // d ln L / d (the ancillary parameter)
};

// The observation y at the index xb (already limited by the caller) for the exponential (and
// any form not named below), Rayleigh, power, geometric, gamma (anc = the shape P), Weibull
// (anc = theta = ln p), inverse Gaussian (anc = the observation's scale s_i; failed: an observed
// failure, else the survivor function at y) and binomial (trials N; ln L is the binomial's own,
// without zero inflation).
LoglinearIndexTerm LoglinearSingleIndexTerm(int form, double y, double xb, double anc,
                                            double trials, bool failed);

}  // namespace tbk
