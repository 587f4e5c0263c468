// DSTAT;Str=v: for each described variable one block of rows, one per stratum (the distinct
// integer codes of v in the current sample, ascending; a missing code is a stratum of its
// own) and a "Full Sample" row: mean, standard deviation, cases, sum of weights and missing
// values, with ;All or ;Normal a second table of minimum, maximum, skewness and kurtosis;
// ;Conf adds each row's standard error and confidence interval (t values below 100
// observations), ;Values its value counts; ;BoxPlots draws one box per stratum.
#pragma once

#include <string>
#include <vector>

#include "fsrc/core/records/plot_request_block.h"

namespace tbk {

// What the stratified tables need of DSTAT's request.
struct StratifiedRequest {
  std::vector<int> vars;              // the described variables
  std::vector<std::string> names;     // their names
  int stratifier = 1;                 // the stratifying variable
  int weight = 1;                     // the weight variable (1: none); its values are used unscaled
  bool moments = false;               // ;All or ;Normal: the second sub-table
  bool intervals = false;             // ;Conf
  double level = 0.95;                // the confidence level
  bool values = false;                // ;Values
  bool box_plots = false;             // ;BoxPlots
  PlotRequestBlockRecord plot_texts;  // the command's, for the box plots
};

// Error 781 ends the command on a bad weight or stratifying value, too many strata (99, or
// 50 with box plots), a single stratum, or a stratum with fewer than 11 values to plot.
void RunStratifiedDescriptives(const StratifiedRequest& request);

}  // namespace tbk
