// LOGLINEAR: the regressions whose distribution is indexed by lambda = exp(x'b) (exponential,
// Weibull, inverse Gaussian, gamma, binomial, beta, power, geometric, log normal, Rayleigh,
// exponential conditional mean, generalized gamma and the generalized beta of the second kind
// with its restricted forms SM, Dagum, Beta2, Lomax and Fisk), and the inverse Gaussian duration
// model of SURVIVAL. The criterion is model code 31 (loglinear_criterion.h). The table shows
// the coefficients of the conditional mean, -b, for every form but beta, log normal, the
// exponential conditional mean and the binomial, power and geometric forms (whose index already
// rises with the mean); B holds b as the criterion uses it.
#pragma once

#include "fsrc/core/records/model_command.h"

namespace tbk {

// The command routine of LOGLINEAR (and of GLIM's distributions of it).
void EstimateLoglinearModel(ModelCommandRecord& command);

// SURVIVAL;Model=InverseGauss: the inverse Gaussian model of the duration exp(y), y the log
// duration, with its listing, the ;Keep and ;Res durations and integrated hazards and the
// percentiles of the survival distribution at the data means. command: the command's record
// (its deleted rows and plot texts).
void EstimateInverseGaussianSurvival(const ModelCommandRecord& command);

}  // namespace tbk
