// The linear regression with fixed group effects (REGRESS;FEM), in closed form: the within
// estimator, or with a second list (up to four time-varying variables) group-specific slopes
// on those variables as well, through the linear family's routine
// FamilyHandovers.linear_model.accumulate_within_group_moments.
#pragma once

#include "fsrc/fixedeffects/fixed_effects_records.h"

namespace tbk {

// The model and panel as the estimator loaded them (m.reg the regressors without ONE). Fits,
// reports and stores the results, keeps the fitted values and residuals asked for (d.fitted);
// errors are reported.
void FitLinearFixedEffects(const FemModel& m, FemData& d);

}  // namespace tbk
