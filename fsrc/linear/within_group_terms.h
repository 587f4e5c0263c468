// The linear case of the fixed-effects estimator with group-specific terms:
//   y(i,t) = x(i,t)'b + z(i,t)'g(i) + e(i,t),
// each group with its own coefficients g(i) on the KZ Z variables (its constant first). b
// comes from the moments with the Z terms projected out group by group,
//   X'MX = sum over groups of X_i'X_i - X_i'Z_i (Z_i'Z_i)^-1 Z_i'X_i,
// which with KZ = 1 is the within estimator. The fixed-effects estimator reaches it through
// FamilyHandovers.linear_model.accumulate_within_group_moments.
#pragma once

#include "fsrc/estimation/records/linear_model_hooks.h"

namespace tbk {

// Fits the model of ModelVariableList over the groups of request (see WithinGroupRoutine):
// n observations of the groups used, ssr after b and every g(i), V = (X'MX)^-1 (the caller
// scales it by ssr / n), b, npar = (NG - groups left out) KZ + K. A group marked excluded,
// or with T(i) <= KZ, is left out; one whose Z'Z is singular adds nothing. Failures (error
// 601): too few usable groups, X'MX singular. With ;Keep / ;Res each row of a group used
// receives x'b + z'g(i) and its residual (missing for the others).
void AccumulateWithinGroupMoments(const WithinGroupRequest& request, double& n, double& ssr,
                                  double* V, double* b, int& npar, int& err);

}  // namespace tbk
