// SURVIVAL with regressors and a parametric ;Model=: the models of the log duration.
#pragma once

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

}  // namespace tbk
