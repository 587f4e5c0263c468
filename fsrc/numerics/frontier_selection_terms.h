// The closed form of the stochastic frontier with a probit selection equation: v and the
// selection disturbance w correlated (rho), u half normal, a the held selection index and eps
// the signed residual S (y - b'x). Shared by the criterion (code 39, kind 1) and the stored
// efficiency function of FRONTIER;Select.
#pragma once

namespace tbk {

// ln L of a selected row at (eps, sigma_u, sigma_v, rho); false when the moments are no
// covariance or the probability vanishes.
bool FrontierSelectionClosedForm(double eps, double su, double sv, double rho, double a,
                                 double& lnL);

// The inefficiency estimate -ln E[exp(-u) | eps, selected]; false when either probability
// fails.
bool FrontierSelectionInefficiency(double eps, double su, double sv, double rho, double a,
                                   double& value);

}  // namespace tbk
