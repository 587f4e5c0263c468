// The two-parameter Gompertz hazard h(t) = lambda exp(gamma t) fitted by maximum likelihood to
// the durations of one stratum of the life tables (SURVIVAL;Model=Gompertz without
// regressors), model code 13. Its start values come from the least-squares line of the log
// life-table hazards on the interval midpoints; the covariance is the inverse of the sum of
// the observations' score outer products.
#pragma once

#include <vector>

#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

inline constexpr int kGompertzFitCriterionCode = 13;

struct GompertzFitSample {
  std::vector<double> t;  // durations
  std::vector<double> d;  // 1 failure, 0 censored
  std::vector<int> row;   // the data rows that receive LOGL_OBS (none: nothing is stored)
};

// The criterion of code 13 over b = (lambda, gamma): the negative log likelihood
// -sum [d (gamma t + ln lambda) - (lambda / gamma)(e^(gamma t) - 1)], its gradient and, with
// curvature asked for, the sum of the observations' score outer products (cleared at every
// call). A lambda or gamma not positive gives err 141.
void EvaluateGompertzFitCriterion(const CriterionRequest& request, Vec1<const double> b,
                                  CriterionOutput& out, GompertzFitSample& s);

struct GompertzFit {
  double lambda = 0.0, gamma = 0.0, logl = 0.0;
  double V[4] = {0.0, 0.0, 0.0, 0.0};  // covariance of (lambda, gamma) by rows
  double median = 0.0, median_se = 0.0;
};

// The start values from the life table's positive hazards h_j at the interval midpoints m_j:
// gamma the slope and lambda the exponentiated intercept of ln h_j on m_j. false with fewer
// than three positive hazards.
bool GompertzStartValues(const std::vector<double>& midpoint, const std::vector<double>& hazard,
                         double& lambda, double& gamma);

// Fits the sample by DFP from the start values; the median ln(1 + gamma ln2 / lambda) / gamma
// with its delta-method error. Each observation's log likelihood term at the estimates goes
// into LOGL_OBS at its row when that variable exists. false when the optimiser or the covariance
// failed (reported).
bool FitGompertzHazard(GompertzFitSample& s, double lambda, double gamma, GompertzFit& fit);

}  // namespace tbk
