// The fitted function of the bivariate ordered probit (7) and of its recursive form (77) that
// PARTIALS, SIMULATE and DECOMPOSE evaluate for a stored set-up (FittedFunctionRoutine,
// fsrc/estimation/effects/fitted_function.h); the dispatch layer registers it.
#pragma once

namespace tbk {

struct PartialsModelSetupRecord;

// The set-up holds b = (b1 (K1), b2 (K2), mu1 (J1 - 1), mu2 (J2 - 1), rho), K = K1 + K2 + J1 + J2
// - 1, the threshold counts J1 - 1 and J2 - 1 in second_counts[1], [2], and the outcome pair
// (j1, j2) = (value1, value2) with the analysis mode: the joint probability of the pair
// (mode 0), the same divided by the margin of the other outcome (modes 1: y1 given y2, 2: y2
// given y1; the margin at least 1e-10), or a margin P(y1 = j1), P(y2 = j2) (modes 3, 4). The
// thresholds of a category run from mu(j) to mu(j + 1) with mu(0) = 0 and the outer ones at
// -100 and 100. Type 77: y2 is the last regressor of the first equation, and its coefficient
// multiplies j2 in the joint and conditional forms and the observation's own y2 in the margin
// of y1 (so that a change of y2 gives its treatment effect on P(y1 = j1)). Never below 0.
// err 1 for an index beyond 300 or an outcome outside its categories; 999 for a missing value.
int BivariateOrderedFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                                double& v);

}  // namespace tbk
