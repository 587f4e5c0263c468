// The scatter-plot matrix (kind 3): n x n cells for n variables (at most 7). The cell in row
// r and column j plots variable r across against variable j up; the diagonal cells name the
// variables with the two annotations the engine wrote (mean and standard deviation). Each
// variable's axis runs 8 percent of its magnitude beyond its minimum and maximum.
#pragma once

#include "fsrc/core/records/plot_request.h"
#include "gui/plots/plot_canvas.h"
#include "gui/plots/plot_drawing.h"

namespace tbk::plots {

void DrawSeriesPlot(const CPlotRequest& request, PlotCanvas& canvas, const CanvasRect& rect);

}  // namespace tbk::plots
