// PLOT and MPLOT: the X variable and up to five Y series of the current sample (MPLOT: the
// elements of named matrices) drawn as points, lines, needles, centipede pairs, bubbles or
// strata, with a fitted straight line, reference values and pens as asked; PLOT;List draws
// the values of the last ROSTER list. The command computes the axes and hands one XY plot to
// the plot window; it returns no results. SPLOT and the plots of several X against several Y
// variables go on to series_plots.h.
#pragma once

#include "fsrc/core/records/model_command.h"

namespace tbk {

// The routine of the model verbs PLOT and MPLOT (and SPLOT), after the pre-scan.
void RunPlotCommand(ModelCommandRecord& command);

}  // namespace tbk
