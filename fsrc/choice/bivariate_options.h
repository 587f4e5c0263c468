// The keys of BIVARIATE PROBIT (with INCIDENTAL and TCOR), kept in the shared words its driver
// reads. Dispatch registers BivariateProbitOptionTable() with the model numbers; the pre-scan
// consults it where it reads each key (fsrc/estimation/keys/model_options.h).
#pragma once

#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

// The rows of the model's keys (the table outlives the run).
const ModelOptionTable& BivariateProbitOptionTable();

}  // namespace tbk
