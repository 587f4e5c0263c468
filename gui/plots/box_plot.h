// The special layouts of the XY plot, drawn in place of its series and legends over the frame,
// axes and texts that DrawXYPlot has drawn: box plots (layout 2, from the descriptive
// statistics), coloured cells (layout 5, the contour plot of a user function) and labelled
// rows (the list plot of PLOT: one row per entry of the ROSTER list, as a dot or a bar).
#pragma once

#include "fsrc/core/records/plot_request.h"
#include "gui/plots/plot_canvas.h"
#include "gui/plots/plot_drawing.h"

namespace tbk::plots {

// True when the request is drawn by DrawSpecialXYLayout.
bool IsSpecialXYLayout(const CPlotRequest& request);

// Draws the special layout of the request (nothing for any other XY plot). Box plots and
// coloured cells turn off the user's legend box (the first word of the line options).
void DrawSpecialXYLayout(CPlotRequest& request, PlotCanvas& canvas, const CanvasRect& rect);

// The colour of a box's colour code (codes below 1 and above 7 take code 1).
Rgb BoxColour(int code);

// The colour code of box v (1-based) under the request's colour mode: code 1; by
// position (-1: 1, 5, 4, 2, 3, 7, 6, then again from the eighth box); or the box's own code
// (-2), the codes repeating after the last of them.
int BoxColourCode(const PlotSettingsCopy& settings, int v);

}  // namespace tbk::plots
