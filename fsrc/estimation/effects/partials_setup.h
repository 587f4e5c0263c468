// The model set-up store for partial effects. After posting its results, an estimator that
// supports later partial effects, simulations and decompositions calls
// SaveModelSetupForPartials with its estimates, their covariance, its variable list, two
// counts and a type code that names the fitted function. PartialsModelSetup then describes
// the last such model for PARTIALS and SIMULATE, the per-observation effects, DECOMPOSE, the
// LASTMODEL report and the model pre-scan (estimator -> posting -> this store -> PARTIALS).
// Every posting through AccumulateReplicationEstimates clears the type first, so a model that
// does not store a set-up leaves none. LabelModelFunction gives the label that heads the
// tables of a stored type. The record itself is declared in
// fsrc/estimation/records/partials_model_setup.h.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/table.h"
#include "fsrc/estimation/effects/fitted_function.h"

namespace tbk {

// Stores the set-up of type `type`: b[1..] the estimates, V[1..] their covariance by rows
// (m2 x m2 for types 1, 2, 3, 17, 18, 21, 101 and 211, whose leading m1 x m1 block is kept;
// K x K otherwise), list[1..] the estimator's variable list, m1 and m2 counts whose meaning
// depends on the type. A misreporting model (399) with badly ordered thresholds reports error
// 140 and leaves the type 0. The hazards (271..280) keep b and V whole: m1 regressors, m2
// parameters with sigma (and theta) last, the duration variable at list(m1 + 1) (K2).
void SaveModelSetupForPartials(const double* b, const double* V, const int* list, int m1, int m2,
                               int type);

// The 44-character label of the stored type. a1 is the outcome (below 0: all outcomes), a2
// the second outcome of the bivariate ordered probit, a3 a selector: for type 47 1 gives the
// ATE and 2 the ATET label, for types 7 and 77 1 the conditional separator "|", for type 399
// the label 1..10 (4 when 0).
void LabelModelFunction(int a1, int a2, int a3, std::string& label);

// Back to the reset state: no set-up stored.
void ResetPartialsModelSetup();

}  // namespace tbk
