// The keys of BIVARIATE PROBIT (with INCIDENTAL and TCOR) and the record they fill. Dispatch
// registers BivariateProbitOptionTable() with the model numbers; the pre-scan consults it where it
// reads each key (fsrc/estimation/keys/model_options.h).
#pragma once

#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

// The model keeps its keys in the shared words its driver reads; the record is empty so far.
struct BivariateProbitOptionsRecord {};

void ResetBivariateProbitOptions();

// The rows of the model's keys (the table outlives the run).
const ModelOptionTable& BivariateProbitOptionTable();

}  // namespace tbk
