// What the pre-scan asks of the descriptive family's models that read no keys of an option
// table yet: LOWESS, PSM, ARMAX, IDENTIFY, SPECTRAL, TABLES, ALPHA, NPREG, CLASSIFY and the
// review of tables. Dispatch registers DescriptivePrescanRules() with their model numbers
// (fsrc/estimation/keys/model_options.h, RegisterModelPrescanRules).
#pragma once

#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

const ModelOptionTable& DescriptivePrescanRules();

}  // namespace tbk
