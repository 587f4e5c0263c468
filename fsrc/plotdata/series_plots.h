// Two plot forms that PLOT hands on: several (X, Y) pairs in one XY plot, each pair with its
// own X column (PLOT with 2 to 5 ;Lhs and as many ;Rhs variables), and SPLOT's matrix of
// scatter plots of up to seven variables, with each variable's minimum, middle and maximum as
// axis labels and its mean and standard deviation as annotations. Both read the current
// sample and send one plot with PLOT's texts; neither keeps anything.
#pragma once

#include <vector>

#include "fsrc/core/records/plot_request_block.h"

namespace tbk {

// What the plot of several pairs takes from PLOT's options.
struct ScatterPairOptions {
  int layout = 0;        // 1 ;Fill, -1 needles, else 0
  bool grid = false;     // ;Grid
  bool symbols = false;  // SYM: symbols on a filled plot
  std::vector<double> bars, spikes;
};

// PLOT;Lhs=x1,...;Rhs=y1,... after PLOT's own checks: pair i is the i-th ;Lhs variable
// against the i-th ;Rhs variable, over the observations where both are valid. texts: the
// command's texts, which take the plot's own title unless the command gave one.
void PlotMultipleScatter(const ScatterPairOptions& options, PlotRequestBlockRecord& texts);

// SPLOT;Rhs=list (the first seven variables), with the command's texts.
void PlotVariablesWithMoments(const PlotRequestBlockRecord& texts);

}  // namespace tbk
