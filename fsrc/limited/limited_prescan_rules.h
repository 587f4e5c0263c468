// What the pre-scan asks of the limited family's models that read no keys of an option table
// yet: SWITCHING, NESTED TOBIT, BIVARIATE TOBIT and MIMIC. Dispatch registers
// LimitedPrescanRules() with their model numbers (fsrc/estimation/keys/model_options.h,
// RegisterModelPrescanRules).
#pragma once

#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

const ModelOptionTable& LimitedPrescanRules();

}  // namespace tbk
