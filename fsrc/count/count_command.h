// POISSON, NEGBIN and GAMMA: the count model command. Checks the count and the exposure,
// fits the Poisson regression by Newton's method (poisson_fit.h) and reports it; with a
// second model (NEGBIN, GAMMA, ;Model=) fits that model through the shared optimiser with the
// criterion of model code 14 (count_likelihood.h), reports it with the tests against the
// Poisson model and its own null model, and stores B, VARB and the result scalars.
#pragma once

#include "fsrc/core/records/model_command.h"

namespace tbk {

void RunCountModelCommand(ModelCommandRecord& command);

}  // namespace tbk
