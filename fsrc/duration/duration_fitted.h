// The fitted functions of the duration models that PARTIALS, SIMULATE and DECOMPOSE evaluate for
// a stored set-up: the hazards of the parametric survival models at the observation's own
// duration, and the means of the loglinear regressions of a positive outcome. Each is a
// FittedFunctionRoutine (fsrc/estimation/effects/fitted_function.h); the dispatch layer registers
// them under the models' fitted functions.
#pragma once

namespace tbk {

struct PartialsModelSetupRecord;

// The hazard at the observation's duration (271 to 278, 280). The set-up keeps the index
// coefficients b(1..K1), the split-population coefficients (R, after them), the variance
// heterogeneity coefficients (V, after those), then the ancillary parameters: sigma last,
// theta before it with gamma heterogeneity (278, 280), after it for the generalized gamma
// (276), m1 and m2 before it for the generalized F (277). Its variable codes hold the K1
// regressors, the duration variable, the R and then the V variables. A set-up that holds only the
// index takes sigma and theta from its two scalars.
int HazardFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb, double& v);

// The means of the loglinear regressions with lambda = e^(xb) and the shape parameters after
// the index (181, 182, 184 to 187, 189 to 192).
int LoglinearFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb, double& v);
// The beta regression's mean e^(xb) / (e^(xb) + e^(zb)), zb over the same regressors with the
// second block of K1 coefficients (183).
int BetaRegressionFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                              double& v);

}  // namespace tbk
