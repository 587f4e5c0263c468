// The simulated likelihood of a user-written function with random parameters (RPMIN, RPMAX,
// RPNLSQ): model code 46. For each individual, each draw of the random parameters and each of
// its periods the user's function gives a positive contribution f(i, r, t); the product over
// the periods is averaged over the draws and the logarithm summed over the individuals, times
// the optimisation sign. The gradient is exact in the draws and takes the function's
// derivatives by central differences; with curvature asked for, H is the sum of the
// individuals' outer products (BHHH) and the individual parameters (the conditional means and
// standard deviations of the parameters) are kept as BETA_I and SDBETA_I.
#pragma once

#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/userfunc/user_random_parameters.h"

namespace tbk {

// theta: the free parameters (settings.freeCount). err: 0, or 1150 + code: 1 a contribution
// that is not positive, 2 an individual whose likelihood vanished (every draw's product
// underflowed), 3 a contribution at or above 1e20 (1150 alone when the function could not be
// computed); the text is left in MessageBuffer.
void EvaluateUserRandomParametersLikelihood(const CriterionRequest& request,
                                            Vec1<const double> theta, CriterionOutput& out,
                                            UserRandomParameterSettings& settings);

// The full parameter vector (1-based, P values) of the free parameters b (1-based).
std::vector<double> ExpandUserRandomParameters(const UserRandomParameterSettings& s,
                                               const double* b);

// The base draw v(k, r) of individual i (1-based) for every random parameter k and draw r,
// as the criterion makes it: v[(k-1) R + r-1].
void MakeUserRandomParameterDraws(const UserRandomParameterSettings& s, int i,
                                  std::vector<double>& v);

}  // namespace tbk
