// MIMIC: the set-up of the multiple-indicators, multiple-causes model. ;Lhs= the indicators
// (at most 20), ;Rhs= the causes, ;Model= one letter per indicator (R linear, P probit, L logit,
// C Poisson, T censored). Checks every indicator's data against its kind (error 591), runs
// each through the fixed-effects estimator's panel scan, lists the model, builds the variable
// list, the start values and the fixed-parameter map (a MimicSpecificationRecord) and hands the
// estimation on through LimitedModelHandovers.estimate_mimic.
#pragma once

#include "fsrc/core/records/model_command.h"

namespace tbk {

void FitMimicModel(ModelCommandRecord& command);

}  // namespace tbk
