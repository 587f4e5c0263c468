// The keys of the plotting commands that the shared pre-scan does not read, and the record
// they fill. Dispatch registers PlotOptionTable() with the model numbers; the pre-scan
// consults it where it reads each key (fsrc/estimation/model_options.h).
#pragma once

#include "fsrc/estimation/model_options.h"

namespace tbk {

struct PlotOptionsRecord {
  int proportions = 0;  // HISTOGRAM;Pro: integer-valued counts drawn as sample proportions
};
extern PlotOptionsRecord PlotOptions;

void ResetPlotOptions();

// The rows of the plotting keys (the table outlives the run).
const ModelOptionTable& PlotOptionTable();

}  // namespace tbk
