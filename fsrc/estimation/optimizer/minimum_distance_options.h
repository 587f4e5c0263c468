// The keys of MTMD, the minimum distance estimator. Dispatch registers
// MinimumDistanceOptionTable() with the model number; the pre-scan consults it where it reads
// each key (fsrc/estimation/keys/model_options.h).
#pragma once

#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

// What the pre-scan asks of the command (the table outlives the run).
const ModelOptionTable& MinimumDistanceOptionTable();

}  // namespace tbk
