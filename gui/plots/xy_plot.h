// The XY plot (kind 2): the frame, axes, tick labels, grid and reference lines, the title
// band and captions, then the series as lines, markers, needles, centipedes, bubbles and
// bands, the legend area and the user's legend box, then the closing texts. All sizes are
// fractions of the target rectangle; integer divisions and conversions to integers truncate.
#pragma once

#include "fsrc/core/records/plot_request.h"
#include "gui/plots/plot_canvas.h"
#include "gui/plots/plot_drawing.h"

namespace tbk::plots {

// Draws an XY plot request into the rectangle. The series and legends are left out in the
// box-plot (2), colour-cell (5) and labelled-rows layouts, which UndrawnPlotForm names.
void DrawXYPlot(CPlotRequest& request, PlotCanvas& canvas, const CanvasRect& rect);

// The sizes every part of the drawing derives from the target of width w and height h.
struct XYPlotSizes {
  int tick = 0;                                  // T
  int marker_unit = 0;                           // m
  int marker = 0;                                // s, by the number of points
  int left = 0, top = 0, right = 0, bottom = 0;  // the plot area L, Tp, R, B
};
XYPlotSizes ComputeXYPlotSizes(const CanvasRect& rect, int points, bool labelled_rows);

}  // namespace tbk::plots
