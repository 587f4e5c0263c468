// The text form of a plot request, for a runner that shows no pictures: tarbek-run
// --plot-data F appends one block per plot to F. A block begins "PLOT n" and ends "END";
// each line between starts with a word naming what it holds: the kind and counts, the
// control words, the axis ranges, the tick labels, the texts, the legend, the extra lists
// and the curve, the copied plot settings, and the values (one row per point, each value
// written with %.9g).
#pragma once

#include <string>

#include "fsrc/core/records/plot_request.h"

namespace tbk {

// The block of plot number `number`.
std::string FormatPlotRequest(const CPlotRequest& request, int number);

}  // namespace tbk
