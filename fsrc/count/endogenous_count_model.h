// IVPO and IVNE: the Poisson and negative binomial counts with an endogenous regressor
// (;Lhs=y,d;Rhs=X,d;Rh2=z), by simulation on the criterion of model code 39.
#pragma once

#include "fsrc/core/records/model_command.h"

namespace tbk {

// The command routine of IVPO and IVNE.
void RunEndogenousCountModel(ModelCommandRecord& command);

}  // namespace tbk
