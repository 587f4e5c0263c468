// SELECT;Lhs=y1,y2;Rhs=x1;Rh2=x2 after PROBIT;Hold of the attrition indicator: the Hausman and
// Wise attrition model by maximum likelihood (criterion code 3, attrition form), the probit held
// fixed, from least squares of y1 on x1. The covariance is the inverse of the outer products
// corrected for the estimated probit (Murphy-Topel), carried by the delta method from (beta/
// sigma, 1/sigma, r12, r23) to beta, sigma, rho12 and rho23.
#pragma once

namespace tbk {

// Reads the command's lists and the held probit; reports its own errors.
void FitAttritionModel();

}  // namespace tbk
