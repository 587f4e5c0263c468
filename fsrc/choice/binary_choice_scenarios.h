// BINARY CHOICE: a binary choice model whose coefficients the user gives with ;Start= (one
// per RHS variable, ;Model=Logit, Probit, Gompertz or Complog) is applied to the current
// sample. ;Scenario: lists changes to regressors ("x+=1, z*=2 / x==5"; the operators + - * >
// (v - x) and = (v), each followed by one more character) and counts the observations
// predicted as ones (probability above T*, ;Limit= in (0, 1), else 0.5) before and after each
// scenario; ;Plot: draws the probability of a one as one regressor moves over a range
// ("x(0,10) / z", the sample range when none is given) with the others at their means.
// Errors: 782 with the failure's text.
#pragma once

#include "fsrc/core/records/model_command.h"

namespace tbk {

// At most this many scenarios, changes in one scenario and plot items.
inline constexpr int kBinaryChoiceListLimit = 10;

// The model routine of BINARY CHOICE (the command loop calls it after the pre-scan).
void SimulateBinaryChoiceScenarios(ModelCommandRecord& command);

}  // namespace tbk
