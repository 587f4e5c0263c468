// DSTAT;Plot: one normal quantile plot per described variable (at most ten), the sorted
// values against the quantiles of the normal distribution with the variable's mean and
// standard deviation, with the diagonal drawn through the values themselves.
#pragma once

#include <span>
#include <string>

#include "fsrc/core/records/plot_request_block.h"
#include "fsrc/descriptive/quantiles.h"

namespace tbk {

inline constexpr int kMaxQuantilePlots = 10;

// columns: the sorted values of each variable (from ComputeQuantiles); names, means, sds and
// counts: the variable's name and its DSTAT mean, standard deviation and valid count. A
// variable whose standard deviation is below 1e-5 gets no plot. texts: the command's plot texts.
void PlotNormalQuantiles(std::span<const QuantileColumn> columns,
                         std::span<const std::string> names, std::span<const double> means,
                         std::span<const double> sds, std::span<const double> counts,
                         const PlotRequestBlockRecord& texts);

}  // namespace tbk
