// The random-effects tobit (TOBIT;Pds=): after the pooled tobit, y*_it = b'x_it + u_i + e_it
// with u_i ~ N(0, sigma_u^2), the likelihood of each group integrated over u_i by the 10-point
// Gauss-Hermite rule; parameters (b, sigma_v, sigma_u) on model code 5. The refit reports its
// own table, "Reestimated RANDOM EFFECTS Tobit Model", against the pooled log likelihood.
#pragma once

#include <vector>

#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/limited/limited_command.h"

namespace tbk {

// The random-effects form of code 5 over s (s.groups set): F, the gradient and the outer
// products of the groups' scores. err 141 for a scale not positive.
void EvaluateRandomEffectsCensoredRegression(const CriterionRequest& request, Vec1<const double> b,
                                             CriterionOutput& out, CensoredRegressionSample& s);

// The refit after the pooled tobit of cmd, which has been published. Reports its own errors
// (668, 669, 352; 667 warns and goes on).
void FitRandomEffectsTobit(LimitedCommand& cmd);

}  // namespace tbk
