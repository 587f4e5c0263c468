// SURVIVAL with regressors and no parametric ;Model=: the Cox proportional hazards model,
// fitted by maximising the Breslow partial likelihood (model code 12), with strata of a
// ;Str= variable (values in (0, 9], stratum s holding the values in (s-1, s]), delayed
// entry (;Entry=), weights, hazard ratios (;Hazard) and the robust covariance (;Robust: each
// distinct duration its own cluster). Stores B, VARB, LOGL, NREG, KREG and the matrix
// COX_BSLN (per distinct duration: the duration, the failures, the risk-set sum at the
// estimates, the Breslow baseline hazard and the baseline survival).
#pragma once

#include "fsrc/core/records/plot_request_block.h"
#include "fsrc/duration/duration_options.h"

namespace tbk {

// The command routine (chosen by DispatchSurvivalCommand); plot_texts and keys: the command's.
void FitProportionalHazards(const PlotRequestBlockRecord& plot_texts,
                            const DurationOptionsRecord& keys);

}  // namespace tbk
