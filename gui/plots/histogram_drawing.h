// The histogram (kind 1): one panel of bars of counts or sample proportions, the sets of bars
// side by side or stacked in the group colours with their key, the Y axis on a staircase of
// round maxima, the bin numbers or labels (or the five interval labels), the density curve
// and the horizontal box plot over the bars. All sizes are fractions of the target rectangle;
// integer divisions and conversions to integers truncate.
//
// The record's values hold (stacked parts) x (sets side by side) x (bins) counts, bin fastest;
// stacked parts arrive added up (each part includes the ones below it), so a part is drawn
// from the top of the part before it up to its own value. The panel of several variables in
// one window is not drawn: every histogram is one panel.
#pragma once

#include "fsrc/core/records/plot_request.h"
#include "gui/plots/plot_canvas.h"
#include "gui/plots/plot_drawing.h"

namespace tbk::plots {

void DrawHistogram(const CPlotRequest& request, PlotCanvas& canvas, const CanvasRect& rect);

// The top of the count axis for the largest count of a panel: 1.1 times the count, raised
// past the next multiple of 4, then up to the next step of the staircase 4, 8, ..., 25000.
int HistogramAxisMaximum(int largest_count);

}  // namespace tbk::plots
