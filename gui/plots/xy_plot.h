// The XY plot (kind 2): the frame, axes, tick labels, grid and reference lines, the title
// band and captions, then the series as lines, markers, needles, centipedes, bubbles and
// bands, the legend area and the user's legend box, then the closing texts. All sizes are
// fractions of the target rectangle; integer divisions and conversions to integers truncate.
#pragma once

#include <string_view>

#include "fsrc/core/records/plot_request.h"
#include "gui/plots/plot_canvas.h"
#include "gui/plots/plot_drawing.h"

namespace tbk::plots {

// Draws an XY plot request into the rectangle. The series and legends are left out in the
// box-plot (2), colour-cell (5) and labelled-rows layouts, which box_plot.h draws.
void DrawXYPlot(CPlotRequest& request, PlotCanvas& canvas, const CanvasRect& rect);

// The sizes every part of the drawing derives from the target of width w and height h.
struct XYPlotSizes {
  int tick = 0;                                  // T
  int marker_unit = 0;                           // m
  int marker = 0;                                // s, by the number of points
  int left = 0, top = 0, right = 0, bottom = 0;  // the plot area L, Tp, R, B
};
XYPlotSizes ComputeXYPlotSizes(const CanvasRect& rect, int points, bool labelled_rows);

// The fonts of the XY plot, from the target of width w and height h: F1 labels of points, F2
// title, F3 legend names and notes, F5 vertical title, F6 slanted labels, F7 tick labels and
// captions, F8 box names.
struct XYPlotFonts {
  CanvasFont f1, f2, f3, f5, f6, f7, f8;
};
XYPlotFonts MakeXYPlotFonts(int w, int h);

// A value's device coordinate on the X (Y) axis of the plot area (truncated).
int XYPlotX(const CPlotRequest& r, const XYPlotSizes& z, double v);
int XYPlotY(const CPlotRequest& r, const XYPlotSizes& z, double v);

// What every stage of the XY drawings works with: the request, the canvas, the plot area and
// the fonts, with the area's edges and the coordinates of values.
struct XYPlotArea {
  CPlotRequest& r;
  PlotCanvas& c;
  XYPlotSizes z;
  XYPlotFonts fonts;

  int L() const { return z.left; }
  int Tp() const { return z.top; }
  int R() const { return z.right; }
  int B() const { return z.bottom; }
  int X(double v) const { return XYPlotX(r, z, v); }
  int Y(double v) const { return XYPlotY(r, z, v); }
};

}  // namespace tbk::plots
