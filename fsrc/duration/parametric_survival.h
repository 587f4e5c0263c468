// SURVIVAL with regressors and a parametric ;Model=: the models of the log duration.
#pragma once

#include <vector>

#include "fsrc/core/records/model_command.h"

namespace tbk {

// The command routine (chosen by DispatchSurvivalCommand): the logistic, Weibull,
// normal, exponential, generalized gamma and Gompertz models of ;Model= (Weibull and exponential
// also with gamma heterogeneity, ;Heterogeneity), with the proportional-hazards table, the density
// parameters at the data means and the percentiles of the survival distribution.
void EstimateParametricSurvival(const ModelCommandRecord& command);

// The duration at which a survival function falls to p. parameters: lambda (the hazard scale
// at the means), P = 1/sigma and theta (the gamma-heterogeneity or generalized-gamma shape).
// code, the type T + T/5: 1 logistic, 2 Weibull, 3 normal, 4 exponential, 6 Gompertz (ph_form:
// its proportional-hazards form), 7 generalized gamma; 5 the hazard lambda e^(gamma t) with
// gamma in the second place, 8 generalized F (its shapes m1 and m2 in parameters[3] and [4]).
// With gamma_heterogeneity the Weibull form with shape theta.
double SurvivalPercentileTime(const double* parameters, int code, double p,
                              bool gamma_heterogeneity, bool ph_form);

// The three lines of the percentiles table: the durations at the survival levels .25, .50,
// .75 and .95.
void ListSurvivalPercentiles(const double* parameters, int code, bool gamma_heterogeneity,
                             bool ph_form);

// The q quantile of the F distribution with 2 max(1, floor(m1)) and 2 max(1, floor(m2))
// degrees of freedom (the generalized F model's percentiles and median).
double GeneralizedFQuantile(double m1, double m2, double q);

// The q quantile of the gamma distribution of the given shape.
double GammaQuantile(double shape, double q);

// The fitted survival, hazard and integrated hazard at the data means over 100 equal steps of
// the duration up to t_max, for the survival, hazard and integrated hazard plots: point i
// (1..100) at t = i t_max / 100, the first plotted at duration 0 with survival 1; survival
// floored at 1e-6. type: 1 logistic, 2 Weibull, 3 normal, 4 exponential, 5 Gompertz (ph_form:
// its proportional-hazards form), 6 generalized gamma (shape theta); theta > 0 with types 2
// and 4: gamma heterogeneity; 7 generalized F (shapes m1, m2). lambda is the hazard scale at the
// means and P = 1/sigma.
struct SurvivalCurves {
  std::vector<float> t, survival, hazard, integrated_hazard;
};
SurvivalCurves ComputeSurvivalCurves(int type, bool ph_form, double lambda, double P, double theta,
                                     double t_max, double m1 = 1.0, double m2 = 1.0);

}  // namespace tbk
