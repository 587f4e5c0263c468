// The Poisson regression fitted by its own Newton iterations: the start of every count model
// and, alone, the POISSON command's result. Handles weights, an exposure (multiplying the
// mean), censored and truncated counts (the limit words of the command's settings, loaded per
// observation in its sample), the sandwich covariance and the fit statistics: Pearson and
// deviance R-squared and the two regression-based overdispersion tests.
#pragma once

#include <vector>

#include "fsrc/count/count_model_form.h"
#include "fsrc/count/count_sample.h"

namespace tbk {

struct PoissonFitResult {
  std::vector<double> b;  // b[1..K]
  std::vector<double> V;  // K x K by rows, V[(i-1)*K + j]
  double logL = 0.0, logL0 = 0.0;
  double pearson = 0.0, pearson0 = 0.0, deviance = 0.0, deviance0 = 0.0;
  // The overdispersion statistics for g = mu and g = mu squared; ok 0 when not formed.
  double t1 = 0.0, t2 = 0.0, D1 = 0.0, D2 = 0.0;
  int t1ok = 0, t2ok = 0;
  double scale = 0.0;  // sum (y - lambda)^2 / lambda / (n - K)
  double sumw = 0.0, sumy = 0.0, sumyy = 0.0;
  int iterations = 0;
  int limitReached = 0;  // 1: the iteration limit ended the search
  // At the estimates, by observation: ln L (unweighted) and d ln L / d(x'b).
  std::vector<double> obsLogL, obsScore;
};

// Fits the model on the sample s with the command's settings c (its limit words). Returns 0, or the
// number of the error that stopped the fit (127 weights, 131 singular Hessian), not yet reported,
// or -1 after a reported error of the restrictions or a stop the user asked for between iterations.
// robust: V = H^-1 B H^-1. restrictions: the command's ;Start=, ;Rst= and ;Cml: apply (the Poisson
// model is the command's last); the Newton steps then move the free parameters. ;Output=n shows the
// iterations and the tolerances decide convergence.
int FitPoissonRegression(const CountSampleRecord& s, const CountCriterionSettingsRecord& c,
                         int iteration_limit, int robust, PoissonFitResult& r,
                         bool restrictions = false);

// The log-probability of count j under the Poisson mean lambda.
double PoissonLogProbability(double j, double lambda);

}  // namespace tbk
