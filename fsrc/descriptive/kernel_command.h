// KERNEL and NPREG: kernel density estimates of up to six variables (or of one variable in up
// to five groups) with their moments and a normality statistic, the CDF, a normal reference,
// estimates at given abscissas (matrix KDE) and matrix KERNEL; with a left-hand variable (or
// as NPREG) the Nadaraya-Watson regression of y on x with its leave-one-out criterion CVMSPE
// and kept fits. The numbers come from the kernel engine (fsrc/numerics/kernel_estimation.h);
// the curves are plotted through the plot senders.
#pragma once

#include "fsrc/core/records/model_command.h"

namespace tbk {

// The one routine of both verbs (model numbers kModelKernelDensity and
// kModelNonparametricRegression), run after the pre-scan.
void RunKernelCommand(ModelCommandRecord& command);

}  // namespace tbk
