// What the pre-scan asks of the choice family's models that read no keys of its option table
// yet: SEMIPARAMETRIC, MVPROBIT and BINARY CHOICE. Dispatch registers ChoicePrescanRules() with
// their model numbers (fsrc/estimation/keys/model_options.h, RegisterModelPrescanRules).
#pragma once

#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

const ModelOptionTable& ChoicePrescanRules();

}  // namespace tbk
