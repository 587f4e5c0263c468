// Classes of model commands that the pre-scan's steps and its keys both ask about.
#pragma once

namespace tbk {

// True for the commands that keep no per-observation log-likelihood (no LOGL_OBS column):
// PLOT, DSTAT, NAMELIST, SURE, 3SLS, SORT, TSCS, WALD, the panel regression, ...
bool KeepsNoLoglObs(int model);

}  // namespace tbk
