// The box-and-whisker plot of DSTAT: one box per described variable, made from the sorted
// values and quartiles of the quantile step, sent as one XY plot of the box layout. Each box
// sends its sorted values (padded with its median up to the longest box's count), then its
// lower whisker end, first quartile, median, third quartile and upper whisker end; a point
// outside the whiskers is drawn on its own.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "fsrc/core/records/plot_request_block.h"
#include "fsrc/descriptive/quantiles.h"

namespace tbk {

inline constexpr int kMaxPlottedBoxes = 50;

// The whisker ends of one box: the fences lie 1.5 interquartile ranges either side of the
// median; the lower end is the smallest value above the lower fence, the upper end the
// largest value below the upper fence (the median when no value lies inside a fence).
struct BoxWhiskers {
  double low = 0.0, high = 0.0;
};
BoxWhiskers ComputeBoxWhiskers(const QuantileColumn& column);

// Sends the plot of the boxes (at most kMaxPlottedBoxes are used), named by names (freed of
// blanks). The Y axis spans the smallest minimum to the largest maximum, widened to take in
// a ;Limits=lo,hi pair; ;Bars= values become the dotted reference lines.
// x_name names the horizontal axis: the variables, or with strata the stratified variable.
// texts: the plot texts of the command (or those it gives this plot).
void PrepareRangePlotData(const PlotRequestBlockRecord& texts,
                          std::span<const QuantileColumn> columns,
                          std::span<const std::string> names, std::string_view x_name = "Variable");

}  // namespace tbk
