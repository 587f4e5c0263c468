// The two-parameter Gompertz hazard h(t) = lambda exp(gamma t) fitted by maximum likelihood to
// the durations of one stratum of the life tables (SURVIVAL;Model=Gompertz without
// regressors), model code 13. gamma takes any real value: a negative gamma is a falling hazard,
// under which the share exp(lambda/gamma) of the population never fails. Its start values come
// from the least-squares line of the log life-table hazards on the interval midpoints; the
// covariance is the inverse of the sum of the observations' score outer products.
#pragma once

#include <vector>

#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

inline constexpr int kGompertzFitCriterionCode = 13;

// The Gompertz integrated hazard per unit of the hazard's level, the integral of e^(gamma s)
// over 0..t: (e^(gamma t) - 1)/gamma, and t at gamma = 0.
double GompertzIntegral(double gamma, double t);
// Its derivative in gamma, the integral of s e^(gamma s) over 0..t: t^2 phi(gamma t) with
// phi(x) = (x e^x - e^x + 1)/x^2 (1/2 at 0), formed without cancellation near gamma = 0.
double GompertzIntegralSlope(double gamma, double t);
// The duration at which the survival exp(-lambda GompertzIntegral(gamma, t)) falls to p:
// ln(1 - gamma ln p / lambda)/gamma (-ln p / lambda at gamma = 0). With gamma < 0 the survival
// falls only to exp(lambda/gamma); a level p at or below that is never reached: +infinity.
double GompertzSurvivalTime(double lambda, double gamma, double p);
// The derivatives of GompertzSurvivalTime in lambda and in gamma (a level that is reached).
void GompertzSurvivalTimeSlopes(double lambda, double gamma, double p, double& d_lambda,
                                double& d_gamma);
// The share that never fails, the limit of the survival: exp(lambda/gamma) for gamma < 0, else 0.
double GompertzNeverFailingShare(double lambda, double gamma);

struct GompertzFitSample {
  std::vector<double> t;  // durations
  std::vector<double> d;  // 1 failure, 0 censored
  std::vector<int> row;   // the data rows that receive LOGL_OBS (none: nothing is stored)
  // The search's form (FitGompertzHazard): b(1) is ln lambda, the curvature is the exact
  // Hessian, and the durations are given in a unit of their own whose ln is log_time_unit
  // (the criterion is then that of the durations in the original unit).
  bool search = false;
  double log_time_unit = 0.0;
};

// The criterion of code 13 over b = (lambda, gamma): the negative log likelihood
// -sum [d (gamma t + ln lambda) - lambda GompertzIntegral(gamma, t)], its gradient and, with
// curvature asked for, the sum of the observations' score outer products (cleared at every
// call); in the search form over (ln lambda, gamma) with the exact Hessian. A lambda not
// positive gives err 141; gamma is free.
void EvaluateGompertzFitCriterion(const CriterionRequest& request, Vec1<const double> b,
                                  CriterionOutput& out, GompertzFitSample& s);

struct GompertzFit {
  double lambda = 0.0, gamma = 0.0, logl = 0.0;
  double V[4] = {0.0, 0.0, 0.0, 0.0};    // covariance of (lambda, gamma) by rows
  double median = 0.0, median_se = 0.0;  // median +infinity: the survival stays above .5
};

// The start values from the life table's positive hazards h_j at the interval midpoints m_j:
// gamma the slope and lambda the exponentiated intercept of ln h_j on m_j. false with fewer
// than three positive hazards.
bool GompertzStartValues(const std::vector<double>& midpoint, const std::vector<double>& hazard,
                         double& lambda, double& gamma);

// Fits the sample by Newton's method in the search form from the start values (lambda first
// set to its maximum given gamma); the covariance from the score outer products; the median
// GompertzSurvivalTime(lambda, gamma, .5) with its delta-method error. Each observation's log
// likelihood term at the estimates goes into LOGL_OBS at its row when that variable exists. false
// when the optimiser or the covariance failed (reported).
bool FitGompertzHazard(GompertzFitSample& s, double lambda, double gamma, GompertzFit& fit);

}  // namespace tbk
