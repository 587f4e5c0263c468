// SURVIVAL with regressors and a parametric ;Model=: the models of the log duration.
#pragma once

#include <vector>

namespace tbk {

// The command routine (installed in SurvivalEstimatorRoutines): the logistic, Weibull,
// normal, exponential, generalized gamma and Gompertz models of ;Model= (Weibull and exponential
// also with gamma heterogeneity, ;Heterogeneity), with the proportional-hazards table, the density
// parameters at the data means and the percentiles of the survival distribution.
void EstimateParametricSurvival();

// The duration at which the survival function of type (1 logistic, 2 Weibull, 3 normal, 4
// exponential) with hazard scale lambda and P = 1/sigma falls to p; theta > 0: the Weibull
// model with gamma heterogeneity theta.
// Type 6 (generalized gamma, shape theta): G^(1/P) / lambda with G the (1 - p) quantile of
// the gamma distribution of that shape.
double SurvivalPercentile(int type, double lambda, double P, double p, double theta = 0.0);

// The duration at which the Gompertz survival function (accelerated form, or with ph_form the
// proportional-hazards form) falls to p.
double GompertzPercentile(bool ph_form, double lambda, double P, double p);

// The q quantile of the gamma distribution of the given shape.
double GammaQuantile(double shape, double q);

// The fitted survival, hazard and integrated hazard at the data means over 100 equal steps of
// the duration up to t_max, for the survival, hazard and integrated hazard plots: point i
// (1..100) at t = i t_max / 100, the first plotted at duration 0 with survival 1; survival
// floored at 1e-6. type: 1 logistic, 2 Weibull, 3 normal, 4 exponential, 5 Gompertz (ph_form:
// its proportional-hazards form), 6 generalized gamma (shape theta); theta > 0 with types 2
// and 4: gamma heterogeneity. lambda is the hazard scale at the means and P = 1/sigma.
struct SurvivalCurves {
  std::vector<float> t, survival, hazard, integrated_hazard;
};
SurvivalCurves ComputeSurvivalCurves(int type, bool ph_form, double lambda, double P, double theta,
                                     double t_max);

}  // namespace tbk
