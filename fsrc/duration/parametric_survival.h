// SURVIVAL with regressors and a parametric ;Model=: the models of the log duration.
#pragma once

namespace tbk {

// The command routine (installed in SurvivalEstimatorRoutines): the logistic, Weibull,
// normal and exponential models of ;Model=, with the proportional-hazards table, the
// density parameters at the data means and the percentiles of the survival distribution.
void EstimateParametricSurvival();

// The duration at which the survival function of type (1 logistic, 2 Weibull, 3 normal, 4
// exponential) with hazard scale lambda and P = 1/sigma falls to p.
double SurvivalPercentile(int type, double lambda, double P, double p);

}  // namespace tbk
