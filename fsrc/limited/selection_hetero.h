// SELECT;MLE;Hfn=list: the selection model whose outcome disturbance has the standard
// deviation sigma exp(delta'h), fitted by maximum likelihood after the homoscedastic fit, the
// probit coefficients held fixed (criterion code 3, heteroscedastic form). The covariance is
// the inverse of the outer products corrected for the estimated probit (Murphy-Topel), then
// carried by the delta method from the scaled parameters (beta/sigma, -delta, 1/sigma,
// rho/sqrt(1 - rho^2)) to beta, delta, sigma and rho.
#pragma once

#include <vector>

#include "fsrc/limited/selection_ml.h"

namespace tbk {

// The homoscedastic estimates that start the fit (in.beta, in.sigma, in.rho, for z even
// under ;Limits) unless ;Start= gives K + nH + 2 values; in.alpha and in.Va are the probit's.
// Reports its own errors.
void FitHeteroscedasticSelection(const SelectionMlInput& in);

}  // namespace tbk
