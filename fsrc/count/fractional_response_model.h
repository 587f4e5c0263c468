// FRAC;Lhs=y;Rhs=...;Pds=...$: the fractional probit for panel data, E[y|x] = Phi(x'b), whose
// regressors are the time-invariant variables (ONE first), the time-varying ones and the group
// means of the time-varying ones (correlated random effects). Without ;Rh2 the variables that
// vary within no group are the time-invariant block; with ;Rh2 the ;Rhs list is that block and
// ;Rh2 the time-varying one. The group means live in temporary data columns while the command
// runs. Start values: the fractional probit by quasi-likelihood; then the within-group
// correlation rho of the standardised residuals at the start values, and the estimating
// equations of model code 45 with an exchangeable working correlation, their covariance the
// sandwich H^-1 M H^-1 clustered by group. Average partial effects (;Partial effects): the
// derivative form, P|1 - P|0 for a 0/1 regressor; APE and VAPE are stored without the
// constant's element. Stored: B, VARB, RHO, KREG, LOGL (the criterion), NREG.
//
// Rows whose y or any regressor is missing are left out of the group means, the correlation,
// the estimation and the partial effects. When no group has two usable rows rho is 0 (a note
// says so). A missing group size ends the command with error 451.
#pragma once

#include "fsrc/core/records/model_command.h"

namespace tbk {

void EstimatePanelFractionalResponse(ModelCommandRecord& command);

}  // namespace tbk
