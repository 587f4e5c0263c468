// The estimation framework's part of the engine's start-up and of the workspace reset.
#pragma once

namespace tbk {

// At every reset: the pre-scan's workspace, the optimiser's largest utility, the default
// quadrature rules (40 Hermite and 20 Laguerre points), and the posting and coefficient-table
// records.
void ResetEstimationRecords();

// Once at start-up: the estimation defaults (DEFAULTS's initial values).
void StartEstimationDefaults();

}  // namespace tbk
