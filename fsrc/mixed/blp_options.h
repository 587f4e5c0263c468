// The keys of BLPL, the market-share random-coefficients logit. Dispatch registers
// BlpOptionTable() with the model number; the pre-scan consults it where it reads each key
// (fsrc/estimation/keys/model_options.h).
#pragma once

#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

// The rows of the model's keys (the table outlives the run). The model keeps its keys in the
// shared words its driver reads.
const ModelOptionTable& BlpOptionTable();

}  // namespace tbk
