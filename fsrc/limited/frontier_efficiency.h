// The efficiency estimates of a fitted frontier: the conditional mean of the inefficiency
// E[u|e] of each observation (Jondrow, Lovell, Materov and Schmidt), the efficiency
// exp(-E[u|e]), confidence bounds of either, and the data listing.
#pragma once

namespace tbk {

// The mean of u ~ N(m, s^2) truncated to u >= 0: m + s phi(a)/Phi(a), a = m/s, to full precision
// for every a (an asymptotic form where Phi(a) underflows).
double TruncatedNormalMean(double m, double s);

// E[u|e] of one observation with residual e = y - x'b, S = +1 production and -1 cost, the
// variances sv2 and su2 and the mean mu of the untruncated u (0 for the half normal).
double FrontierConditionalInefficiency(double e, double S, double sv2, double su2, double mu);

// The same for the exponential frontier, u ~ exponential with mean 1/theta.
double ExponentialConditionalInefficiency(double e, double S, double sv2, double theta);

// The bounds of u given e at the level c (0.90, 0.95 or 0.99), from its conditional
// distribution N+(mu*, s*^2), mu* = (mu sv2 - S e su2)/s2 (Horrace and Schmidt): lower, upper.
void FrontierInefficiencyBounds(double e, double S, double sv2, double su2, double mu, double c,
                                double& lower, double& upper);

}  // namespace tbk
