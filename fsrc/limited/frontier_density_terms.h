// The disturbance densities of the frontier models, one observation at a time: the logistic
// and the Student t log-densities of the residual e = y - b'x with their first and second
// derivatives with respect to the mean b'x, the scale sigma and (for the t) nu, half the
// degrees of freedom. x and b are base pointers (x[1], b[1] the first of K values).
#pragma once

#include "fsrc/estimation/disturbance_density_hooks.h"

namespace tbk {

// ln f = ln P + ln(1 - P) - ln sigma, P = exp(z)/(1 + exp(z)), z = e/sigma limited to
// -35..35.
void ComputeFrontierDensityTerm(double y, const double* x, const double* b, int K, double sigma,
                                DisturbanceDensityTerms& t);

// ln f = ln Gamma(nu + 1/2) - ln Gamma(nu) - ln(2 pi nu)/2 - ln sigma
//        - (nu + 1/2) ln(1 + e^2/(2 nu sigma^2)).
void ComputeFrontierSeriesTerm(double y, const double* x, const double* b, int K, double sigma,
                               double nu, DisturbanceDensityTerms& t);

}  // namespace tbk
