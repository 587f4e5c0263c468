// The correlation step of DSTAT and CORR: the covariance and correlation matrices of the
// described variables over the observations valid on all of them (listwise deletion),
// weighted or not, printed by request (1 covariances, 3 both, any other non-zero value
// correlations; the printers are the estimation display's, matrix_block_display.h).
#pragma once

#include <vector>

namespace tbk {

// vars: the variable numbers described; counts: their valid counts; weight_variable (1 =
// none) and factor: the weights; request: the output level. vars is reduced to the
// variables kept. Returns the covariance matrix (request 1) or the correlation matrix,
// row-major, empty when nothing was computed.
std::vector<double> ComputeCorrelations(std::vector<int>& vars, const std::vector<int>& counts,
                                        int weight_variable, double factor, int request);

}  // namespace tbk
