// The unconditional fixed-effects estimator of the nonlinear models the drivers hand over (see
// README.md): one free effect per group, Newton steps with the effects concentrated out of the
// slope system, for panels of up to 100,000 groups; the selection models by two such steps with
// group-bootstrap replications.
#pragma once

#include <vector>

#include "fsrc/core/records/model_command.h"

namespace tbk {

// The largest number of groups the estimator takes.
inline constexpr int kFemGroupLimit = 100000;

// The model the driver handed over (NonlinearModelType) and the command's records (command: its
// own): estimates and reports it. Errors are reported; EXITCODE tells the outcome (0 converged,
// 1 iteration limit, 2 singular slope system, 5 bad data or set-up, -1 stopped).
void FitFixedEffectsModel(const ModelCommandRecord& command);

}  // namespace tbk
