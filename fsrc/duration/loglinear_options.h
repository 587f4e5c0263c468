// The keys of LOGLINEAR, the exponential-mean regressions. Dispatch registers
// LoglinearOptionTable() with the model number; the pre-scan consults it where it reads each key
// (fsrc/estimation/keys/model_options.h). The model keeps its keys in the form words and the
// shared words its driver reads; it has no record of its own.
#pragma once

#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

// The rows of the model's keys (the table outlives the run).
const ModelOptionTable& LoglinearOptionTable();

}  // namespace tbk
