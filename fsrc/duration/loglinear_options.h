// The keys of LOGLINEAR, the exponential-mean regressions, and the record they fill. Dispatch
// registers LoglinearOptionTable() with the model number; the pre-scan consults it where it
// reads each key (fsrc/estimation/keys/model_options.h).
#pragma once

#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

// The model keeps its keys in the shared words its driver reads; the record is empty so far.
struct LoglinearOptionsRecord {};

void ResetLoglinearOptions();

// The rows of the model's keys (the table outlives the run).
const ModelOptionTable& LoglinearOptionTable();

}  // namespace tbk
