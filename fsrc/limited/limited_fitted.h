// The fitted functions of the censored and truncated regressions that PARTIALS, SIMULATE and
// DECOMPOSE evaluate for a stored set-up (a FittedFunctionRoutine,
// fsrc/estimation/effects/fitted_function.h); the dispatch layer registers it under both models'
// fitted functions.
#pragma once

namespace tbk {

struct PartialsModelSetupRecord;

// With the limits L = S X(v1), U = T X(v2) (v1, v2 the stored limit variables, S and T the
// stored scalars) and sigma = b(K) times the variance index over the regressors after the
// first K1 when the model has one: the censored mean E[y] (15) or the truncated mean
// E[y | L < y < U] (16).
int CensoredRegressionFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                                  double& v);

// The linear model with an endogenous treatment (232): the effect of the treatment is its
// coefficient b(K - 2), the last slope before sigma and rho, the same at every observation.
int TreatmentLinearFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                               double& v);

}  // namespace tbk
