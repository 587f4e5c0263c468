// REGRESS;Alg=ST: the regressors are chosen one step at a time by F tests (the ;Rh2 variables
// are forced in), each intermediate equation reported with its analysis of variance and
// Mallows' Cp, and the user asked after each step whether to go on.
#pragma once

namespace tbk {

void RunStepwiseRegression();

}  // namespace tbk
