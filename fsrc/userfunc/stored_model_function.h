// The fitted function of the model stored by the last estimator (PartialsModelSetup): for the
// current observation and a parameter vector b, the model's probability, conditional mean or
// hazard, as its fitted function says (the routine its family registered,
// fsrc/estimation/effects/fitted_function.h). PARTIALS, SIMULATE and DECOMPOSE reach it through the
// user-function evaluator, which hands every call to it while the set-up's source word is -2,
// so user functions and stored models are evaluated through one entry.
#pragma once

namespace tbk {

// result := the stored model's function at the current observation and b(1..) (a base
// pointer), at the observation FittedObservation gives (the current one, or a worker lane's
// own). err 0; 999 when a variable the function needs is missing (or an exposure is not
// positive); 1 when an index leaves its range (|index| > 300, or the type's own bound); 888
// when the function is not defined for this observation. result is unchanged after a failure.
// In difference-in-differences mode (did_mode 3) the function is computed four times, with the
// three dummies at (1,0,0), (0,1,0), (0,0,1) and (0,0,0), and the result is
// (p1 - p2) - (p3 - p4); the dummies get their values back after every pass that completes.
void ComputeStoredModelFunction(double& result, const double* b, int& err);

// Whether a routine is registered for the stored type's fitted function; the "model's own"
// types of models whose estimators keep their own formulas have none yet.
bool StoredModelFunctionAvailable(int type);

}  // namespace tbk
