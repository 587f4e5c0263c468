// FRONTIER on a cross section: the stochastic frontier (half-normal, truncated-normal with a
// constant mean or a mean list, exponential, heteroscedastic half-normal, heteroscedastic
// truncated and scaling models) fitted on criterion code 11, and the corrected least squares
// frontier. The driver reads the command's lists, fits least squares, tests the skewness of its
// residuals (error 315 and the ;315Fix= strategies), computes the moment start values, runs the
// optimiser, converts the estimates to the reported parameterisation, writes the variance and
// test lines and the coefficient table, stores the results and, when asked for, the efficiency
// estimates and the listing (frontier_efficiency.h).
#pragma once

#include "fsrc/core/records/model_command.h"

namespace tbk {

// The FRONTIER branch of EstimateLimitedDependentFamily (runs after the model pre-scan, which
// left the command's record).
void EstimateFrontierModel(const ModelCommandRecord& command);

}  // namespace tbk
