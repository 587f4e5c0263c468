// The limited dependent variable driver: TOBIT (censored regression) and TRUNCATION (truncated
// regression). The driver checks the
// command, loads the sample, fits least squares for start values, runs the shared optimiser
// on the censored regression criterion (code 5) in the Olsen parameterisation, converts the
// estimates back to (b, sigma) by the delta method, writes the results box with the
// threshold lines and the coefficient table, and stores B, VARB, the result scalars (with
// NONLIMTS) and the ;Table= entry.
#pragma once

#include "fsrc/core/records/model_command.h"

namespace tbk {

// The model routine of TOBIT and TRUNCATION (no arguments; runs after the model pre-scan).
void EstimateLimitedDependentFamily(ModelCommandRecord& command);

}  // namespace tbk
