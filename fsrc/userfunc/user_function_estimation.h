// Estimation of the MINIMIZE family after the command set-up (user_function_command.h):
// NLSQ fits a user function to a dependent variable by least squares, first by the linearized
// regression (Gauss-Newton) and, when that fails, by the shared optimiser's BFGS from the
// start values. Where the moment matrix of the linearized regression is singular, damped
// steps inside a trust region (trust_region_step.h) take over from that point on, so that a
// start where some derivatives vanish still leads to the least-squares estimates; with instruments
// it minimises the nonlinear instrumental-variables or GMM criterion. MINIMIZE and MAXIMIZE
// optimise the user function summed over the sample. Both end in the fit measures, the covariance
// matrix, the result scalars, the boxed header and ReportUserFunctionResults
// (user_function_results.h).
//
// The criterion is code 9 (gmm_criterion.h), reached through EvaluateModelCriterion.
#pragma once

namespace tbk {

struct UserFunctionSetupRecord;

// Runs the estimation of the current command; nlsq is true for NLSQ. The set-up has filled
// CompiledUserFunctions and s, and CommandBuffer holds the command text.
void EstimateUserFunctionModel(const UserFunctionSetupRecord& s, bool nlsq);

}  // namespace tbk
