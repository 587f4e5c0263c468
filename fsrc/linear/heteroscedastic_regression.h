// HREG: linear regression with heteroscedastic disturbances, in two forms.
//
// HREG;Lhs=y;Rhs=...;Group=g$ (groupwise): least squares with standard errors corrected for a
// variance that is constant within the groups of g, then two-step GLS weighted by
// 1/(the group's mean squared residual).
// HREG;Lhs=y;Rhs=...;Rh2=z$ (multiplicative): Var(e) = exp(g'z), z with a constant, by
// maximum likelihood with scoring steps of its own (b by weighted least squares, g by the
// regression of the squared standardised residuals).
//
// Rows with a missing value in y, a regressor, a variance variable or the group variable are
// left out of the sample.
#pragma once

#include "fsrc/core/records/model_command.h"

namespace tbk {

inline constexpr int kHregGroupLimit = 250000;

// The command's routine (model code 38), after the pre-scan.
void RunHregCommand(ModelCommandRecord& command);

}  // namespace tbk
