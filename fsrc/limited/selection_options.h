// The keys of SELECTION, the regression with a held selection equation, kept in the shared words
// its driver reads. Dispatch registers SelectionOptionTable() with the model number; the pre-scan
// consults it where it reads each key (fsrc/estimation/keys/model_options.h).
#pragma once

#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

// The rows of the model's keys (the table outlives the run).
const ModelOptionTable& SelectionOptionTable();

}  // namespace tbk
