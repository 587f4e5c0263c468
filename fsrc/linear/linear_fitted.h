// The fitted functions of the linear models that PARTIALS, SIMULATE and DECOMPOSE evaluate for
// a stored set-up (FittedFunctionRoutines, fsrc/estimation/effects/fitted_function.h); the dispatch
// layer registers them under the linear index and the fixed-effects regression.
#pragma once

namespace tbk {

struct PartialsModelSetupRecord;

// x'b (1).
int LinearIndexFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                           double& v);
// x'b plus the stored constant (101).
int FixedEffectsFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb,
                            double& v);

}  // namespace tbk
