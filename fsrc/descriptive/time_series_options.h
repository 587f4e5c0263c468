// The keys of the time-series commands IDENTIFY, SPECTRAL and ARMAX. Dispatch registers
// TimeSeriesOptionTable() with their model numbers; the pre-scan consults it where it reads
// each key (fsrc/estimation/keys/model_options.h).
#pragma once

#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

// The rows of the commands' keys (the table outlives the run). The commands keep their keys in
// the shared words their drivers read.
const ModelOptionTable& TimeSeriesOptionTable();

}  // namespace tbk
